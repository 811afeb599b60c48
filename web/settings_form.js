// Forms for the settings: the country type, the delay time, the Null Code
// delay and the repeat function; the bar code decoder's five options and its
// header and suffix; the magnetic stripe reader's tracks, sequence and
// sentinels and its header, separator and suffix. Each change is one step of
// the server's history; the lists are entered as a key's codes are.
import { getJson } from './api.js';
import { send } from './editing.js';
import { entry } from './entry.js';

const KIND_MILLISECONDS = 0;
const KIND_CHOICE = 1;
const GROUP_HEADINGS = ['General', 'Bar code decoder', 'Magnetic stripe reader'];

let say = () => {};

function el(tag, attrs = {}, text = '') {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text) e.textContent = text;
  return e;
}

function settingForm(s) {
  const form = el('form', { 'data-setting': s.setting });
  const label = el('label', {}, `${s.label} `);
  let input;
  if (s.kind === KIND_CHOICE) {
    input = el('select', { name: s.setting });
    s.values.forEach((name, v) => input.append(el('option', { value: String(v) }, name)));
    if (s.value > s.highest) input.append(el('option', { value: String(s.value) }, `value ${s.value}`));
    input.value = String(s.value);
    input.addEventListener('change', () => form.requestSubmit());
  } else {
    input = el('input', { type: 'number', min: '0', max: String(s.highest), name: s.setting, size: '4' });
    input.value = String(s.value);
    input.dataset.server = String(s.value);
    // Esc gives up what was typed and shows the file's value again.
    input.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      input.value = input.dataset.server;
      input.classList.remove('unsent');
      input.removeAttribute('title');
    });
    label.append(input, document.createTextNode(' ms'));
  }
  if (s.kind === KIND_CHOICE) label.append(input);
  form.append(label);
  if (s.kind === KIND_MILLISECONDS) form.append(el('button', { type: 'submit', 'aria-label': `Set ${s.label}` }, 'Set'));
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const value = Number(input.value);
    if (input.value.trim() === '' || !Number.isInteger(value)) {
      say(`Not done: the ${s.label} is a whole number 0..${s.highest}.`);
      return;
    }
    send('/api/edit/setting', { setting: s.setting, value });
  });
  return form;
}

function optionBox(o) {
  const label = el('label', {});
  const box = el('input', { type: 'checkbox', name: o.option });
  box.checked = o.on;
  box.addEventListener('change', () => send('/api/edit/barcode-option', { option: o.option, on: box.checked }));
  label.append(box, document.createTextNode(` ${o.label}`));
  return el('div').appendChild(label).parentNode;
}

function listRow(l) {
  const row = el('div', { class: 'list-row', 'data-list': l.list });
  const name = `${GROUP_HEADINGS[l.group]} ${l.label}`;
  row.append(el('span', {}, `${l.label}: `), el('output', {}, l.text || '<Empty>'), document.createTextNode(' '));
  const b = el('button', { type: 'button', 'aria-label': `Edit ${name}` }, 'Edit');
  b.addEventListener('click', () => entry.start({
    title: name.toLowerCase(),
    current: l.text,
    size: 1,
    anchor: row,
    say,
    store: (codes) => send('/api/edit/list', { list: l.list, codes }),
  }));
  row.append(b);
  return row;
}

// What the operator is in the middle of: the values typed but not set yet,
// and the control that has the focus, by name.
function typing(box) {
  const typed = new Map();
  for (const i of box.querySelectorAll('input[type="number"]')) {
    if (i.value !== i.dataset.server) typed.set(i.name, i.value);
  }
  const f = document.activeElement;
  const focused = f && box.contains(f) ? f.getAttribute('name') || f.getAttribute('aria-label') : null;
  return { typed, focused };
}

function keepTyping(box, { typed, focused }) {
  for (const i of box.querySelectorAll('input[type="number"]')) {
    if (!typed.has(i.name) || typed.get(i.name) === i.dataset.server) continue;
    i.value = typed.get(i.name);
    i.classList.add('unsent');
    i.title = `Not set yet: the file has ${i.dataset.server} ms (Esc shows it again)`;
  }
  if (!focused) return;
  const again = [...box.querySelectorAll('[name], [aria-label]')].find(
    (e) => (e.getAttribute('name') || e.getAttribute('aria-label')) === focused);
  if (again) again.focus();
}

// Draws the forms anew from the server's settings. A value typed and not
// set yet stays, with the focus, whatever another change (in this tab or
// another) brings.
export async function showSettingsForms(status) {
  say = status;
  const data = await getJson('/api/settings');
  const box = document.getElementById('settings-forms');
  if (entry.active && box.contains(entry.box)) return;
  const now = typing(box);
  const groups = GROUP_HEADINGS.map((h) => {
    const f = el('fieldset');
    f.append(el('legend', {}, `Change: ${h}`));
    return f;
  });
  for (const s of data.settings) {
    if (s.kind === KIND_CHOICE || s.kind === KIND_MILLISECONDS) groups[s.group].append(settingForm(s));
  }
  for (const o of data.options) groups[1].append(optionBox(o));
  for (const l of data.lists) groups[l.group].append(listRow(l));
  box.replaceChildren(...groups);
  keepTyping(box, now);
}
