// The system's chromium, headless, through playwright-core from the build
// tree (cfg.modules), with a fresh profile (cfg.userDataDir): what the page's
// tests and its benchmark share.
import { createRequire } from 'node:module';

export async function launch(cfg) {
  const { chromium } = createRequire(`${cfg.modules}/`)('playwright-core');
  return chromium.launchPersistentContext(cfg.userDataDir, {
    executablePath: cfg.chromium,
    headless: true,
    viewport: { width: 1400, height: 1000 },
    args: [
      ...(cfg.noSandbox ? ['--no-sandbox'] : []),
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}
