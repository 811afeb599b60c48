// Unsaved changes of an earlier run that serve kept in a recovery file when
// it was stopped: a notice under the page's title with "Restore" (the
// changes become the page's, as one step that Undo takes back) and
// "Discard" (the recovery file is removed). An older recovery file, if any,
// is offered next.
import { getJson, postJson } from './api.js';

function notice() {
  let box = document.getElementById('recovery');
  if (!box) {
    box = document.createElement('section');
    box.id = 'recovery';
    box.setAttribute('role', 'alert');
    box.setAttribute('aria-label', 'Unsaved changes of an earlier run');
    const text = document.createElement('p');
    const restore = document.createElement('button');
    restore.type = 'button';
    restore.textContent = 'Restore';
    const discard = document.createElement('button');
    discard.type = 'button';
    discard.textContent = 'Discard';
    box.append(text, restore, discard);
    document.querySelector('header').append(box);
    restore.addEventListener('click', () => answer(true));
    discard.addEventListener('click', () => answer(false));
  }
  return box;
}

function show(r) {
  if (!r.file) {
    const box = document.getElementById('recovery');
    if (box) box.remove();
    return;
  }
  const box = notice();
  box.querySelector('p').textContent =
    `${r.file}${r.date ? ` (${r.date})` : ''} holds unsaved changes of an earlier run.`;
}

async function answer(restore) {
  try {
    show(await postJson('/api/recovery', { restore }));
  } catch (e) {
    notice().querySelector('p').textContent = `Not done: ${e.message}`;
  }
}

getJson('/api/recovery').then(show).catch(() => {});
