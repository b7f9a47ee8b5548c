// The Record button: starts and stops kbacq's recording into the folder kbacq view was given
// (the page never names one), and shows its figures live and its result at the end.
import { newId, send } from './connection.js?token={{token}}';
import { $, answerWatchers, stats } from './page.js?token={{token}}';

const recording = { state: 'idle', available: false, pendingId: 0 };
// What tests read: the newest "recording" message, and each result the page was told.
stats.recording = null;
stats.recordings = [];

const number = (value, digits = 1) => (typeof value === 'number' ? value.toFixed(digits) : '—');

function showButton() {
  const button = $('record');
  const running = recording.state === 'recording' || recording.state === 'finishing';
  button.textContent = running ? 'Stop' : 'Record';
  button.setAttribute('aria-pressed', String(running));
  button.disabled = !recording.available || recording.pendingId !== 0 || recording.state === 'finishing';
}

$('record').addEventListener('click', () => {
  const id = newId();
  recording.pendingId = id;
  const action = recording.state === 'recording' ? 'stop' : 'start';
  // A refusal comes with its words; a "recording" with this id is the answer otherwise.
  answerWatchers.set(id, (message) => {
    recording.pendingId = 0;
    $('record-state').textContent = message.text || message.words || '';
    $('record-state').className = 'record-state bad';
    showButton();
  });
  showButton();
  send({ kind: 'record', id, action });
});

// A start or stop sent over a socket that dropped has no answer coming: the greeting of the new
// socket tells the state.
export function onRecordingSocketOpen() {
  if (recording.pendingId === 0) return;
  answerWatchers.delete(recording.pendingId);
  recording.pendingId = 0;
}

export function onRecording(message) {
  stats.recording = message;
  if (message.id !== undefined && message.id === recording.pendingId) {
    answerWatchers.delete(message.id);
    recording.pendingId = 0;
  }
  recording.available = Boolean(message.available);
  recording.state = message.state;
  const state = $('record-state');
  const figures = message.figures;
  if (!recording.available) {
    state.textContent = `cannot record: ${message.reason}`;
    state.className = 'record-state note';
    $('record').title = message.reason;
  } else if (message.state === 'recording' || message.state === 'finishing') {
    const seconds = figures ? ` · ${number(figures.seconds)} s` : '';
    state.textContent = message.state === 'recording'
      ? `recording into ${message.folder}${seconds}`
      : `writing the last frames of ${message.folder}…`;
    state.className = 'record-state recording';
    $('record').title = 'stop the recording; the frames in the buffers are still written';
  } else if (recording.pendingId === 0 && !state.classList.contains('bad')) {
    state.textContent = '';
    state.className = 'record-state';
    $('record').title = 'record every frame into a new folder of the directory kbacq view was given';
  }
  $('record-figures').hidden = !figures;
  if (figures) {
    $('record-written').textContent = String(figures.written);
    $('record-dropped').textContent = String(figures.dropped);
    $('record-dropped').classList.toggle('bad', figures.dropped > 0);
    $('record-rate').textContent = `${number(figures.framesPerSecond)} fps · ${number(figures.megabytesPerSecond)} MB/s`;
    $('record-free').textContent = typeof figures.freeGigabytes === 'number' ? `${number(figures.freeGigabytes)} GB` : 'unknown';
  }
  const last = message.last;
  const result = $('record-result');
  result.hidden = !last || Boolean(figures);
  if (last) {
    if (!stats.recordings.some((r) => r.folder === last.folder)) stats.recordings.push(last);
    result.textContent = `${last.folder}: ${last.words}`;
    result.className = `record-result ${!last.ok ? 'bad' : last.dropped > 0 ? 'warn' : 'good'}`;
  }
  showButton();
}
