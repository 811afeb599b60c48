// Editing the served file: Undo, Redo and Save in the page's bar, the
// shortcuts Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, a level's key numbers typed
// in a cap's panel, and the warning on leaving with unsaved changes. The
// server holds the one image and history every tab shares; the page shows
// what it answers.
import { ApiError, getJson, postJson } from './api.js';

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

async function send(path, body) {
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

export async function refreshHistory() {
  showHistory(await getJson('/api/history'));
}

async function save() {
  try {
    if (await send('/api/save', {})) say('Saved.');
  } catch (e) {
    if (!window.confirm(`${e.message}. Overwrite it with the edits shown here? ` +
                        '(Cancel keeps the edits and saves nothing.)')) {
      say('Not saved: the file was changed by another program.');
      return;
    }
    if (await send('/api/save', { overwrite: true })) say('Saved over the other program\'s change.');
  }
}

// A level's codes as typed key numbers ("44 31 44 32"; a hex list starts
// with 255), stored on Enter; Esc cancels.
function editLevel(cap, level) {
  const form = document.getElementById('code-entry');
  const input = document.getElementById('code-entry-input');
  document.getElementById('code-entry-label').textContent =
    `Key numbers for key ${cap.members[0]} ${LEVEL_NAMES[level]}:`;
  const row = cap.levels[level];
  input.value = row && row.programmed ? row.numbers : '';
  form.hidden = false;
  input.focus();
  form.onsubmit = async (e) => {
    e.preventDefault();
    const words = input.value.trim().split(/\s+/).filter((w) => w !== '');
    const codes = words.map((w) => (/^\d+$/.test(w) ? Number(w) : NaN));
    if (codes.some(Number.isNaN)) {
      say('Not done: key numbers are whole numbers separated by spaces.');
      return;
    }
    if (await send('/api/edit/codes', { location: cap.members[0], level, codes })) {
      form.hidden = true;
    }
  };
  input.onkeydown = (e) => {
    if (e.key === 'Escape') {
      form.hidden = true;
      say('Entry cancelled.');
    }
  };
}

// The buttons of a cap's panel.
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
  LEVEL_NAMES.forEach((name, level) => button(`Edit ${name}`, () => editLevel(cap, level)));
  if (cap.members.length > 1) {
    button('Split', () => send('/api/edit/split', { location: cap.members[0] }));
  }
  document.getElementById('code-entry').hidden = true;
}

export function startEditing(status) {
  say = status;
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
