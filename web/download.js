// The download into keyboards: the ports the machine has (and any device
// typed in), the progress per port as the server reports it, the outcome
// per port in the tool's words. The server runs the transfer and keeps the
// last outcome, so a page opened again shows it.
import { getJson, postJson } from './api.js';

const $ = (id) => document.getElementById(id);

function element(tag, text = '', className = '') {
  const e = document.createElement(tag);
  if (text) e.textContent = text;
  if (className) e.className = className;
  return e;
}

function usbText(u) {
  const name = [u.manufacturer, u.product].filter(Boolean).join(' ');
  let s = `USB ${u.vendor_id || '?'}:${u.product_id || '?'}${name ? ` ${name}` : ''}`;
  if (u.serial) s += `, serial ${u.serial}`;
  return s;
}

// One choice per port: what it is called on this machine, and the name
// the download takes for it (the stable by-id name where there is one).
function choices(ports) {
  const out = [];
  for (const p of ports.serial) {
    const what = [p.com ? `COM${p.com}` : '', p.usb ? usbText(p.usb) : '',
      p.driver ? `driver ${p.driver}` : '',
      p.access ? '' : `no permission${p.access_advice ? ` (${p.access_advice})` : ''}`].filter(Boolean);
    out.push({
      value: p.by_id.length ? p.by_id[0] : p.device,
      title: p.device,
      details: [...p.by_id, ...what],
    });
  }
  for (const p of ports.connector) {
    const what = [p.description, p.driver ? `driver ${p.driver}` : 'no driver', p.raw_device,
      p.access ? '' : 'taking it needs root'].filter(Boolean);
    out.push({
      value: p.kbd ? 'connector' : `connector:${p.port}`,
      title: `Keyboard connector ${p.port}`,
      details: what,
    });
  }
  return out;
}

async function listPorts() {
  const box = $('transfer-ports');
  const legend = box.querySelector('legend');
  box.replaceChildren(legend);
  let ports;
  try {
    ports = await getJson('/api/ports');
  } catch (e) {
    box.appendChild(element('p', `Cannot list the ports: ${e.message}`, 'help'));
    return;
  }
  const list = choices(ports);
  if (!list.length) {
    box.appendChild(element('p', 'No serial ports and no keyboard connector ports found.', 'help'));
  }
  for (const c of list) {
    const label = element('label', '', 'port-choice');
    const box1 = element('input');
    box1.type = 'checkbox';
    box1.name = 'port';
    box1.value = c.value;
    label.append(box1, ` ${c.title}`);
    if (c.details.length) label.appendChild(element('small', ` ${c.details.join(', ')}`));
    box.appendChild(label);
  }
}

function picked() {
  const ports = [...document.querySelectorAll('#transfer-ports input[name=port]:checked')]
    .map((i) => i.value);
  for (const word of $('transfer-other').value.split(/\s+/)) {
    if (word) ports.push(word);
  }
  return ports;
}

// As the tool's progress line ends: "212/658 sending (try 2)".
function progressText(p, total) {
  const retry = p.attempt > 1 && p.outcome === null ? ` (try ${p.attempt})` : '';
  return `${p.records}/${total} ${p.state}${retry}`;
}

function outcomeClass(o) {
  if (!o) return '';
  if (o.status === 'ok') return o.warnings.length ? 'outcome-warned' : 'outcome-ok';
  return 'outcome-failed';
}

// What the panel said when the download started, until it ends.
let startSaid = '';
// The newest state shown: the answer to a request can arrive after an
// event that is newer than it, and must not bring back what was before.
let shownSeq = -1;

function show(state) {
  if (state.seq < shownSeq) return;
  shownSeq = state.seq;
  const running = state.running;
  if (!running && startSaid && $('transfer-message').textContent === startSaid) message('');
  $('transfer-start').disabled = running;
  $('transfer-cancel').disabled = !running || state.cancelled;
  const body = $('transfer-table').querySelector('tbody');
  body.replaceChildren();
  for (const p of state.ports) {
    const row = element('tr');
    row.dataset.device = p.device;
    row.dataset.state = p.state;
    row.dataset.records = String(p.records);
    const device = element('th', p.device);
    device.scope = 'row';
    const bar = element('progress');
    bar.max = state.records;
    bar.value = p.records;
    bar.setAttribute('aria-label', `${p.device}: records sent`);
    const progress = element('td');
    progress.append(bar, ` ${progressText(p, state.records)}`);
    const outcome = element('td', p.outcome ? p.outcome.text : '', outcomeClass(p.outcome));
    if (p.outcome) row.dataset.outcome = p.outcome.status;
    row.append(device, progress, outcome);
    body.appendChild(row);
  }
  $('transfer-table').hidden = state.ports.length === 0;
  const notes = [];
  if (state.ports.length && state.unsaved) {
    notes.push(`Sent the image on screen with its changes not saved: ${state.file} on disk ` +
      'is not what the keyboards got.');
  }
  if (running && state.cancelled) notes.push('Cancelling.');
  $('transfer-note').textContent = notes.join(' ');
  $('transfer-summary').textContent = running ? '' : state.summary || '';
}

function message(text) {
  $('transfer-message').textContent = text;
}

export function startDownloads(isModified) {
  listPorts();
  $('transfer-look').addEventListener('click', () => listPorts());
  $('transfer-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const ports = picked();
    if (!ports.length) {
      message('Pick a port or name a device.');
      return;
    }
    startSaid = isModified() ? 'Sending the image on screen, with its changes not saved.'
      : 'Sending.';
    message(startSaid);
    try {
      show(await postJson('/api/download/start', {
        ports,
        retries: Number($('transfer-retries').value),
        force: $('transfer-force').checked,
      }));
    } catch (err) {
      message(err.message);
    }
  });
  $('transfer-cancel').addEventListener('click', async () => {
    try {
      show(await postJson('/api/download/cancel', {}));
      message('Cancelled.');
    } catch (err) {
      message(err.message);
    }
  });
  const events = new EventSource('/api/download/events');
  events.addEventListener('download', (e) => show(JSON.parse(e.data)));
}
