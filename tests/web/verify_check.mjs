// Verify in the page: a typing keyboard presses the fixture's keys through
// the browser's input (keyboard.down/up with codes, the keyboard's delays
// between them). Usage: node verify_check.mjs CONFIG.json (see verify.sh);
// prints one line per check, exits 1 when one failed.
import fs from 'node:fs';
import { check, finish, launch, readConfig } from './browser.mjs';

const cfg = readConfig();


// The fixture's delays (verify_fixture.txt) and the operator's pace.
const DELAY = 20;
const NULL_DELAY = 30;
const BETWEEN_KEYS = 600;

// The page's own table of key numbers (a module of the page, not of node).
const table = fs.readFileSync(new URL('../../web/keynumbers.js', import.meta.url), 'utf8');
const { CODE_OF_KEY_NUMBER } =
  await import(`data:text/javascript,${encodeURIComponent(table)}`);
const MODIFIERS = new Set([44, 57, 30, 111, 58, 110]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A key of the POS keyboard: its list as the keyboard plays it, a modifier
// it leaves held let go when the key is released.
async function pressKey(page, codes) {
  const held = new Set();
  for (let i = 0; i < codes.length; i++) {
    const x = codes[i];
    if (i > 0) await sleep(DELAY);
    if (x === 0) {
      await sleep(NULL_DELAY);
    } else if (MODIFIERS.has(x)) {
      if (held.has(x)) await page.keyboard.up(CODE_OF_KEY_NUMBER.get(x));
      else await page.keyboard.down(CODE_OF_KEY_NUMBER.get(x));
      if (held.has(x)) held.delete(x); else held.add(x);
    } else {
      await page.keyboard.down(CODE_OF_KEY_NUMBER.get(x));
      await page.keyboard.up(CODE_OF_KEY_NUMBER.get(x));
    }
  }
  await sleep(80);  // the operator lets go of the key
  for (const x of held) await page.keyboard.up(CODE_OF_KEY_NUMBER.get(x));
  await sleep(BETWEEN_KEYS);
}

const counter = (page) => page.textContent('#verify-counter');
async function waitCounter(page, text) {
  try {
    await page.waitForFunction((t) => document.getElementById('verify-counter').textContent === t,
      text, { timeout: 5000 });
  } catch { /* the check below says what it was */ }
  check(await counter(page) === text, `counter reads "${text}"`, await counter(page));
}
const classOf = (page, id) => page.getAttribute(`#cap-${id}`, 'class');

const LISTS = {
  '05 Normal': [31, 32], '05 Shift': [44, 31, 44, 32], '06 Normal': [44, 82, 31],
  '06 Ctrl': [30, 46, 30], '06 Alt': [58, 70], '0A Normal': [33, 0, 34], '28 Normal': [35],
  '40 Normal': [50, 51], '41 Normal': [50, 51],
};

const context = await launch(cfg);
try {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(cfg.url);
  await page.waitForSelector('svg.keyboard g.cap');
  check(await page.isHidden('#verify-panel'), 'verify is off at the start');
  await page.click('#verify-start');
  await waitCounter(page, '0 of 9 programmed keys verified');
  const grey = await page.$$eval('g.cap.verify-waiting', (gs) => gs.map((g) => g.id).sort());
  check(JSON.stringify(grey) === JSON.stringify(['cap-05', 'cap-06', 'cap-0A', 'cap-28',
    'cap-40', 'cap-41']), 'the programmed key caps are grey', grey.join(' '));

  for (const codes of Object.values(LISTS)) await pressKey(page, codes);
  await waitCounter(page, '9 of 9 programmed keys verified');
  for (const [id, levels] of [['05', 'NS'], ['06', 'NCA'], ['0A', 'N'], ['28', 'N']]) {
    check((await classOf(page, id)).includes('verify-ok'), `key cap ${id} is green`);
    check(await page.getAttribute(`#cap-${id}`, 'data-verified') === levels,
      `key cap ${id} shows the levels ${levels}`);
  }
  for (const id of ['40', '41']) {
    check((await classOf(page, id)).includes('verify-ambiguous'), `key cap ${id} is ambiguous`);
  }
  check(await page.textContent('#verify-failed') === '', 'nothing failed');

  // A keyboard whose key 05 sends one code changed, and a key not programmed.
  await page.click('#verify-end');
  check(await page.isHidden('#verify-panel'), '"End verify" ends it');
  await page.click('#verify-start');
  await waitCounter(page, '0 of 9 programmed keys verified');
  await pressKey(page, [31, 33]);
  await pressKey(page, [44, 82, 31]);
  await pressKey(page, [47]);
  await waitCounter(page, '1 of 9 programmed keys verified');
  const failedTexts = await page.$$eval('#verify-failed li', (ls) => ls.map((l) => l.textContent));
  check(JSON.stringify(failedTexts) === JSON.stringify(['Matches no key: ad', 'Matches no key: x']),
    'what matched nothing is shown with what it sent', failedTexts.join(' | '));
  check((await classOf(page, '05')).includes('verify-waiting'), 'key cap 05 stays grey');
  check((await classOf(page, '06')).includes('verify-ok'), 'key cap 06 turned green');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#verify-save')]);
  const report = fs.readFileSync(await download.path(), 'utf8');
  check(report.includes('1 of 9 programmed keys verified') && report.includes('06 Normal') &&
    report.includes('sent ad') && /Cannot be verified by pressing:\n {2}50 Normal/.test(report),
  'the saved report says what was verified, what failed and what it sent', report);

  await page.keyboard.press('Escape');
  check(await page.isHidden('#verify-panel'), 'Esc ends verify');
} finally {
  await context.close();
}
finish();
