// The recovery notice of the page of `setup161-tool serve`: named under the
// title with "Restore" and "Discard"; Restore makes the kept edits the
// page's as a step Undo names, and the notice goes. Usage: node
// recovery_check.mjs CONFIG.json (see tests/web/recovery.sh).
import { check, finish, launch, readConfig } from './browser.mjs';

const cfg = readConfig();
const TIMEOUT = { timeout: 10000 };

const context = await launch(cfg);
try {
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(cfg.url);
  const notice = page.getByRole('alert', { name: 'Unsaved changes of an earlier run' });
  const shown = await notice.waitFor(TIMEOUT).then(() => true, () => false);
  check(shown, 'the notice is shown');
  const text = shown ? await notice.textContent() : '';
  check(text.includes('KEYS.sav') && text.includes('holds unsaved changes of an earlier run'),
    'it names the recovery file', text);
  check(await notice.getByRole('button', { name: 'Discard', exact: true }).count() === 1,
    'it offers Discard');
  await notice.getByRole('button', { name: 'Restore', exact: true }).click();
  const gone = await notice.waitFor({ state: 'detached', ...TIMEOUT }).then(() => true, () => false);
  check(gone, 'Restore ends the notice');
  const undo = await page.waitForFunction(
    () => document.getElementById('undo').textContent === 'Undo: restore KEYS.sav', null, TIMEOUT)
    .then(() => true, () => false);
  check(undo, 'Undo names the restore', await page.textContent('#undo'));
  check(await page.evaluate(() => document.body.dataset.modified) === 'true',
    'the page holds unsaved edits');
  check(errors.length === 0, 'no errors on the page', errors.join('; '));
} finally {
  await context.close();
}
finish();
