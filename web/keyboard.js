// The keyboard in SVG, drawn from the layout the server sends (the same
// layout as `setup161-tool picture`): one focusable group per key cap, its
// texts as real <text>, and moving between key caps with Tab and the arrow
// keys.

const SVG = 'http://www.w3.org/2000/svg';

function el(name, attrs = {}, parent = null) {
  const e = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (parent) parent.appendChild(e);
  return e;
}

// A polygon of right angles with rounded corners, as the picture draws it.
function roundedPath(points, radius) {
  const n = points.length;
  let d = '';
  for (let i = 0; i < n; i++) {
    const a = points[(i + n - 1) % n], p = points[i], b = points[(i + 1) % n];
    const toward = (q) => {
      const dx = q[0] - p[0], dy = q[1] - p[1];
      const len = Math.hypot(dx, dy);
      const r = Math.min(radius, len / 2);
      return [p[0] + (dx / len) * r, p[1] + (dy / len) * r];
    };
    const inPt = toward(a), outPt = toward(b);
    d += `${i === 0 ? 'M' : 'L'}${inPt[0]},${inPt[1]} Q${p[0]},${p[1]} ${outPt[0]},${outPt[1]} `;
  }
  return d + 'Z';
}

function roundedBox([x, y, w, h], radius) {
  return roundedPath([[x, y], [x + w, y], [x + w, y + h], [x, y + h]], radius);
}

function addText(parent, t) {
  const e = el('text', {
    x: t.x, y: t.y, 'font-size': t.size,
    // The width the layout measured: the text keeps to its place on the key
    // cap also where the browser sets it in another font.
    textLength: t.w, lengthAdjust: 'spacingAndGlyphs',
  }, parent);
  if (t.bold) e.classList.add('bold');
  if (t.faint) e.classList.add('faint');
  e.textContent = t.t;
  return e;
}

// "Key 15, single: Normal asD, Shift zx"
export function capName(cap) {
  const sent = cap.levels.filter((l) => l.programmed)
    .map((l) => `${l.level} ${l.text.trim() || '(no text)'}`);
  return `Key ${cap.members.join(' ')}, ${cap.type}: ${sent.length ? sent.join(', ') : 'nothing programmed'}`;
}

function centre(cap) {
  const xs = cap.outline.map((p) => p[0]), ys = cap.outline.map((p) => p[1]);
  return [(Math.min(...xs) + Math.max(...xs)) / 2, (Math.min(...ys) + Math.max(...ys)) / 2];
}

// The key cap nearest to `from` in a direction ([dx, dy]), or null: the
// distance along the direction counts once, the distance across it twice.
function neighbour(caps, from, [dx, dy]) {
  const [fx, fy] = centre(from);
  let best = null, bestScore = Infinity;
  for (const c of caps) {
    if (c === from) continue;
    const [cx, cy] = centre(c);
    const along = (cx - fx) * dx + (cy - fy) * dy;
    const across = Math.abs((cx - fx) * dy - (cy - fy) * dx);
    if (along <= 1) continue;
    const score = along + 2 * across;
    if (score < bestScore) { best = c; bestScore = score; }
  }
  return best;
}

const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

export class Keyboard {
  // onActivate(cap) runs for a click or Enter on a key cap.
  constructor(container, onActivate) {
    this.container = container;
    this.onActivate = onActivate;
    this.caps = [];
    this.groups = new Map();  // first member -> <g>
    this.selected = null;
  }

  draw(view) {
    // After an edit the keyboard itself is mostly the same: only the key
    // caps that changed are drawn again, so that an edit shows at once.
    const frame = JSON.stringify([view.keyboard, view.blocks, view.labels, view.levelTitle,
      view.fills, view.caps.map((c) => [c.members, c.outline])]);
    if (this.svg && frame === this.frame) {
      view.caps.forEach((cap, i) => {
        const shown = JSON.stringify(cap);
        if (shown === this.shown[i]) return;
        this.shown[i] = shown;
        const old = this.groups.get(cap.first);
        old.replaceWith(this.capGroup(cap, view.fills));
      });
      this.caps = view.caps;
      if (this.selected) this.mark(this.selected);
      return this.svg;
    }
    const [kx, ky, kw, kh] = view.keyboard;
    const pad = 6;
    const svg = el('svg', {
      viewBox: `${kx - pad} ${ky - pad} ${kw + 2 * pad} ${kh + 2 * pad}`,
      class: 'keyboard', role: 'group',
      'aria-label': `The keyboard at the ${view.levelTitle}`,
    });
    el('path', { d: roundedBox(view.keyboard, 8), class: 'case' }, svg);
    for (const b of view.blocks) {
      el('path', { d: roundedBox([b[0] - 3, b[1] - 3, b[2] + 6, b[3] + 6], 4), class: 'plate' }, svg);
    }
    for (const t of view.labels) addText(svg, t);
    this.caps = view.caps;
    this.groups.clear();
    for (const cap of view.caps) svg.appendChild(this.capGroup(cap, view.fills));
    this.container.replaceChildren(svg);
    this.svg = svg;
    this.frame = frame;
    this.shown = view.caps.map((c) => JSON.stringify(c));
    if (this.selected) this.mark(this.selected);
    return svg;
  }

  capGroup(cap, fills) {
    const g = el('g', {
      class: `cap fill-${cap.fill}`, tabindex: '0', role: 'button',
      id: `cap-${cap.first}`, 'aria-label': capName(cap),
      'data-members': cap.members.join(' '),
    });
    el('path', { d: roundedPath(cap.outline, 2.5), fill: fills[cap.fill], class: 'edge' }, g);
    for (const t of cap.texts) addText(g, t).setAttribute('aria-hidden', 'true');
    g.addEventListener('click', () => this.activate(cap));
    g.addEventListener('keydown', (e) => this.key(e, cap));
    this.groups.set(cap.first, g);
    return g;
  }

  // The key cap a location belongs to.
  capOf(location) {
    return this.caps.find((c) => c.members.includes(location)) || null;
  }

  focus(location) {
    const cap = this.capOf(location);
    if (cap) this.groups.get(cap.first).focus();
  }

  activate(cap) {
    this.mark(cap.first);
    this.groups.get(cap.first).focus();
    this.onActivate(cap);
  }

  mark(first) {
    for (const g of this.groups.values()) g.classList.remove('selected');
    this.selected = first;
    const g = this.groups.get(first);
    if (g) g.classList.add('selected');
  }

  key(e, cap) {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      this.activate(cap);
      return;
    }
    const dir = ARROWS[e.key];
    if (!dir) return;
    e.preventDefault();
    const next = neighbour(this.caps, cap, dir);
    if (next) this.groups.get(next.first).focus();
  }
}
