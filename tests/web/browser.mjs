// The system's chromium, headless, through playwright-core from the build
// tree (cfg.modules), with a fresh profile (cfg.userDataDir): what the page's
// tests and its benchmark share.
import fs from 'node:fs';
import { createRequire } from 'node:module';

// The test's settings: the JSON file named on its command line.
export function readConfig() {
  return JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
}

// One line per check; a failed one makes finish() end with status 1.
let failures = 0;
export function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}${ok || !detail ? '' : `: ${detail}`}`);
  if (!ok) failures++;
}
export function finish() {
  process.exit(failures ? 1 : 0);
}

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
