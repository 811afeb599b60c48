// Editing in the page of `setup161-tool serve`, in the system's chromium:
// key-press entry, join, move, undo and redo, save; the refusals; two tabs
// on one server; a save by the full-screen program (in tmux) while the
// page has unsaved edits. Usage: node edit_check.mjs CONFIG.json (see
// tests/web/edit.sh); prints one line per check, exits 1 when one failed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { check, finish, launch, readConfig } from './browser.mjs';

const cfg = readConfig();


const TIMEOUT = { timeout: 10000 };

async function waitFor(page, fn, arg) {
  return page.waitForFunction(fn, arg, TIMEOUT).then(() => true, () => false);
}

// The panel's row of a level: [level, sends, numbers, names].
async function panelRow(page, level) {
  return page.$$eval('#cap-levels tbody tr', (rows, l) =>
    [...rows].map((r) => [...r.children].map((c) => c.textContent)).find((r) => r[0] === l), level);
}

async function openCap(page, loc) {
  await page.click(`svg.keyboard g.cap[data-members~="${loc}"]`);
  await page.waitForSelector('#cap-actions button');
}

async function startEntry(page, loc, level) {
  await openCap(page, loc);
  await page.getByRole('button', { name: `Edit ${level}`, exact: true }).click();
  await page.waitForSelector('#key-entry:not([hidden]) h3');
}

// The entry's rendering once the server has answered for the list shown.
async function entryText(page) {
  await waitFor(page, () => {
    const b = document.getElementById('key-entry');
    return b.dataset.rendered === b.dataset.entered;
  });
  return page.textContent('#entry-text');
}

async function history(page) {
  return page.evaluate(async () => (await fetch('/api/history')).json());
}

async function waitUndo(page, label) {
  const ok = await waitFor(page, (l) => document.getElementById('undo').textContent === l, label);
  if (!ok) check(false, `Undo reads "${label}"`, await page.textContent('#undo'));
}

async function stored(page, loc, level, numbers, what) {
  await openCap(page, loc);
  const ok = await waitFor(page, ([l, n]) => {
    const row = [...document.querySelectorAll('#cap-levels tbody tr')].find((r) => r.children[0].textContent === l);
    return row && row.children[2].textContent === n;
  }, [level, numbers]);
  check(ok, what, JSON.stringify(await panelRow(page, level)));
}

const context = await launch(cfg);
try {
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    // The browser logs each refused request itself; those are expected.
    if (m.type() === 'error' && !/status of 40[09]/.test(m.text())) errors.push(m.text());
  });
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    d.accept();
  });
  await page.goto(cfg.url);
  await waitFor(page, () => Number(document.body.dataset.version || 0) > 0);

  // The sequence: Shift+A, s, Ctrl+C into 15 Normal, the rendering growing.
  await startEntry(page, '15', 'Normal');
  await page.keyboard.down('Shift');
  await page.keyboard.press('KeyA');
  const held = await entryText(page);
  await page.keyboard.up('Shift');
  await page.keyboard.press('KeyS');
  const typed = await entryText(page);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Control');
  const all = await entryText(page);
  check(held === 'A' && typed === 'As' && all === 'As{<CTRL>c}',
    'the rendering grows as the keys are pressed', JSON.stringify([held, typed, all]));
  check(await page.getAttribute('#key-entry', 'data-codes') === '44 31 44 32 30 48 30',
    'a modifier\'s press and release are each one occurrence');
  await page.screenshot({ path: cfg.screenshot });
  await page.keyboard.press('Enter');
  await waitUndo(page, 'Undo: key 15 Normal');
  await stored(page, '15', 'Normal', '44 31 44 32 30 48 30', 'Enter stores the list without a question');

  await startEntry(page, '15', 'Shift');
  await page.keyboard.press('KeyZ');
  await page.keyboard.press('KeyX');
  await page.keyboard.press('Enter');
  await waitUndo(page, 'Undo: key 15 Shift');

  await page.fill('#join-input', '24 25');
  await page.getByRole('button', { name: 'Join', exact: true }).click();
  await waitUndo(page, 'Undo: join 24 25');
  await page.fill('#move-source', '15');
  await page.fill('#move-target', '16');
  await page.getByRole('button', { name: 'Move', exact: true }).click();
  await waitUndo(page, 'Undo: move 15 to 16');
  check(/Target's contents \(16\): <Empty>/.test(dialogs.at(-1) || ''), 'Move asks with the target\'s contents',
    dialogs.at(-1));
  await page.click('#undo');
  await waitUndo(page, 'Undo: join 24 25');
  await page.keyboard.press('Control+z');
  await waitUndo(page, 'Undo: key 15 Shift');
  check(await page.textContent('#redo') === 'Redo: join 24 25', 'Redo says what it makes again');
  await page.keyboard.press('Control+Shift+z');
  await waitUndo(page, 'Undo: join 24 25');
  await page.click('#save');
  check(await waitFor(page, () => document.body.dataset.modified === 'false'), 'Save saves');
  fs.copyFileSync(cfg.file, cfg.savedCopy);
  fs.copyFileSync(cfg.backup, cfg.backupCopy);

  // A modifier still held when Enter ends the entry is released at the end.
  await startEntry(page, '30', 'Normal');
  await page.keyboard.down('Shift');
  await page.keyboard.press('KeyA');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Shift');
  await stored(page, '30', 'Normal', '44 31 44', 'a Shift held at the end is released there');

  // The limits: 20 codes, 19 on a quad key cap, refused where it shows.
  await startEntry(page, '31', 'Normal');
  for (let i = 0; i < 21; i++) await page.keyboard.press('KeyQ');
  const refusal = await page.textContent('#entry-refusal');
  check(/No room: a key takes at most 20 codes/.test(refusal) &&
    (await page.getAttribute('#key-entry', 'data-codes')).split(' ').length === 20,
  'the 21st code is refused visibly', refusal);
  // Esc empties the list, a second Esc cancels.
  await page.keyboard.press('Escape');
  check(await page.getAttribute('#key-entry', 'data-codes') === '' &&
    await page.isVisible('#key-entry'), 'Esc empties the list');
  await page.keyboard.press('Escape');
  check(await page.isHidden('#key-entry'), 'Esc on an empty list cancels');

  await page.fill('#add-locations', '28 29 2E 2F');
  await page.getByRole('button', { name: 'Add', exact: true }).click();
  await page.waitForSelector('#key-entry:not([hidden]) h3');
  for (let i = 0; i < 19; i++) await page.keyboard.press('KeyW');
  await page.keyboard.down('Shift');
  check(/a quad key cap takes at most 19 codes/.test(await page.textContent('#entry-refusal')),
    'a quad key cap takes 19 codes');
  await page.keyboard.up('Shift');
  // The palette gives the keys a browser cannot receive, and Enter itself.
  await page.click('#key-entry summary');
  await page.keyboard.press('Backspace');
  await page.click('#key-entry .palette button:text-is("Enter")');
  check((await page.getAttribute('#key-entry', 'data-codes')).endsWith(' 43'), 'the palette adds Enter as a code');
  await page.keyboard.press('Enter');
  await waitUndo(page, 'Undo: add 28 29 2E 2F Normal');
  check(await waitFor(page, () => {
    const g = document.querySelector('svg.keyboard g.cap[data-members~="2E"]');
    return g && g.dataset.members === '28 29 2E 2F';
  }), 'Add makes the quad key cap');

  // Code mode (Num Lock) types key numbers; hex mode takes scan codes.
  await startEntry(page, '32', 'Normal');
  await page.keyboard.press('NumLock');
  for (const k of ['Digit9', 'Digit0', 'Enter', 'Digit0', 'Enter', 'Digit4', 'Digit5', 'Enter']) await page.keyboard.press(k);
  check(await page.getAttribute('#key-entry', 'data-codes') === '90 0' &&
    /45 is not taken/.test(await page.textContent('#entry-refusal')),
  'typed key numbers: Esc and Null taken, 45 refused in USA', await page.getAttribute('#key-entry', 'data-codes'));
  await page.keyboard.press('Escape');
  await page.click('#key-entry button:text-is("Type key numbers")');
  await page.click('#key-entry button:text-is("Hex scan codes")');
  for (const k of ['e', '0', 'Enter', '1', 'f', 'Enter', 'e', '8', 'Enter']) await page.keyboard.press(k);
  check(await entryText(page) === '(hex)e0 1f ' && /hex e7/.test(await page.textContent('#entry-refusal')),
    'hex mode takes e0 1f and refuses e8', await page.textContent('#entry-text'));

  // A click elsewhere while the entry holds codes asks whether to keep them.
  const asked = dialogs.length;
  await page.click('#report-heading');
  check(/Keep the codes entered for key 32 Normal/.test(dialogs[asked] || ''), 'a click elsewhere asks',
    dialogs[asked]);
  await stored(page, '32', 'Normal', 'hex E0 1F', 'the kept codes are stored');

  // A refusal of the server changes nothing and says why.
  const before = await history(page);
  await page.fill('#move-source', '16');
  await page.fill('#move-target', '16');
  await page.getByRole('button', { name: 'Move', exact: true }).click();
  check(await waitFor(page, () => /Not done: the target is the source/.test(document.getElementById('status').textContent)),
    'a move onto itself is refused with the reason');
  check(JSON.stringify(await history(page)) === JSON.stringify(before), 'the refusal changed nothing');

  // Settings: a setting, an option, a reader's list.
  await page.selectOption('#settings-forms select[name="tracks"]', { label: '2&3' });
  await waitUndo(page, 'Undo: tracks to read');
  await page.check('#settings-forms input[name="supplemental"]');
  await waitUndo(page, 'Undo: bar code send UPC/EAN supplemental code');
  await page.getByRole('button', { name: 'Edit Magnetic stripe reader Suffix' }).click();
  await page.waitForSelector('#key-entry:not([hidden]) h3');
  await page.keyboard.press('NumpadEnter');
  await page.keyboard.press('Enter');
  await waitUndo(page, 'Undo: magnetic stripe suffix');
  check(await waitFor(page, () => /2&3/.test(document.getElementById('settings-groups').textContent)),
    'the settings show the change', await page.textContent('#settings-groups'));

  // Two tabs share one image and history.
  const other = await context.newPage();
  other.on('dialog', (d) => d.accept());
  await other.goto(`${cfg.origin}/`);
  await waitFor(other, () => Number(document.body.dataset.version || 0) > 0);
  // The other tab is typing a delay time it has not set yet.
  await other.fill('#settings-forms input[name="delay-time"]', '250');
  await page.fill('#settings-forms input[name="null-code-delay"]', '40');
  await page.getByRole('button', { name: 'Set Null Code' }).click();
  check(await waitFor(other, () => document.getElementById('undo').textContent === 'Undo: Null Code delay' &&
    /40 ms/.test(document.getElementById('settings-groups').textContent)),
  'an edit in one tab shows in the other at once');
  const unsent = await other.evaluate(() => {
    const i = document.querySelector('#settings-forms input[name="delay-time"]');
    return { value: i.value, focused: document.activeElement === i, unsent: i.classList.contains('unsent') };
  });
  check(unsent.value === '250' && unsent.focused && unsent.unsent,
    'a value typed in the other tab stays, with the focus, through the change', JSON.stringify(unsent));
  await other.keyboard.press('Escape');
  check(await other.inputValue('#settings-forms input[name="delay-time"]') !== '250',
    'Esc gives the typed value up');
  await other.click('#undo');
  check(await waitFor(page, () => document.getElementById('undo').textContent === 'Undo: magnetic stripe suffix'),
    'an undo in the other tab shows in the first');
  await other.close();

  // The full-screen program saves the file while the page holds unsaved
  // edits.
  execFileSync('bash', [cfg.fullscreenSave, cfg.build, cfg.file, '99', cfg.scratch], { stdio: 'inherit' });
  const onDisk = fs.readFileSync(cfg.file);
  await page.click('#save');
  check(await waitFor(page, () => !document.getElementById('save-question').hidden),
    'Save asks: overwrite or reload');
  check(fs.readFileSync(cfg.file).equals(onDisk), 'nothing is written before the answer');
  await page.getByRole('button', { name: 'Reload', exact: true }).click();
  check(await waitFor(page, () => document.body.dataset.modified === 'false' &&
    /Delay time\s*99 ms/.test(document.getElementById('settings-groups').textContent)),
  'Reload shows the other program\'s file and drops the edits');
  await startEntry(page, '40', 'Normal');
  await page.keyboard.press('KeyG');
  await page.keyboard.press('Enter');
  await waitUndo(page, 'Undo: key 40 Normal');
  execFileSync('bash', [cfg.fullscreenSave, cfg.build, cfg.file, '98', cfg.scratch], { stdio: 'inherit' });
  await page.click('#save');
  await page.waitForSelector('#save-question:not([hidden])', TIMEOUT);
  await page.getByRole('button', { name: 'Overwrite', exact: true }).click();
  check(await waitFor(page, () => document.body.dataset.modified === 'false'), 'Overwrite saves the edits over it');
  const saved = execFileSync(cfg.tool, ['export', cfg.file], { encoding: 'utf8' });
  check(/^key 40 Normal: 35\b/m.test(saved) && /^delay-time 99 ms$/m.test(saved), 'the file holds the edit over the reloaded file', saved.split('\n').filter((l) => /^(key 40|delay-time)/.test(l)).join('; '));

  // Two changes a moment apart, the answer for the first one late: the
  // view it brings is older than the one shown and must not stay.
  let views = 0;
  await page.route('**/api/view?*', async (route) => {
    if (views++ > 0) return route.continue();
    const response = await route.fetch();
    await page.waitForTimeout(1500);
    return route.fulfill({ response });
  });
  await page.evaluate(async () => {
    for (const codes of [[36], [37]]) {
      await fetch('/api/edit/codes', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ location: '41', level: 0, codes }),
      });
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  });
  await page.waitForTimeout(2500);
  await page.unroute('**/api/view?*');
  const newest = await page.evaluate(async () => (await (await fetch('/api/view?level=normal')).json()).version);
  check(views >= 2 && await page.evaluate(() => document.body.dataset.version) === String(newest),
    'a late answer does not bring back an older view',
    `${views} views, shown ${await page.evaluate(() => document.body.dataset.version)}, newest ${newest}`);
  for (let i = 0; i < 2; i++) {
    await page.evaluate(() => fetch('/api/undo', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }));
  }

  check(errors.length === 0, 'no errors in the page', errors.join('; '));
} finally {
  await context.close();
}
finish();
