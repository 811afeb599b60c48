// Editing the served file: Undo, Redo and Save in the page's bar, the
// shortcuts Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, key-press entry for a level
// from a cap's panel, Add, Move, Delete and Clear all, and the warning on
// leaving with unsaved changes. The
// server holds the one image and history every tab shares; the page shows
// what it answers.
import { ApiError, getJson, postJson } from './api.js';
import { entry } from './entry.js';

const LEVEL_NAMES = ['Normal', 'Shift', 'Ctrl', 'Alt'];
let history = { undo: '', redo: '', modified: false };
let say = () => {};

function showHistory(h) {
  history = h;
  const undo = document.getElementById('undo');
  const redo = document.getElementById('redo');
  undo.disabled = !h.undo;
  undo.textContent = h.undo ? `Undo: ${h.undo}` : 'Undo';
  redo.disabled = !h.redo;
  redo.textContent = h.redo ? `Redo: ${h.redo}` : 'Redo';
  document.getElementById('save').disabled = !h.modified;
  document.body.dataset.modified = String(h.modified);
}

export async function send(path, body) {
  try {
    showHistory(await postJson(path, body));
    return true;
  } catch (e) {
    if (e instanceof ApiError && e.status === 409) throw e;
    say(`Not done: ${e.message}`);
    return false;
  }
}

export function isModified() {
  return history.modified;
}

// Whether the file shown was read from disk, not made by an edit or save.
export function fromDisk() {
  return history.fromDisk;
}

export async function refreshHistory() {
  showHistory(await getJson('/api/history'));
}

// A file another program saved since it was read: the operator chooses to
// overwrite it with the edits here or to reload it and drop them.
function askOverwriteOrReload(message) {
  const box = document.getElementById('save-question');
  box.hidden = false;
  document.getElementById('save-question-text').textContent =
    `${message}. Overwrite it with the edits shown here, or reload it and drop them?`;
  return new Promise((resolve) => {
    for (const [id, answer] of [['save-overwrite', 'overwrite'], ['save-reload', 'reload'],
      ['save-keep', 'keep']]) {
      document.getElementById(id).onclick = () => {
        box.hidden = true;
        resolve(answer);
      };
    }
    document.getElementById('save-overwrite').focus();
  });
}

async function save() {
  try {
    if (await send('/api/save', {})) say('Saved.');
  } catch (e) {
    const answer = await askOverwriteOrReload(e.message);
    if (answer === 'overwrite') {
      if (await send('/api/save', { overwrite: true })) say('Saved over the other program\'s change.');
    } else if (answer === 'reload') {
      if (await send('/api/reload', {})) say('Reloaded the file; the edits made here are dropped.');
    } else {
      say('Not saved: the file was changed by another program; the edits are kept here.');
    }
  }
}

function locationWord(text) {
  const w = text.trim().toUpperCase();
  return /^[0-9A-F]$/.test(w) ? `0${w}` : w;
}

function locationsOf(text) {
  return text.trim().split(/[\s,]+/).filter((w) => w !== '').map(locationWord);
}

// What a key cap sends at each level, for the questions.
function contentsOf(cap) {
  if (!cap) return '<Empty>';
  const sent = cap.levels.filter((l) => l.programmed).map((l) => `${l.level} ${l.text}`);
  return sent.length ? sent.join(', ') : '<Empty>';
}

// Key-press entry for one level of a key cap.
function editLevel(cap, level, anchor) {
  const row = cap.levels[level];
  return entry.start({
    title: `key ${cap.members[0]} ${LEVEL_NAMES[level]}`,
    current: row && row.programmed ? row.text : '',
    size: cap.members.length,
    anchor,
    say,
    store: (codes) => send('/api/edit/codes', { location: cap.members[0], level, codes }),
  });
}

let prefilled = null;

// The buttons of a cap's panel; the forms below take its location.
export function showCapActions(cap) {
  const box = document.getElementById('cap-actions');
  box.replaceChildren();
  const button = (name, run) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = name;
    b.addEventListener('click', run);
    box.appendChild(b);
  };
  LEVEL_NAMES.forEach((name, level) => button(`Edit ${name}`, () => editLevel(cap, level, box)));
  if (cap.members.length > 1) {
    button('Split', () => send('/api/edit/split', { location: cap.members[0] }));
  }
  // A cap newly shown fills in the forms' location; the same cap drawn
  // again after a change leaves what was typed there.
  if (cap.members[0] === prefilled) return;
  prefilled = cap.members[0];
  for (const id of ['move-source', 'delete-location']) document.getElementById(id).value = prefilled;
}

function levelSelect(id, all) {
  const names = all ? [...LEVEL_NAMES, 'All levels'] : LEVEL_NAMES;
  return `<select id="${id}">${names.map((n, i) =>
    `<option value="${i === 4 ? 'all' : i}">${n}</option>`).join('')}</select>`;
}

function levelValue(id) {
  const v = document.getElementById(id).value;
  return v === 'all' ? 'all' : Number(v);
}

// Add, Move, Delete and Clear all, as the editor's command line offers them.
function buildKeymapForms(capOf) {
  const box = document.getElementById('keymap-forms');
  box.innerHTML = `
    <form id="add-form"><label>Locations <input id="add-locations" size="12" placeholder="24 25"></label>
      <label>Level ${levelSelect('add-level', false)}</label> <button type="submit">Add</button></form>
    <form id="move-form"><label>Source <input id="move-source" size="3"></label>
      <label>Target <input id="move-target" size="3"></label> <button type="submit">Move</button></form>
    <form id="delete-form"><label>Location <input id="delete-location" size="3"></label>
      <label>Level ${levelSelect('delete-level', true)}</label> <button type="submit">Delete</button></form>
    <form id="clear-form"><label>Level ${levelSelect('clear-level', true)}</label>
      <button type="submit">Clear all</button></form>`;
  const onSubmit = (id, run) => document.getElementById(id).addEventListener('submit', (e) => {
    e.preventDefault();
    run().catch((err) => say(`Not done: ${err.message}`));
  });
  onSubmit('add-form', async () => {
    const locations = locationsOf(document.getElementById('add-locations').value);
    const level = levelValue('add-level');
    const check = await getJson(`/api/add-check?locations=${encodeURIComponent(locations.join(' '))}`);
    if (check.refusal) {
      say(`Not done: ${check.refusal}`);
      return;
    }
    if (check.reset.length && !window.confirm(
      `Key ${check.reset.join(' ')} is not empty, delete it? (All its levels; Cancel adds nothing.)`)) {
      say('Nothing added.');
      return;
    }
    await entry.start({
      title: `add ${locations.join(' ')} ${LEVEL_NAMES[level]}`,
      size: locations.length,
      anchor: document.getElementById('add-form'),
      say,
      store: (codes) => send('/api/edit/add', { locations, level, codes }),
    });
  });
  onSubmit('move-form', async () => {
    const source = locationWord(document.getElementById('move-source').value);
    const target = locationWord(document.getElementById('move-target').value);
    const question = "'Move' replaces the Target with the Source, and delete the Source.\n" +
      `Source's contents (${source}): ${contentsOf(capOf(source))}\n` +
      `Target's contents (${target}): ${contentsOf(capOf(target))}\nConfirm move?`;
    if (!window.confirm(question)) {
      say('Not moved.');
      return;
    }
    await send('/api/edit/move', { source, target });
  });
  onSubmit('delete-form', () => send('/api/edit/delete', {
    location: locationWord(document.getElementById('delete-location').value),
    level: levelValue('delete-level'),
  }));
  onSubmit('clear-form', async () => {
    const level = levelValue('clear-level');
    const at = level === 'all' ? 'all levels' : `the ${LEVEL_NAMES[level]} level`;
    if (!window.confirm(`Clear all keys except QWERTY portion, at ${at}?`)) {
      say('Nothing cleared.');
      return;
    }
    await send('/api/edit/clear-all', { level });
  });
}

export function startEditing(status, capOf) {
  say = status;
  buildKeymapForms(capOf);
  document.getElementById('undo').addEventListener('click', () => send('/api/undo', {}));
  document.getElementById('redo').addEventListener('click', () => send('/api/redo', {}));
  document.getElementById('save').addEventListener('click', save);
  document.getElementById('join').addEventListener('submit', (e) => {
    e.preventDefault();
    const locations = document.getElementById('join-input').value.trim().split(/[\s,]+/);
    send('/api/edit/join', { locations });
  });
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    if (e.target.closest && e.target.closest('input, textarea')) return;
    const key = e.key.toLowerCase();
    if (key === 'z' && !e.shiftKey) send('/api/undo', {});
    else if ((key === 'z' && e.shiftKey) || key === 'y') send('/api/redo', {});
    else return;
    e.preventDefault();
  });
  window.addEventListener('beforeunload', (e) => {
    if (!history.modified) return;
    e.preventDefault();
    e.returnValue = '';
  });
  return refreshHistory();
}
