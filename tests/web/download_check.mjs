// The download into keyboards in the page of `setup161-tool serve`: two
// kbsim keyboards with live progress, one refusing record 300; the outcome
// again after a reload; Cancel in the middle of two more; a device that
// is not there. Usage: node download_check.mjs CONFIG.json (see
// tests/web/download.sh); one line per check, exit 1 when one failed.
import { check, finish, launch, readConfig } from './browser.mjs';

const cfg = readConfig();


// Every port's row as the panel shows it.
async function rows(page) {
  return page.$$eval('#transfer-table tbody tr', (trs) => trs.map((tr) => ({
    device: tr.dataset.device,
    records: Number(tr.dataset.records),
    state: tr.dataset.state,
    outcome: tr.dataset.outcome || '',
    progress: tr.children[1].textContent.trim(),
    text: tr.children[2].textContent,
  })));
}

async function download(page, devices) {
  await page.getByLabel('Other devices').fill(devices.join(' '));
  await page.getByRole('button', { name: 'Download', exact: true }).click();
}

async function waitForOutcomes(page, n, timeout) {
  await page.waitForFunction((count) =>
    document.querySelectorAll('#transfer-table tbody tr[data-outcome]').length === count,
  n, { timeout });
}

const context = await launch(cfg);
try {
  const page = context.pages()[0] || await context.newPage();
  page.setDefaultTimeout(20000);
  await page.goto(cfg.url);
  await page.waitForSelector('#transfer-ports legend');
  const download1 = page.getByRole('button', { name: 'Download', exact: true });
  const cancel = page.getByRole('button', { name: 'Cancel', exact: true });
  check(await download1.isEnabled() && await cancel.isDisabled(),
    'Download and Cancel by their names, Cancel off while nothing runs');

  // The ports as `setup161-tool ports --json` finds them on this machine.
  const listed = await page.$$eval('#transfer-ports label', (ls) => ls.map((l) => l.textContent));
  const want = [...cfg.ports.serial.map((p) => p.device),
    ...cfg.ports.connector.map((p) => `Keyboard connector ${p.port}`)];
  check(listed.length === want.length && want.every((w, i) => listed[i].includes(w)),
    'the ports as the ports command lists them', `${listed.join('; ')} for ${want.join('; ')}`);

  // A device that is not there: said before anything is sent.
  await page.getByLabel('Retries').fill('0');
  await download(page, [cfg.f, cfg.missing]);
  await page.waitForFunction(() =>
    document.getElementById('transfer-message').textContent.includes('Nothing sent'));
  const refused = await page.textContent('#transfer-message');
  check(refused.includes(`cannot open ${cfg.missing}: No such file or directory`),
    'a missing device is a clear message and nothing is sent', refused);

  await download(page, [cfg.a, cfg.b]);
  // Live progress: the count of the good keyboard grows while it runs.
  const counts = new Set();
  for (let i = 0; i < 600; i++) {
    const r = await rows(page);
    if (r.length === 2) counts.add(r[0].records);
    if (r.length === 2 && r.every((x) => x.outcome)) break;
    await page.waitForTimeout(25);
  }
  const between = [...counts].filter((n) => n > 0 && n < 658);
  check(between.length >= 3, 'progress arrives live', [...counts].join(' '));
  await waitForOutcomes(page, 2, 60000);
  const checkOutcome = async (what) => {
    const [a, b] = await rows(page);
    check(a.device === cfg.a && a.outcome === 'ok' && a.text === 'ok' &&
      a.progress === '658/658 ok', `${what}: the first keyboard is loaded`, JSON.stringify(a));
    check(b.device === cfg.b && b.outcome === 'failed' && b.progress === '300/658 failed' &&
      /^failed: error reply "R30009" at record 300$/.test(b.text),
    `${what}: the second failed at record 300`, JSON.stringify(b));
    const summary = await page.textContent('#transfer-summary');
    check(summary === '1 of 2 keyboards loaded', `${what}: the summary`, summary);
  };
  await checkOutcome('at the end');
  await page.locator('#transfer').screenshot({ path: cfg.screenshot });
  await page.reload();
  await waitForOutcomes(page, 2, 10000);
  await checkOutcome('after a reload');

  // Cancel once both have sent record 100: both stop there, none loaded.
  await download(page, [cfg.c, cfg.d]);
  await page.waitForFunction(() => {
    const trs = [...document.querySelectorAll('#transfer-table tbody tr')];
    return trs.length === 2 && !trs[0].dataset.outcome &&
      trs.every((tr) => Number(tr.dataset.records) >= 100);
  }, null, { timeout: 60000 });
  // Cancel's own answer is held back until after the events have told the
  // end: an answer older than what the panel shows must not bring it back.
  let answered = false;
  await page.route('**/api/download/cancel', async (route) => {
    const response = await route.fetch();
    await page.waitForTimeout(1500);
    await route.fulfill({ response });
    answered = true;
  });
  const cancelledAt = Date.now();
  await cancel.click();
  await waitForOutcomes(page, 2, 30000);
  check(Date.now() - cancelledAt < 3000, 'Cancel stops at once', `${Date.now() - cancelledAt} ms`);
  while (!answered) await page.waitForTimeout(50);
  await page.waitForTimeout(100);
  await page.unroute('**/api/download/cancel');
  const stopped = await rows(page);
  for (const r of stopped) {
    check(r.outcome === 'stopped' && r.records >= 100 &&
      r.text === `stopped at record ${r.records}`, `${r.device}: stopped at its record`,
    JSON.stringify(r));
  }
  const summary = await page.textContent('#transfer-summary');
  check(summary === 'download interrupted: 0 of 2 keyboards loaded' &&
    stopped.every((r) => r.outcome !== 'ok'), 'nothing says loaded', summary);
  check(await download1.isEnabled() && await cancel.isDisabled(), 'Download is back, Cancel off');

  // An edit not saved: the image on screen is what goes, and the panel says so.
  const edited = await page.evaluate(async () => (await fetch('/api/edit/codes', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ location: '15', level: 0, codes: [40] }),
  })).status);
  check(edited === 200, 'an edit in the page', String(edited));
  await download(page, [cfg.e]);
  await waitForOutcomes(page, 1, 60000);
  const [e] = await rows(page);
  const note = await page.textContent('#transfer-note');
  check(e.outcome === 'ok' && note.includes('changes not saved') &&
    note.includes('is not what the keyboards got'), 'unsaved changes are sent and said',
  `${JSON.stringify(e)} ${note}`);
} catch (e) {
  check(false, 'the page test ran through', e.stack || String(e));
} finally {
  await context.close();
}
finish();
