// Editing in the page of setup161-tool serve, in the system's chromium: the
// round trip of an edit, from the key press that ends the entry (Enter) to
// the cap's new text drawn on the keyboard (the frame after the SVG
// changed); the rendering of the entry's list after a key press; and an
// undo with 1,000 steps made against an undo with one. Usage: node
// edit_bench.mjs CONFIG.json (see bench/edit_bench.sh).
import fs from 'node:fs';
import { launch } from '../tests/web/browser.mjs';

const cfg = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const context = await launch(cfg);
try {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(cfg.url);
  await page.waitForFunction(() => Number(document.body.dataset.version || 0) > 0);
  // The moment of the last key press, and a promise of the frame in which
  // cap 15 shows `text`.
  await page.evaluate(() => {
    window.benchPressed = 0;
    window.addEventListener('keydown', () => { window.benchPressed = performance.now(); }, true);
    window.benchDrawn = (text) => new Promise((resolve) => {
      const shows = () => {
        const g = document.querySelector('svg.keyboard g.cap[data-members~="15"]');
        return g && [...g.querySelectorAll('text:not(.faint)')].map((t) => t.textContent).join('') === text;
      };
      const observer = new MutationObserver(() => {
        if (!shows()) return;
        observer.disconnect();
        requestAnimationFrame(() => resolve(performance.now()));
      });
      observer.observe(document.getElementById('keyboard'), { childList: true, subtree: true });
    });
    window.benchRendered = (codes) => new Promise((resolve) => {
      const box = document.getElementById('key-entry');
      const observer = new MutationObserver(() => {
        if (box.dataset.rendered !== codes) return;
        observer.disconnect();
        requestAnimationFrame(() => resolve(performance.now()));
      });
      observer.observe(box, { attributes: true, attributeFilter: ['data-rendered'] });
    });
  });
  const trips = [], renders = [];
  const keys = ['KeyQ', 'KeyW', 'KeyE', 'KeyR'];
  for (let i = 0; i < 24; i++) {
    await page.click('svg.keyboard g.cap[data-members~="15"]');
    await page.getByRole('button', { name: 'Edit Normal', exact: true }).click();
    await page.waitForSelector('#key-entry:not([hidden]) h3');
    const key = keys[i % keys.length];
    const number = { KeyQ: 17, KeyW: 18, KeyE: 19, KeyR: 20 }[key];
    const rendered = page.evaluate((c) => window.benchRendered(c), String(number));
    await page.keyboard.press(key);
    const at = await rendered;
    renders.push(at - await page.evaluate(() => window.benchPressed));
    const drawn = page.evaluate((t) => window.benchDrawn(t), key.slice(3).toLowerCase());
    await page.keyboard.press('Enter');
    const end = await drawn;
    trips.push(end - await page.evaluate(() => window.benchPressed));
    if (process.env.EDIT_BENCH_DETAIL) {
      console.log(await page.evaluate(() => {
        const t0 = window.benchPressed;
        return performance.getEntriesByType('resource').filter((e) => e.startTime > t0)
          .map((e) => `${e.name.replace(/^.*\/api/, '')} ${(e.startTime - t0).toFixed(0)}-${(e.responseEnd - t0).toFixed(0)}`).join(' ');
      }), (end - await page.evaluate(() => window.benchPressed)).toFixed(0));
    }
  }
  console.log(`edit: Enter to the cap's new text drawn ${median(trips).toFixed(1)} ms (median of ` +
    `${trips.length}, slowest ${Math.max(...trips).toFixed(1)} ms; goal well under 50 ms)`);
  console.log(`edit: key press to the entry's rendering shown ${median(renders).toFixed(1)} ms ` +
    `(median, slowest ${Math.max(...renders).toFixed(1)} ms)`);

} finally {
  await context.close();
}

// Undo at the first step and at the 1,000th, through the API alone (the
// browser closed, so that no page redraws between the requests).
const first = await fetch(cfg.url, { redirect: 'manual' });
const headers = {
  Cookie: first.headers.get('set-cookie').split(';')[0],
  Origin: cfg.origin,
  'Content-Type': 'application/json',
};
const post = (path, body) => fetch(`${cfg.origin}${path}`, { method: 'POST', headers, body: JSON.stringify(body) })
  .then((r) => r.text());
async function timeUndo() {
  const times = [];
  for (let i = 0; i < 21; i++) {
    const t0 = performance.now();
    await post('/api/undo', {});
    times.push(performance.now() - t0);
    await post('/api/redo', {});
  }
  return median(times);
}
await post('/api/reload', {});
await post('/api/edit/codes', { location: '16', level: 0, codes: [17] });
const one = await timeUndo();
for (let i = 1; i < 1000; i++) {
  await post('/api/edit/codes', { location: '16', level: i % 4, codes: [17 + (i % 20)] });
}
const thousand = await timeUndo();
console.log(`edit: undo over HTTP with 1 step ${one.toFixed(2)} ms, with 1,000 steps ` +
  `${thousand.toFixed(2)} ms (median of 21 each; goal: the same)`);
