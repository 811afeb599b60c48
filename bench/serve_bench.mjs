// The page of setup161-tool serve in the system's chromium: from the request
// of the page to the keyboard's SVG in the document (performance.now() at
// that moment counts from the navigation's start), and the server's
// resident memory with the page open. Usage: node serve_bench.mjs CONFIG.json
import fs from 'node:fs';
import { launch } from '../tests/web/browser.mjs';

const cfg = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

function rssKb(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}

const context = await launch(cfg);
try {
  const page = context.pages()[0] || await context.newPage();
  const drawn = async () => {
    await page.waitForFunction(() => window.setup161Drawn, null, { timeout: 20000 });
    return page.evaluate(() => window.setup161Drawn.at);
  };
  await page.goto(cfg.url);  // the token exchanged for the cookie
  const first = await drawn();
  const times = [];
  for (let i = 0; i < 15; i++) {
    await page.goto(`${cfg.origin}/`);
    times.push(await drawn());
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const rss = rssKb(cfg.pid);
  console.log(`serve: page request to keyboard drawn ${median.toFixed(0)} ms (median of ` +
    `${times.length}, slowest ${times[times.length - 1].toFixed(0)} ms; the first visit with ` +
    `the token's redirect ${first.toFixed(0)} ms; target well under 300 ms)`);
  console.log(`serve: server resident memory with the page open ${(rss / 1024).toFixed(1)} MB ` +
    '(target below 32 MB)');
} finally {
  await context.close();
}
