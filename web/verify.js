// Verify mode: the operator presses the keys of the programmed keyboard;
// the presses and releases go to the server, which cuts them into keys and
// compares them with the image. The page only shows the answer.
import { postJson } from './api.js';
import { keyNumberOf } from './keynumbers.js';

const LEVEL_LETTER = { Normal: 'N', Shift: 'S', Ctrl: 'C', Alt: 'A' };
const SVG = 'http://www.w3.org/2000/svg';

export class Verify {
  // keyboard: the drawn Keyboard; onEnd() runs when verify ends.
  constructor(keyboard, onEnd) {
    this.keyboard = keyboard;
    this.onEnd = onEnd;
    this.events = [];
    this.active = false;
    this.escEnds = true;
    this.timer = 0;
    this.asked = 0;  // answers older than the newest question are dropped
    this.onKey = (e) => this.key(e);
  }

  async start() {
    this.events = [];
    this.active = true;
    document.getElementById('verify-panel').hidden = false;
    window.addEventListener('keydown', this.onKey, true);
    window.addEventListener('keyup', this.onKey, true);
    const answer = await this.ask();
    // Esc ends verify, unless a programmed key sends Esc itself: then only
    // the button does.
    this.escEnds = !answer.targets.some((t) => t.codes.includes(90));
    document.getElementById('verify-help').textContent =
      `Press each programmed key of the keyboard, one after another. ${this.escEnds
        ? 'Esc or "End verify" ends.' : 'A key sends Esc, so only "End verify" ends.'}`;
  }

  end() {
    if (!this.active) return;
    this.active = false;
    clearTimeout(this.timer);
    window.removeEventListener('keydown', this.onKey, true);
    window.removeEventListener('keyup', this.onKey, true);
    document.getElementById('verify-panel').hidden = true;
    for (const g of this.keyboard.groups.values()) {
      g.classList.remove('verify-waiting', 'verify-ok', 'verify-ambiguous');
      for (const t of g.querySelectorAll('text.verify-level')) t.remove();
    }
    this.onEnd();
  }

  key(e) {
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat) return;  // the PC's repeat, not the keyboard's
    if (e.type === 'keydown' && e.code === 'Escape' && this.escEnds) {
      this.end();
      return;
    }
    const key = keyNumberOf(e);
    if (!key) return;
    this.events.push([Math.round(e.timeStamp), key, e.type === 'keydown' ? 1 : 0]);
    this.ask().catch((err) => this.say(`Cannot verify: ${err.message}`));
  }

  body() {
    return { events: this.events, now: Math.round(performance.now()) };
  }

  async ask() {
    const asked = ++this.asked;
    const answer = await postJson('/api/verify', this.body());
    if (asked !== this.asked || !this.active) return answer;
    this.show(answer);
    clearTimeout(this.timer);
    // The last key is complete once the keyboard's pause has passed.
    if (answer.pending) this.timer = setTimeout(() => this.ask(), answer.pause + 20);
    return answer;
  }

  say(text) {
    document.getElementById('verify-counter').textContent = text;
  }

  // The keyboard was drawn anew (another level, the file changed).
  redraw() {
    if (this.active) this.ask().catch((err) => this.say(`Cannot verify: ${err.message}`));
  }

  show(answer) {
    this.say(answer.counter);
    const levels = new Map();  // first member -> { state, letters }
    for (const t of answer.targets) {
      if (!t.verifiable) continue;
      const cap = this.keyboard.capOf(t.location);
      if (!cap) continue;
      const s = levels.get(cap.first) || { waiting: false, ambiguous: false, letters: '' };
      if (t.verified) s.letters += LEVEL_LETTER[t.level]; else s.waiting = true;
      if (t.ambiguous) s.ambiguous = true;
      levels.set(cap.first, s);
    }
    for (const [first, s] of levels) {
      const g = this.keyboard.groups.get(first);
      g.classList.toggle('verify-waiting', s.waiting && !s.letters);
      g.classList.toggle('verify-ok', !!s.letters && !s.ambiguous);
      g.classList.toggle('verify-ambiguous', !!s.letters && s.ambiguous);
      g.dataset.verified = s.letters;
      levelMark(g, s.letters);
    }
    const failed = document.getElementById('verify-failed');
    failed.replaceChildren(...answer.keys.filter((k) => k.matches.length === 0).map((k) => {
      const li = document.createElement('li');
      li.textContent = `Matches no key: ${k.text || '(no codes)'}`;
      li.dataset.codes = k.codes.join(' ');
      return li;
    }));
    const ambiguous = document.getElementById('verify-ambiguous');
    ambiguous.replaceChildren(...answer.keys.filter((k) => k.matches.length > 1).map((k) => {
      const li = document.createElement('li');
      li.textContent = `${k.text}: ambiguous, ${k.matches.join(', ')}`;
      return li;
    }));
  }

  async saveReport() {
    const response = await fetch('/api/verify/report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(this.body()),
    });
    if (!response.ok) throw new Error((await response.text()).trim());
    const url = URL.createObjectURL(new Blob([await response.text()], { type: 'text/plain' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = 'verify-report.txt';
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
}

// The levels verified, in the key cap's top left corner.
function levelMark(g, letters) {
  let t = g.querySelector('text.verify-level');
  if (!letters) {
    if (t) t.remove();
    return;
  }
  if (!t) {
    const box = g.querySelector('.edge').getBBox();
    t = document.createElementNS(SVG, 'text');
    t.setAttribute('class', 'verify-level');
    t.setAttribute('x', String(box.x + 1.5));
    t.setAttribute('y', String(box.y + 6));
    g.append(t);
  }
  t.textContent = letters;
}
