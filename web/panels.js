// The panels beside the keyboard: one key cap's four levels, the settings,
// the files the tool makes, the report and what the fills mean.

function cell(row, text, tag = 'td') {
  const c = document.createElement(tag);
  c.textContent = text;
  row.appendChild(c);
  return c;
}

export function showCap(cap) {
  document.getElementById('cap-hint').hidden = true;
  document.getElementById('cap-details').hidden = false;
  const members = cap.members.length > 1 ? `, locations ${cap.members.join(' ')}` : '';
  document.getElementById('cap-heading').textContent = `Key ${cap.members.join(' ')}`;
  document.getElementById('cap-summary').textContent =
    `A ${cap.type} key cap${members}.` +
    (cap.shortened.length ? ` Shortened on the picture: ${cap.shortened.join(', ')}.` : '');
  const body = document.querySelector('#cap-levels tbody');
  body.replaceChildren();
  for (const l of cap.levels) {
    const row = document.createElement('tr');
    row.dataset.level = l.level;
    cell(row, l.level, 'th').scope = 'row';
    cell(row, l.programmed ? l.text : '');
    cell(row, l.numbers);
    cell(row, l.names.join(' '));
    if (!l.programmed) row.classList.add('empty');
    body.appendChild(row);
  }
}

export function hideCap() {
  document.getElementById('cap-hint').hidden = false;
  document.getElementById('cap-details').hidden = true;
  document.getElementById('cap-heading').textContent = 'Key cap';
}

export function showSettings(groups) {
  const box = document.getElementById('settings-groups');
  box.replaceChildren();
  for (const g of groups) {
    const section = document.createElement('section');
    const h = document.createElement('h3');
    h.textContent = g.heading;
    const dl = document.createElement('dl');
    for (const r of g.rows) {
      const dt = document.createElement('dt');
      dt.textContent = r.label;
      const dd = document.createElement('dd');
      dd.textContent = r.value;
      dl.append(dt, dd);
    }
    section.append(h, dl);
    box.appendChild(section);
  }
}

export function showDownloads(level) {
  const q = `?level=${encodeURIComponent(level)}`;
  const files = [
    [`/download/picture.svg${q}`, 'Picture (SVG)'],
    [`/download/picture.pdf${q}`, 'Picture (PDF)'],
    [`/download/picture.png${q}`, 'Picture (PNG)'],
    [`/download/legends.pdf${q}`, 'Key cap legends to print and cut out (PDF)'],
    ['/download/setup.txt', 'Text form'],
    ['/download/setup.json', 'JSON form'],
  ];
  const list = document.getElementById('downloads');
  list.replaceChildren();
  for (const [href, text] of files) {
    const li = document.createElement('li');
    const a = document.createElement('a');
    a.href = href;
    a.textContent = text;
    li.appendChild(a);
    list.appendChild(li);
  }
}

export function showSwatches(fills, level) {
  const meaning = [
    ['single', 'single key cap'], ['dual', 'dual key cap'], ['quad', 'quad key cap'],
    ...(level === 'all' ? [] : [['other', 'programmed at other levels only']]),
    ['empty', 'nothing programmed'],
  ];
  const list = document.getElementById('swatches');
  list.replaceChildren();
  for (const [fill, text] of meaning) {
    const li = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = `swatch fill-${fill}`;
    swatch.style.backgroundColor = fills[fill];
    li.append(swatch, document.createTextNode(text));
    list.appendChild(li);
  }
}

export function showWarnings(warnings) {
  const list = document.getElementById('warnings');
  list.replaceChildren();
  for (const w of warnings) {
    const li = document.createElement('li');
    li.textContent = w;
    list.appendChild(li);
  }
}

export function showReport(text) {
  document.getElementById('report').textContent = text;
}
