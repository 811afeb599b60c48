// Drives the page of `setup161-tool serve` in the system's chromium through
// playwright-core and checks what a person would see and do there.
// Usage: node page_check.mjs CONFIG.json (see tests/web/page.sh); prints one
// line per check, exits 1 when one failed.
import fs from 'node:fs';
import { check, finish, launch, readConfig } from './browser.mjs';

const cfg = readConfig();


const LEVELS = ['Normal', 'Shift', 'Ctrl', 'Alt'];

// The renderings the JSON form gives: location -> [four texts].
function renderings(exportPath) {
  const form = JSON.parse(fs.readFileSync(exportPath, 'utf8'));
  const out = new Map();
  for (const k of form.keys) {
    if (!out.has(k.location)) out.set(k.location, ['', '', '', '']);
    out.get(k.location)[LEVELS.indexOf(k.level)] = k.text;
  }
  return out;
}

// What each key cap of the drawn keyboard shows: members and the texts that
// are no location number.
async function drawnCaps(page) {
  return page.$$eval('svg.keyboard g.cap', (gs) => gs.map((g) => ({
    id: g.id,
    members: g.dataset.members.split(' '),
    name: g.getAttribute('aria-label'),
    texts: [...g.querySelectorAll('text:not(.faint)')].map((t) => t.textContent),
  })));
}

async function waitForVersion(page, above) {
  await page.waitForFunction((v) => Number(document.body.dataset.version || 0) > v, above,
    { timeout: 10000 });
}

function compact(s) {
  return s.replace(/\s+/g, '');
}

// Every key cap's texts are the rendering of its first location at `level`
// (lines joined; a shortened text ends in an ellipsis).
function checkTexts(caps, expected, level, what) {
  const wrong = [];
  for (const c of caps) {
    const want = (expected.get(c.members[0]) || ['', '', '', ''])[level].trim();
    const got = c.texts.join('');
    const shortened = got.endsWith('\u2026') &&
      compact(want).startsWith(compact(got.slice(0, -1)));
    if (compact(got) !== compact(want) && !shortened) wrong.push(`${c.id}: "${got}" for "${want}"`);
  }
  check(wrong.length === 0, what, wrong.slice(0, 5).join('; '));
}

async function checkAllLocations(page, what) {
  const caps = await drawnCaps(page);
  const locations = caps.flatMap((c) => c.members);
  check(locations.length === 161 && new Set(locations).size === 161,
    `${what}: 161 key locations drawn`, `${locations.length} drawn`);
  return caps;
}

async function checkTabReachesEveryCap(page, caps) {
  await page.focus('#levels input[value="all"]');
  const seen = new Set();
  for (let i = 0; i < caps.length + 10; i++) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement && document.activeElement.id);
    if (id && id.startsWith('cap-')) seen.add(id);
    else if (seen.size > 0) break;
  }
  const missing = caps.filter((c) => !seen.has(c.id)).map((c) => c.id);
  check(missing.length === 0, 'Tab reaches every key cap', `not reached: ${missing.join(' ')}`);
}

// Each step: from the key cap of one location, a key, to the key cap of
// another.
async function checkArrows(page, steps) {
  const capOf = (loc) => `svg.keyboard g.cap[data-members~="${loc}"]`;
  for (const [from, key, to] of steps) {
    await page.focus(capOf(from));
    await page.keyboard.press(key);
    const members = await page.evaluate(() => document.activeElement.dataset.members || '');
    check(members.split(' ').includes(to), `${key} from ${from} moves to ${to}`,
      `moved to ${members}`);
  }
}

async function panelRows(page) {
  return page.$$eval('#cap-levels tbody tr', (rows) => rows.map((r) =>
    [...r.children].map((c) => c.textContent)));
}

const context = await launch(cfg);
try {
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  const outside = [];
  page.on('request', (r) => { if (!r.url().startsWith(cfg.origin)) outside.push(r.url()); });

  await page.goto(cfg.url);
  await waitForVersion(page, 0);
  check(!page.url().includes('token='), 'the address no longer holds the token', page.url());
  const cookies = await context.cookies();
  check(cookies.length === 1 && cookies[0].httpOnly && cookies[0].sameSite === 'Strict',
    'the token is an HttpOnly, SameSite=Strict cookie', JSON.stringify(cookies));

  let caps = await checkAllLocations(page, cfg.name);
  checkTexts(caps, renderings(cfg.export), 0, `${cfg.name}: the key caps show the renderings`);

  if (cfg.capName) {
    // As the accessibility tree gives it to a screen reader.
    const buttons = await page.getByRole('button', { name: cfg.capName, exact: true }).count();
    const c = caps.find((x) => x.members.includes('15'));
    check(buttons === 1, 'key cap 15 is a button with its accessible name', c && c.name);
  }

  // Location 15: its four levels in the panel.
  await page.click('#cap-15');
  const rows = await panelRows(page);
  const want15 = renderings(cfg.export).get('15') || ['', '', '', ''];
  check(rows.length === 4 && rows.every((r, i) => r[0] === LEVELS[i] && r[1] === want15[i]),
    'a click on key 15 shows its four levels', JSON.stringify(rows));
  if (cfg.panel15) {
    check(JSON.stringify(rows) === JSON.stringify(cfg.panel15),
      'the levels of key 15 as renderings, key numbers and names', JSON.stringify(rows));
  }

  if (cfg.tab) await checkTabReachesEveryCap(page, caps);
  if (cfg.arrows) await checkArrows(page, cfg.arrows);

  if (cfg.all) {
    await page.check('#levels input[value="all"]');
    await page.waitForFunction(() => document.body.dataset.level === 'all');
    caps = await drawnCaps(page);
    // Shift top left, Alt top right, Normal bottom left, Ctrl bottom right.
    const r = renderings(cfg.export).get(cfg.all.location);
    const want = [r[1], r[3], r[0], r[2]].map((t) => t.trim()).join('');
    const c = caps.find((x) => x.members.includes(cfg.all.location));
    check(c && compact(c.texts.join('')) === compact(want),
      `all four levels on key cap ${cfg.all.location}`, c && JSON.stringify(c.texts));
    await page.check('#levels input[value="normal"]');
    await page.waitForFunction(() => document.body.dataset.level === 'normal');
  }

  const settings = await page.textContent('#settings');
  for (const s of cfg.settings || []) check(settings.includes(s), `the settings say "${s}"`, settings);
  const report = await page.textContent('#report');
  check(report.includes('KEYBOARD: Normal level'), 'the report is shown');

  if (cfg.replace) {
    const before = Number(await page.evaluate(() => document.body.dataset.version));
    fs.renameSync(cfg.replace.from, cfg.replace.to);
    await waitForVersion(page, before);
    // The status line follows once the report is in too.
    await page.waitForFunction(() => /changed on disk/.test(document.querySelector('#status').textContent),
      null, { timeout: 10000 }).catch(() => {});
    const status = await page.textContent('#status');
    check(/changed on disk/.test(status), 'the page says the file changed', status);
    caps = await checkAllLocations(page, `${cfg.name} replaced`);
    checkTexts(caps, renderings(cfg.replace.export), 0, 'the replaced file\'s renderings are shown');
    const panel = await panelRows(page);
    const new15 = renderings(cfg.replace.export).get('15') || ['', '', '', ''];
    check(panel.length === 4 && panel.every((r, i) => r[1] === new15[i]),
      'the open panel shows the new contents', JSON.stringify(panel));
  }
  for (const letter of cfg.letters || []) {
    const text = await page.$$eval('svg.keyboard text', (ts) => ts.map((t) => t.textContent).join(' '));
    check(text.includes(letter), `the keyboard shows ${letter}`);
  }

  if (cfg.edit) {
    // Key numbers typed for 15 Normal, undone, made again, saved; page.sh
    // then reads the file and its backup.
    const modified = (v) => page.waitForFunction((m) => document.body.dataset.modified === m, v,
      { timeout: 10000 });
    await page.click('#cap-15');
    await page.getByRole('button', { name: 'Edit Normal', exact: true }).click();
    await page.waitForSelector('#key-entry:not([hidden]) h3');
    await page.keyboard.press('Shift+KeyA');
    await page.keyboard.press('KeyS');
    await page.keyboard.press('Control+KeyC');
    await page.keyboard.press('Enter');
    await modified('true');
    const undo = page.locator('#undo');
    check(await undo.textContent() === 'Undo: key 15 Normal', 'Undo says what it undoes',
      await undo.textContent());
    // The panel is drawn anew once the new view is in, after the history.
    let panel = await panelRows(page);
    for (let i = 0; i < 100 && panel[0][2] !== '44 31 44 32 30 48 30'; ++i) {
      await page.waitForTimeout(100);
      panel = await panelRows(page);
    }
    check(panel[0][2] === '44 31 44 32 30 48 30', 'the panel shows the stored key numbers',
      JSON.stringify(panel[0]));
    await page.focus('#keyboard');
    await page.keyboard.press('Control+z');
    await modified('false');
    check(await page.locator('#redo').textContent() === 'Redo: key 15 Normal',
      'Ctrl+Z undoes; Redo says what it makes again');
    await page.getByRole('button', { name: 'Redo: key 15 Normal' }).click();
    await modified('true');
    await page.click('#save');
    await modified('false');
  }

  await page.screenshot({ path: cfg.screenshot });
  check(errors.length === 0, 'no errors in the page', errors.join('; '));
  check(outside.length === 0, 'nothing is loaded from elsewhere', outside.join(' '));
} finally {
  await context.close();
}
finish();
