// The camera's controls: its parameters from the interface's metadata, the trigger, and the
// state the tool reports.
import { newId, send } from './connection.js?token={{token}}';
import { $, answerWatchers, element, showMessage, stats } from './page.js?token={{token}}';

const controls = new Map(); // name -> {row, set(value), status}

// The control of a parameter; undefined when the interface has none of that name.
export function controlOf(name) {
  return controls.get(name);
}

const stateWords = {
  grabbing: 'live',
  'waiting-trigger': 'waiting for a software trigger',
  'waiting-hardware': 'waiting for hardware trigger',
  paused: 'paused (camera_pause)',
  failing: 'failing',
  'not-answering': 'not answering',
  ended: 'ended',
};

export function setState(state, words) {
  const element = $('state');
  // Said again four times a second: only a change is written.
  if (element.className !== `state ${state}`) element.className = `state ${state}`;
  if (element.textContent !== words) element.textContent = words;
}

export function onHello(message) {
  stats.sampleBits = Number(message.sampleBits) || 0;
  $('device').textContent = `${message.device} · ${message.interface}`;
  document.title = `kbacq view · ${message.device}`;
}

export function onStatus(message) {
  stats.status = message;
  const now = performance.now();
  if (message.frames !== live.cameraFrames) {
    live.cameraFrames = message.frames;
    live.cameraFramesAt = now;
  }
  $('timeouts').textContent = String(message.timeouts);
  const mode = { continuous: 0, software: 1, hardware: 2 }[message.mode];
  const trigger = controls.get('trigger_mode');
  if (trigger && mode !== undefined && !trigger.pendingId) trigger.show(mode);
  $('software-trigger').disabled = message.mode !== 'software';
  $('trigger-state').textContent = message.state === 'waiting-hardware' ? 'waiting for hardware trigger…' : '';
  showLiveness();
}

// ---- Liveness --------------------------------------------------------------------------------
//
// The header says "live" only while frames come. When none has come for longer than the grab
// time-out or a second, whichever is larger, it says for how long and why, as far as the page
// can tell, and the rates show what they are.

const kLivenessTickMs = 250;
// The tool sends its status twice a second, and after each grab that ends, so a silence past
// the grab time-out and this margin is the connection's.
const kSilenceMarginMs = 1000;
const kMinFrameGapMs = 1000;

const live = {
  connection: 'connecting', // "open", "reconnecting", "ended"
  attempt: 0,
  retryAt: 0,
  openedAt: performance.now(),
  painted: 0,
  paintedAt: performance.now(),
  messageAt: performance.now(),
  cameraFrames: undefined,
  cameraFramesAt: performance.now(),
};

// Any message from the tool: the connection carries.
export function noteMessage() {
  live.messageAt = performance.now();
}

// The grab time-out the camera holds in ms; Infinity when it waits without limit.
function grabTimeoutMs() {
  const entry = controls.get('grab_timeout');
  const value = entry ? Number(entry.value) : NaN;
  if (!Number.isFinite(value)) return 0;
  return value < 0 ? Infinity : value;
}

// Tenths cut, not rounded: "1.0 s" is said once a full second has passed.
function seconds(ms) {
  return `${(Math.floor(ms / 100) / 10).toFixed(1)} s`;
}

// Why no frame comes, as far as the page can tell.
function staleReason(now, timeout) {
  const status = stats.status;
  const waitsWithoutLimit = timeout === Infinity && status &&
                            (status.state === 'waiting-hardware' || status.state === 'grabbing');
  // A grab that waits without limit holds the tool's status back too.
  if (!waitsWithoutLimit && now - live.messageAt > Math.max(timeout, kMinFrameGapMs) + kSilenceMarginMs)
    return { state: 'stalled', words: 'the connection is stalled: nothing comes from kbacq' };
  if (!status) return { state: 'stalled', words: 'kbacq has said nothing yet' };
  switch (status.state) {
    case 'paused': return { state: 'paused', words: 'the camera is paused (camera_pause)' };
    case 'waiting-trigger': return { state: 'waiting-trigger', words: 'waiting for a software trigger' };
    case 'waiting-hardware': return { state: 'waiting-hardware', words: 'waiting for hardware trigger' };
    case 'failing': return { state: 'failing', words: `the camera is failing${status.error ? `: ${status.error}` : ''}` };
    case 'not-answering': return { state: 'not-answering', words: 'the camera is not answering' };
    default: break;
  }
  if (now - live.cameraFramesAt <= Math.max(timeout, kMinFrameGapMs))
    return { state: 'stalled', words: 'the camera grabs, but its frames do not reach the page' };
  const timeouts = status.timeouts ? ` (${status.timeouts} time-outs)` : '';
  return { state: 'stalled', words: `the camera delivers none${timeouts}` };
}

function stateWordsOf(status) {
  const words = stateWords[status.state] || status.state;
  const withError = status.error ? `${words}: ${status.error}` : words;
  return status.note ? `${withError} · ${status.note}` : withError;
}

function showRates(cameraText, stale) {
  $('camera-fps').textContent = cameraText;
  // While frames come, the picture's own count gives the display's rate; without any, it is 0.
  if (stale) {
    stats.displayFps = 0;
    $('display-fps').textContent = '0.0 fps';
  }
}

export function showLiveness() {
  const now = performance.now();
  if (stats.painted !== live.painted) {
    live.painted = stats.painted;
    live.paintedAt = now;
  }
  if (live.connection === 'ended') {
    setState('closed', 'kbacq has ended: start kbacq view again for a live picture');
    showRates('—', true);
    return;
  }
  if (live.connection === 'reconnecting') {
    const wait = Math.max(0, live.retryAt - now);
    setState('reconnecting', `connection lost: reconnecting (attempt ${live.attempt}) ${wait > 0 ? `in ${seconds(wait)} ` : ''}…`);
    showRates('—', true);
    return;
  }
  if (live.connection === 'connecting') {
    setState('connecting', 'connecting…');
    return;
  }
  const timeout = grabTimeoutMs();
  const since = now - Math.max(live.paintedAt, live.openedAt);
  const stale = since > Math.max(timeout === Infinity ? 0 : timeout, kMinFrameGapMs);
  const status = stats.status;
  if (!stale) {
    if (status) {
      setState(status.state, stateWordsOf(status));
      $('camera-fps').textContent = `${status.cameraFps.toFixed(1)} fps`;
    }
    return;
  }
  const reason = staleReason(now, timeout);
  const sincePaint = stats.painted > 0 ? `no frame for ${seconds(now - live.paintedAt)}` : 'no frame yet';
  setState(`${reason.state} stale`, `${sincePaint}: ${reason.words}`);
  // A camera whose count stands still grabs nothing, whatever its last figure; over a stalled
  // connection its rate is not known.
  const cameraStill = now - live.cameraFramesAt > kMinFrameGapMs;
  const cameraText = reason.state === 'stalled' && now - live.messageAt > kMinFrameGapMs ? '—'
                     : cameraStill ? '0.0 fps' : `${status.cameraFps.toFixed(1)} fps`;
  showRates(cameraText, true);
}
setInterval(showLiveness, kLivenessTickMs);

// The socket: open, being tried again, or gone for good with kbacq.
export function onConnectionOpen() {
  const now = performance.now();
  live.connection = 'open';
  live.openedAt = now;
  live.messageAt = now;
  setControlsEnabled(true);
  showLiveness();
}

export function onConnectionRetry(attempt, delayMs) {
  live.connection = 'reconnecting';
  live.attempt = attempt;
  live.retryAt = performance.now() + delayMs;
  setControlsEnabled(false);
  if (!$('device').textContent.endsWith('(disconnected)')) $('device').textContent += ' (disconnected)';
  showLiveness();
}

export function onConnectionEnded() {
  live.connection = 'ended';
  setControlsEnabled(false);
  if (!$('device').textContent.endsWith('(disconnected)')) $('device').textContent += ' (disconnected)';
  showLiveness();
}

// Without a connection nothing a control does reaches kbacq: every control says so by being
// disabled, and gets back the state it had once the page is connected again.
const ownDisabled = new WeakMap();

function setControlsEnabled(enabled) {
  for (const control of document.querySelectorAll('button, input, select, textarea')) {
    if (!enabled) {
      if (!ownDisabled.has(control)) ownDisabled.set(control, control.disabled);
      control.disabled = true;
    } else if (ownDisabled.has(control)) {
      control.disabled = ownDisabled.get(control);
      ownDisabled.delete(control);
    }
  }
}

// The answer a watcher waits for goes to it alone.
function watched(message) {
  const watcher = answerWatchers.get(message.id);
  if (!watcher) return false;
  answerWatchers.delete(message.id);
  watcher(message);
  return true;
}

export function onRefused(message) {
  if (watched(message)) return;
  showMessage(message.text);
  const pending = [...controls.values()].find((c) => c.pendingId === message.id);
  if (pending) {
    pending.pendingId = 0;
    pending.queued = undefined;
    pending.showOutcome('refused', message.text);
    pending.show(pending.value, true);
  }
}

// ---- Parameters ----------------------------------------------------------------------------

function formatValue(value) {
  if (value === null || value === undefined) return '—';
  return String(value);
}

const otherGroup = 'other';

function groupTitle(name) {
  return name.charAt(0).toUpperCase() + name.slice(1);
}

// The parameters in the camera model's groups, in the model's order, each group in the
// interface's order; what the model does not place comes last, under "Other". trigger_mode
// lives in the trigger pane, beside the software trigger it enables.
export function buildParams(list) {
  const container = $('params');
  container.textContent = '';
  $('trigger-mode-place').textContent = '';
  controls.clear();
  const groups = new Map(); // name -> {rank, params}
  for (const param of list) {
    const name = param.group || otherGroup;
    const rank = param.group ? param.groupRank : Infinity;
    if (!groups.has(name)) groups.set(name, { rank, params: [] });
    groups.get(name).params.push(param);
  }
  const ordered = [...groups.entries()].sort((a, b) => a[1].rank - b[1].rank);
  for (const [name, { params }] of ordered) {
    const heading = element('h3', { id: `group-${name}` }, groupTitle(name));
    const group = element('div', { class: 'group', role: 'group', 'aria-labelledby': `group-${name}`, 'data-group': name });
    group.append(heading);
    for (const param of params) {
      const row = buildParam(param);
      if (param.name === 'trigger_mode') $('trigger-mode-place').append(row);
      else group.append(row);
    }
    if (group.querySelector('.param')) container.append(group);
  }
  filterParams();
}

// The number of a numbered mode, the text of a word, the number of a number.
function sameValue(a, b) {
  if (typeof a === 'number' || typeof b === 'number') return Number(a) === Number(b);
  return String(a) === String(b);
}

function buildParam(param) {
  const id = `param-${param.name}`;
  const row = element('div', { class: 'param', 'data-name': param.name });
  const label = element(param.access === 'r' || param.access === 'w' ? 'div' : 'label',
                        { class: 'name', title: param.description || param.name });
  if (label.tagName === 'LABEL') label.setAttribute('for', id);
  label.append(param.name);
  if (param.unit) label.append(' ', element('span', { class: 'unit' }, param.unit));
  const control = element('div', { class: 'control' });
  const status = element('div', { class: 'status', 'aria-live': 'polite' });
  row.append(label, control, status);
  if (param.note) row.append(element('div', { class: 'param-note' }, param.note));
  const entry = { row, param, value: param.value, pendingId: 0, queued: undefined, sent: undefined };
  // The last result beside the control: a mark when taken, the words when not.
  entry.showOutcome = (outcome, words) => {
    row.classList.remove('taken', 'refused', 'not-taken');
    if (outcome) row.classList.add(outcome);
    status.textContent = outcome === 'taken' ? '✓' : (words || '');
    status.title = outcome === 'taken' ? 'taken' : '';
  };
  entry.showStatus = (text) => entry.showOutcome(text ? 'refused' : '', text);
  controls.set(param.name, entry);
  // What a person reads as the name of each control: the parameter's, with its unit.
  const spoken = param.unit ? `${param.name} (${param.unit})` : param.name;

  if (param.access === 'w') {
    const button = element('button', { id, 'data-action': param.name }, param.name.replace(/_/g, ' '));
    button.addEventListener('click', () => {
      entry.pendingId = newId();
      send({ kind: 'action', id: entry.pendingId, name: param.name });
    });
    control.append(button);
    entry.show = () => {};
  } else if (param.access === 'r') {
    const live = element('span', { class: 'live', id }, formatValue(param.value));
    control.append(live);
    entry.show = (value) => { live.textContent = formatValue(value); };
  } else if (param.modes && param.type === 'integer') {
    // A numbered mode: its names, the number sent.
    const select = element('select', { id, 'data-param': param.name });
    if (param.name === 'trigger_mode') select.id = 'trigger-mode';
    for (const mode of param.modes) select.append(element('option', { value: String(mode.number) }, mode.name));
    if (select.id !== id) label.setAttribute('for', select.id);
    const show = (value) => {
      // A number the model has no name for is still shown as the camera holds it.
      if (value !== null && value !== undefined && ![...select.options].some((o) => o.value === String(value)))
        select.append(element('option', { value: String(value) }, String(value)));
      select.value = String(value);
    };
    show(param.value);
    select.addEventListener('change', () => change(entry, Number(select.value)));
    control.append(select);
    entry.show = show;
    entry.input = select;
  } else if (param.values && param.type === 'string') {
    const select = element('select', { id, 'data-param': param.name });
    for (const word of param.values) select.append(element('option', { value: String(word) }, String(word)));
    select.value = String(param.value);
    select.addEventListener('change', () => change(entry, select.value));
    control.append(select);
    entry.show = (value) => { select.value = String(value); };
    entry.input = select;
  } else if (param.range && (param.type === 'integer' || param.type === 'real')) {
    const { min, max, step } = param.range;
    const slider = element('input', { type: 'range', id, min: String(min), max: String(max), step: String(step), 'data-param': param.name });
    // The field shows the camera's value exactly, on the slider's grid or not; the camera
    // judges what is typed.
    const number = element('input', { type: 'number', min: String(min), max: String(max), step: 'any', 'data-param-number': param.name,
                                       'aria-label': `${spoken} value` });
    const showSlider = (value) => {
      slider.value = String(value);
      slider.setAttribute('aria-valuetext', formatValue(value));
    };
    showSlider(param.value);
    number.value = formatValue(param.value);
    // A slider sends while it moves; the next value waits for the camera's answer to the last.
    slider.addEventListener('input', () => { number.value = slider.value; change(entry, Number(slider.value)); });
    sendOnEnter(entry, number, () => (number.value === '' ? '' : Number(number.value)));
    control.append(slider, number);
    entry.show = (value, answer = false) => {
      // The field says what the camera holds; the slider being moved stays where the hand has
      // it, off the camera's steps maybe, so that the next step goes on from there. It says
      // the camera's value to a screen reader, and goes to it once left.
      if (document.activeElement !== slider) showSlider(value);
      else slider.setAttribute('aria-valuetext', formatValue(value));
      if (answer || document.activeElement !== number) number.value = formatValue(value);
    };
    slider.addEventListener('blur', () => { if (!entry.pendingId) showSlider(entry.value); });
    entry.input = number;
  } else {
    const input = element('input', { type: param.type === 'string' ? 'text' : 'number', id, 'data-param-number': param.name });
    if (input.type === 'number') input.step = 'any';
    input.value = formatValue(param.value);
    sendOnEnter(entry, input, () => (param.type === 'string' || input.value === '' ? input.value : Number(input.value)));
    control.append(input);
    entry.show = (value, answer = false) => { if (answer || document.activeElement !== input) input.value = formatValue(value); };
    entry.input = input;
  }
  return row;
}

// A field sends what it holds when it changes, and again on Enter though nothing changed: the
// same value may be sent twice. Enter that also ends a change sends once.
function sendOnEnter(entry, input, read) {
  let enterPending = false;
  input.addEventListener('change', () => {
    enterPending = false;
    change(entry, read());
  });
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    enterPending = true;
    // The change that Enter may end comes after this key's own event.
    setTimeout(() => {
      if (!enterPending) return;
      enterPending = false;
      change(entry, read());
    }, 0);
  });
}

function change(entry, value) {
  if (entry.pendingId) {
    entry.queued = value;
    return;
  }
  entry.pendingId = newId();
  entry.sent = value;
  send({ kind: 'set', id: entry.pendingId, name: entry.param.name, value });
}

export function showValue(name, value) {
  const entry = controls.get(name);
  if (!entry) return;
  entry.value = value;
  if (!entry.pendingId) entry.show(value);
}

// Taken, refused or not taken, as the tool says; from an older tool, by the status and by
// comparing what the camera holds with what was sent.
function outcomeOf(message, sent) {
  if (message.outcome) return message.outcome;
  if (message.status !== 1) return 'refused';
  if (message.value === null || message.value === undefined || sent === undefined) return 'taken';
  return sameValue(message.value, sent) ? 'taken' : 'not-taken';
}

// The words of an outcome; for a tool that gives none, a real written as kbacq writes it (1.0).
function outcomeWords(outcome, message, param) {
  if (outcome !== 'not-taken' || message.outcome) return message.words;
  const held = param.type === 'real' && Number.isInteger(message.value) ? message.value.toFixed(1) : formatValue(message.value);
  return `not taken: the camera holds ${held}`;
}

export function onResult(message) {
  stats.results.push(message);
  if (stats.results.length > 100) stats.results.shift();
  if (watched(message)) return;
  const entry = [...controls.values()].find((c) => c.pendingId === message.id);
  if (!entry) {
    if (message.status !== 1) showMessage(`${message.name}: ${message.words}`);
    return;
  }
  entry.pendingId = 0;
  if (message.value !== null && message.value !== undefined) entry.value = message.value;
  const outcome = outcomeOf(message, entry.sent);
  entry.showOutcome(outcome, outcomeWords(outcome, message, entry.param));
  // A refusal drops what waited for it; a slider that went on past a value not taken still sends
  // where the hand left it.
  if (outcome === 'refused') entry.queued = undefined;
  // The control shows what the camera holds, focused or not.
  entry.show(entry.value, true);
  if (entry.queued !== undefined) {
    const queued = entry.queued;
    entry.queued = undefined;
    change(entry, queued);
  }
}

function filterParams() {
  const text = $('param-filter').value.trim().toLowerCase();
  for (const { row, param } of controls.values()) row.hidden = text !== '' && !param.name.toLowerCase().includes(text);
  for (const group of $('params').querySelectorAll('.group')) group.hidden = !group.querySelector('.param:not([hidden])');
}
$('param-filter').addEventListener('input', filterParams);

// ---- Trigger ---------------------------------------------------------------------------------

$('software-trigger').addEventListener('click', () => send({ kind: 'trigger', id: newId() }));
