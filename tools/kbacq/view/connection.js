// The page's one WebSocket to kbacq view: JSON texts both ways, snapshots in (frames come over
// HTTP, picture.js).
// A socket that drops while kbacq still runs is opened again, after a back-off; once kbacq's
// server is gone the page says that it has ended.
import { stats, token } from './page.js?token={{token}}';

// The first retry comes soon, as most drops are brief; later ones further apart, so that a page
// left open does not knock all the time, and spread a little, so that tabs do not knock at once.
const kFirstRetryMs = 500;
const kLongestRetryMs = 8000;
const kRetryJitter = 0.1;
// A handshake the server does not answer in this time (kbacq held up) is tried again.
const kOpenTimeMs = 5000;
// How long the question "does the server still answer?" waits for an answer.
const kProbeTimeMs = 2000;

const connection = { socket: null, nextId: 1, handlers: null, attempt: 0, retry: 0, ended: false };
// What tests read: "connecting", "open", "reconnecting", "ended"; the retries so far; the opens.
stats.connection = { state: 'connecting', attempt: 0, opens: 0 };

// An id for a message whose answer the page waits for.
export function newId() {
  return connection.nextId++;
}

export function send(message) {
  const { socket } = connection;
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

// handlers: onText(message), onBinary(buffer), onOpen(), onRetry(attempt, delayMs), onEnded().
export function connect(handlers) {
  connection.handlers = handlers;
  open();
}

function open() {
  const socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
  connection.socket = socket;
  socket.binaryType = 'arraybuffer';
  let opened = false;
  const giveUp = setTimeout(() => socket.close(), kOpenTimeMs);
  socket.addEventListener('open', () => {
    opened = true;
    clearTimeout(giveUp);
    connection.attempt = 0;
    Object.assign(stats.connection, { state: 'open', attempt: 0, opens: stats.connection.opens + 1 });
    connection.handlers.onOpen();
  });
  socket.addEventListener('message', (event) => {
    if (typeof event.data === 'string') connection.handlers.onText(JSON.parse(event.data));
    else connection.handlers.onBinary(event.data);
  });
  socket.addEventListener('close', () => {
    clearTimeout(giveUp);
    // A socket the page has already let go of says nothing more.
    if (connection.socket !== socket) return;
    connection.socket = null;
    lost(opened);
  });
}

// A socket that was open is tried again at once; one that never opened asks whether anything
// still serves the page: a refused connection means that kbacq has ended, as nothing else can
// serve its token, while one that is merely slow (kbacq held up, the link down) is tried again.
async function lost(wasOpen) {
  if (connection.ended) return;
  if (!wasOpen && await serverGone()) {
    end();
    return;
  }
  connection.attempt++;
  const base = Math.min(kLongestRetryMs, kFirstRetryMs * 2 ** (connection.attempt - 1));
  const delay = Math.round(base * (1 + kRetryJitter * (2 * Math.random() - 1)));
  Object.assign(stats.connection, { state: 'reconnecting', attempt: connection.attempt });
  connection.handlers.onRetry(connection.attempt, delay);
  clearTimeout(connection.retry);
  connection.retry = setTimeout(open, delay);
}

async function serverGone() {
  // A browser that knows itself offline cannot tell.
  if (!navigator.onLine) return false;
  try {
    await fetch('/favicon.ico', { cache: 'no-store', signal: AbortSignal.timeout(kProbeTimeMs) });
    return false;
  } catch (error) {
    return error.name !== 'TimeoutError' && error.name !== 'AbortError';
  }
}

function end() {
  connection.ended = true;
  Object.assign(stats.connection, { state: 'ended' });
  connection.handlers.onEnded();
}

// For tests: the socket drops as a broken link drops it, without a word to the server.
stats.dropConnection = () => {
  const { socket } = connection;
  if (!socket) return;
  connection.socket = null;
  socket.close();
  lost(true);
};
