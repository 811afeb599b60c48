// The page: loads the view of the served file at the chosen level, draws
// it, and draws it again when the file changes on disk.
import { getJson, getText, watchFile } from './api.js';
import { Keyboard } from './keyboard.js';
import { startDownloads } from './download.js';
import * as editing from './editing.js';
import * as panels from './panels.js';
import { showSettingsForms } from './settings_form.js';
import { Verify } from './verify.js';

const LEVEL_HELP = {
  all: 'Each key cap shows Shift top left, Alt top right, Normal bottom left, Ctrl bottom right.',
};

const state = { level: 'normal', view: null, version: 0, shownCap: null };

function status(text) {
  document.getElementById('status').textContent = text;
}

const keyboard = new Keyboard(document.getElementById('keyboard'), (cap) => {
  state.shownCap = cap.first;
  panels.showCap(cap);
  editing.showCapActions(cap);
});

async function load() {
  const level = state.level;
  const view = await getJson(`/api/view?level=${level}`);
  if (level !== state.level) return;  // another level was chosen meanwhile
  // The answer to an earlier request, come late: a newer view is shown.
  if (view.version < state.version) return;
  const focused = document.activeElement && document.activeElement.closest
    ? document.activeElement.closest('g.cap') : null;
  state.view = view;
  state.version = view.version;
  document.title = `${view.name}: setup161`;
  document.getElementById('file-name').textContent = view.name;
  document.getElementById('file-date').textContent = view.date ? `file of ${view.date}` : '';
  document.getElementById('level-help').textContent = LEVEL_HELP[level] || '';
  keyboard.draw(view);
  verify.redraw();
  window.setup161Drawn = { version: view.version, level, at: performance.now() };
  if (focused) keyboard.focus(focused.dataset.members.split(' ')[0]);
  const shown = state.shownCap && keyboard.capOf(state.shownCap);
  if (shown) {
    panels.showCap(shown);
    editing.showCapActions(shown);
  } else {
    panels.hideCap();
  }
  panels.showSwatches(view.fills, level);
  panels.showWarnings(view.warnings);
  panels.showSettings(view.settings);
  panels.showDownloads(level);
  document.body.dataset.version = String(view.version);
  document.body.dataset.level = level;
}

async function loadReport() {
  panels.showReport(await getText('/api/report'));
}

function time() {
  return new Date().toLocaleTimeString();
}

let lost = false;

async function fileChanged(version) {
  if (lost) {
    lost = false;
    // A server started again counts its versions from the start.
    state.version = 0;
    status(`Connected again at ${time()}.`);
  }
  if (version === state.version) return;
  const first = state.version === 0;
  try {
    // The keyboard first: it is what an edit is waited for on.
    await load();
    await Promise.all([loadReport(), editing.refreshHistory(), showSettingsForms(status)]);
  } catch (e) {
    status(`Cannot show the file: ${e.message}`);
    return;
  }
  const v = state.view;
  if (v.error) {
    status(`The file cannot be read now (${v.error}); shown as last read.`);
  } else if (editing.isModified()) {
    status(`Edited at ${time()}; not saved yet.`);
  } else if (!first && editing.fromDisk()) {
    status(`The file changed on disk at ${time()} and is shown anew.`);
  } else if (!first) {
    status(`No unsaved edits at ${time()}.`);
  } else {
    status(`Showing ${v.name}.`);
  }
}

const verify = new Verify(keyboard, () => status('Verify ended.'));
document.getElementById('verify-start').addEventListener('click', () => {
  verify.start().catch((e) => status(`Cannot verify: ${e.message}`));
});
document.getElementById('verify-end').addEventListener('click', () => verify.end());
document.getElementById('verify-save').addEventListener('click', () => {
  verify.saveReport().catch((e) => status(`Cannot save the report: ${e.message}`));
});

for (const input of document.querySelectorAll('#levels input')) {
  input.addEventListener('change', () => {
    state.level = input.value;
    load().catch((e) => status(`Cannot show the level: ${e.message}`));
  });
}

editing.startEditing(status, (location) => keyboard.capOf(location));
startDownloads(() => editing.isModified());
fileChanged(-1);
watchFile(fileChanged, () => {
  lost = true;
  status(`Lost the connection to setup161-tool serve at ${time()}; trying again.`);
});
