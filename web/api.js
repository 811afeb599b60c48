// Requests to setup161-tool serve. Every request carries the page's cookie
// (same origin); a request that changes something sends JSON, and the
// browser adds the Origin the server checks.

export class ApiError extends Error {
  constructor(status, text) {
    super(text || `status ${status}`);
    this.status = status;
  }
}

async function checked(response) {
  if (!response.ok) throw new ApiError(response.status, (await response.text()).trim());
  return response;
}

export async function getJson(path) {
  return (await checked(await fetch(path, { cache: 'no-store' }))).json();
}

export async function getText(path) {
  return (await checked(await fetch(path, { cache: 'no-store' }))).text();
}

export async function postJson(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return (await checked(response)).json();
}

// Calls onVersion(version) for the file's version now and after every
// change on disk; onLost() when the connection drops (the browser retries).
export function watchFile(onVersion, onLost) {
  const events = new EventSource('/api/events');
  events.addEventListener('version', (e) => onVersion(Number(e.data)));
  events.addEventListener('error', () => onLost());
  return events;
}
