// Key-press entry: the operator presses the keys a key is to send, and each
// press becomes a PC key number (KeyboardEvent.code, the physical key,
// whatever the PC's layout). A modifier's press and its release each add one
// occurrence of its number, and a modifier still held at the end is released
// there, so that the list types what the operator typed. Enter ends and
// stores, Esc empties the list and, on an empty list, cancels, Backspace
// takes the last code back. Num Lock (or the button) switches to typing key
// numbers, as the program's code mode; hex mode takes raw scan codes after
// the hex marker. A palette of named keys gives the keys a browser never
// receives. The server renders the list and checks it; the page only counts.
import { getJson } from './api.js';
import { keyNumberOf } from './keynumbers.js';

const HEX_MARKER = 255;
// The modifier groups: occurrences of one group's numbers alternately press
// and release it.
const GROUPS = [[44, 57], [30, 111], [58, 110]];
const groupOf = (n) => GROUPS.findIndex((g) => g.includes(n));
const DIGIT = /^(?:Digit|Numpad)(\d)$/;

function el(tag, attrs = {}, text = '') {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text) e.textContent = text;
  return e;
}

// The last code of each modifier group that the list leaves pressed.
export function heldModifiers(codes) {
  const held = [];
  GROUPS.forEach((g) => {
    const of = codes.filter((c) => g.includes(c));
    if (of.length % 2 === 1) held.push(of[of.length - 1]);
  });
  return held;
}

class KeyEntry {
  constructor() {
    this.active = false;
    this.onKey = (e) => this.key(e);
    this.onPointer = (e) => this.pointer(e);
    this.asked = 0;
  }

  // job: { title, current (text or ''), size (locations of the key cap; 1 for
  // a reader's list), anchor (the entry is shown after it), store(codes)
  // resolving to true once stored, say(text) }.
  async start(job) {
    if (this.active) this.cancel();
    const keys = await getJson('/api/keys');
    this.job = job;
    this.valid = new Set(keys.keys.map((k) => k.code));
    this.limit = job.size === 4 ? 19 : 20;
    this.codes = [];
    this.pending = '';
    this.mode = 'keys';  // 'keys', 'numbers' or 'hex'
    this.active = true;
    this.build(keys.keys);
    window.addEventListener('keydown', this.onKey, true);
    window.addEventListener('keyup', this.onKey, true);
    document.addEventListener('pointerdown', this.onPointer, true);
    this.show();
    this.box.focus();
  }

  build(keys) {
    // Kept from the first start on: the entry moves beside what started it,
    // and a redrawn form may take it out of the document.
    const box = this.box || document.getElementById('key-entry');
    box.replaceChildren();
    box.hidden = false;
    box.tabIndex = -1;
    box.setAttribute('role', 'group');
    box.setAttribute('aria-label', `Key-press entry: ${this.job.title}`);
    this.job.anchor.after(box);
    this.box = box;
    box.append(el('h3', {}, this.job.title));
    if (this.job.current !== undefined) {
      box.append(el('p', { class: 'entry-line' }, `Current contents :${this.job.current || '<Empty>'}`));
    }
    const line = el('p', { class: 'entry-line' }, 'New contents :');
    this.textOut = el('output', { id: 'entry-text', 'aria-live': 'polite' });
    line.append(this.textOut);
    this.numbersOut = el('p', { id: 'entry-numbers', class: 'help' });
    this.modeOut = el('p', { id: 'entry-mode', class: 'entry-mode' });
    this.refusal = el('p', { id: 'entry-refusal', role: 'alert', class: 'refusal' });
    const help = el('p', { class: 'help' }, 'Press the keys. Enter stores, Esc empties the list ' +
      'and then cancels, Backspace takes the last code back. While key numbers or hex codes are ' +
      'typed, Tab reaches the buttons and the named keys.');
    box.append(line, this.numbersOut, this.modeOut, this.refusal, help);
    const bar = el('div', { class: 'entry-bar' });
    const button = (name, run, attrs = {}) => {
      const b = el('button', { type: 'button', ...attrs }, name);
      b.addEventListener('click', run);
      bar.append(b);
      return b;
    };
    button('Store', () => this.finish());
    button('Cancel', () => this.cancel());
    this.numbersButton = button('Type key numbers', () => this.setMode('numbers'), { 'aria-pressed': 'false' });
    this.hexButton = button('Hex scan codes', () => this.setMode('hex'), { 'aria-pressed': 'false' });
    box.append(bar);
    const palette = el('details', { class: 'palette' });
    palette.append(el('summary', {}, 'Named keys (for keys a browser cannot receive, Enter, Esc and Null)'));
    const list = el('div', { role: 'group', 'aria-label': 'Named keys' });
    for (const k of keys) {
      const b = el('button', { type: 'button', 'data-code': String(k.code), title: `key number ${k.code}` }, k.name);
      b.addEventListener('click', () => { this.add(k.code); this.box.focus(); });
      list.append(b);
    }
    palette.append(list);
    box.append(palette);
  }

  setMode(mode) {
    const next = this.mode === mode ? 'keys' : mode;
    const fromHex = this.mode === 'hex' || next === 'hex';
    if (fromHex && this.codes.length > (this.mode === 'hex' ? 1 : 0)) {
      this.refuse('Empty the list first (Esc): a hex list holds scan codes, not key numbers.');
      return;
    }
    if (next === 'hex') this.codes = [HEX_MARKER];
    else if (this.mode === 'hex') this.codes = [];
    this.mode = next;
    this.pending = '';
    this.refuse('');
    this.show();
    this.box.focus();
  }

  holdsCodes() {
    return this.codes.length > (this.mode === 'hex' ? 1 : 0);
  }

  refuse(text) {
    this.refusal.textContent = text;
    if (text) this.job.say(`Refused: ${text}`);
  }

  // Adds one code after the page's own checks; the server checks again.
  add(n) {
    if (!this.active) return false;
    if (this.mode === 'hex') {
      if (n >= 0xE8) return this.refuse(`Only hex 00 to hex e7 can be selected, not ${n.toString(16)}.`);
    } else if (!this.valid.has(n)) {
      return this.refuse(`Key number ${n} is not taken for this country type.`);
    }
    const after = [...this.codes, n];
    const needed = after.length + (this.mode === 'hex' ? 0 : heldModifiers(after).length);
    if (needed > this.limit) {
      const what = this.job.size === 4 ? 'a quad key cap takes' : 'a key takes';
      const held = needed > after.length ? ', the release of a held modifier included' : '';
      return this.refuse(`No room: ${what} at most ${this.limit} codes${held}.`);
    }
    this.codes = after;
    this.refuse('');
    this.show();
    return true;
  }

  removeLast() {
    if (!this.holdsCodes()) return this.refuse('There is no code to take back.');
    this.codes.pop();
    this.refuse('');
    this.show();
    return true;
  }

  // Esc: an entered list is emptied first; an empty one cancels.
  escape() {
    if (this.pending) {
      this.pending = '';
      this.show();
    } else if (this.holdsCodes()) {
      this.codes = this.mode === 'hex' ? [HEX_MARKER] : [];
      this.refuse('');
      this.job.say('The list is emptied; Esc again cancels.');
      this.show();
    } else {
      this.cancel();
    }
  }

  // The list as stored: the modifiers still held released at the end.
  final() {
    return this.mode === 'hex' ? [...this.codes] : [...this.codes, ...heldModifiers(this.codes)];
  }

  show() {
    const codes = this.final();
    this.numbersOut.textContent = codes.length ? `Key numbers: ${codes.join(' ')}` : 'Key numbers: none yet';
    const modeText = { keys: 'Mode: Direct (press the keys)', numbers: 'Mode: Code (type a key number, then Enter)', hex: 'Mode: Hex (type a scan code 00..e7, then Enter)' };
    this.modeOut.textContent = `${modeText[this.mode]}${this.pending ? `, typed: ${this.pending}` : ''}`;
    this.numbersButton.setAttribute('aria-pressed', String(this.mode === 'numbers'));
    this.hexButton.setAttribute('aria-pressed', String(this.mode === 'hex'));
    this.box.dataset.codes = codes.join(' ');
    this.box.dataset.entered = this.codes.join(' ');
    this.render(this.codes);
  }

  async render(codes) {
    const asked = ++this.asked;
    const answer = await getJson(`/api/render?size=${this.job.size}&codes=${codes.join(',')}`);
    if (asked !== this.asked || !this.active) return;
    this.textOut.textContent = answer.text;
    this.box.dataset.rendered = codes.join(' ');
  }

  async finish() {
    if (!this.active || this.storing) return;
    const codes = this.final();
    this.pending = '';
    this.storing = true;
    try {
      if (await this.job.store(codes)) this.close();
    } finally {
      this.storing = false;
    }
  }

  cancel() {
    if (!this.active) return;
    this.job.say('Entry cancelled; nothing stored.');
    this.close();
  }

  close() {
    this.active = false;
    window.removeEventListener('keydown', this.onKey, true);
    window.removeEventListener('keyup', this.onKey, true);
    document.removeEventListener('pointerdown', this.onPointer, true);
    this.box.hidden = true;
    this.box.replaceChildren();
    if (this.job.onEnd) this.job.onEnd();
  }

  // A click outside the entry ends it: codes entered are kept or dropped
  // as the operator answers.
  pointer(e) {
    if (this.box.contains(e.target)) return;
    if (!this.holdsCodes()) {
      this.cancel();
    } else if (window.confirm(`Keep the codes entered for ${this.job.title}? (Cancel drops them.)`)) {
      this.finish();
    } else {
      this.cancel();
    }
  }

  key(e) {
    if (e.code === 'NumLock') {
      e.preventDefault();
      e.stopPropagation();
      if (e.type === 'keydown' && !e.repeat && this.mode !== 'hex') this.setMode('numbers');
      return;
    }
    if (this.mode === 'keys') this.directKey(e);
    else this.typedKey(e);
  }

  directKey(e) {
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat) return;  // the PC's repeat, not a press
    const n = keyNumberOf(e);
    const group = groupOf(n);
    if (e.type === 'keyup') {
      // A release counts where the list holds the press.
      if (group >= 0 && heldModifiers(this.codes).some((c) => groupOf(c) === group)) this.add(n);
      return;
    }
    if (e.code === 'Enter') this.finish();
    else if (e.code === 'Escape') this.escape();
    else if (e.code === 'Backspace') this.removeLast();
    else if (n === 0) this.refuse(`The key ${e.code || e.key} has no number on the 101-key keyboard.`);
    else if (group < 0 || !heldModifiers(this.codes).some((c) => groupOf(c) === group)) this.add(n);
  }

  // Code and hex mode read typed digits; other keys keep their use (Tab
  // moves on to the palette).
  typedKey(e) {
    const hex = this.mode === 'hex';
    const digit = hex ? (/^[0-9a-fA-F]$/.test(e.key) ? e.key.toLowerCase() : null)
      : (DIGIT.exec(e.code) || [])[1] || null;
    const control = ['Enter', 'NumpadEnter', 'Escape', 'Backspace'].includes(e.code);
    if (!digit && !control) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.type !== 'keydown') return;
    if (digit) {
      if (this.pending.length >= (hex ? 2 : 3)) this.refuse('No more digits: Enter takes the number.');
      else this.pending += digit;
      this.show();
    } else if (e.code === 'Escape') {
      this.escape();
    } else if (e.code === 'Backspace') {
      if (this.pending) { this.pending = this.pending.slice(0, -1); this.show(); }
      else if (hex) this.removeLast();
      else this.refuse('There is no digit to erase.');
    } else if (!this.pending) {
      this.finish();
    } else {
      const value = parseInt(this.pending, hex ? 16 : 10);
      this.pending = '';
      // As the program reads them, 227, 254 and 255 typed are done,
      // take back and cancel.
      if (!hex && value === 227) this.finish();
      else if (!hex && value === 254) this.removeLast();
      else if (!hex && value === 255) this.escape();
      else if (!hex && value > 255) { this.refuse(`${value} is no key number.`); this.show(); }
      else if (!this.add(value)) this.show();
    }
  }
}

export const entry = new KeyEntry();
