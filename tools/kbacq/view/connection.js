// The page's one WebSocket to kbacq view: JSON texts both ways, binary frames and snapshots in.
import { token } from './page.js?token={{token}}';

const connection = { socket: null, nextId: 1 };

// An id for a message whose answer the page waits for.
export function newId() {
  return connection.nextId++;
}

export function send(message) {
  const { socket } = connection;
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

export function connect({ onText, onBinary, onClose }) {
  const socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
  connection.socket = socket;
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('open', () => send({ kind: 'next' }));
  socket.addEventListener('message', (event) => {
    if (typeof event.data === 'string') onText(JSON.parse(event.data));
    else onBinary(event.data);
  });
  socket.addEventListener('close', onClose);
}
