// The camera's controls: its parameters from the interface's metadata, the trigger, and the
// state the tool reports.
import { newId, send } from './connection.js?token={{token}}';
import { $, element, showMessage, stats } from './page.js?token={{token}}';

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
  element.className = `state ${state}`;
  element.textContent = words;
}

export function onHello(message) {
  $('device').textContent = `${message.device} · ${message.interface}`;
  document.title = `kbacq view · ${message.device}`;
}

export function onStatus(message) {
  stats.status = message;
  const words = message.error ? `${stateWords[message.state] || message.state}: ${message.error}` : (stateWords[message.state] || message.state);
  setState(message.state, message.note ? `${words} · ${message.note}` : words);
  $('camera-fps').textContent = `${message.cameraFps.toFixed(1)} fps`;
  $('timeouts').textContent = String(message.timeouts);
  const mode = { continuous: '0', software: '1', hardware: '2' }[message.mode];
  if (document.activeElement !== $('trigger-mode')) $('trigger-mode').value = mode;
  $('software-trigger').disabled = message.mode !== 'software';
  $('trigger-state').textContent = message.state === 'waiting-hardware' ? 'waiting for hardware trigger…' : '';
}

export function onRefused(message) {
  showMessage(message.text);
  const pending = [...controls.values()].find((c) => c.pendingId === message.id);
  if (pending) {
    pending.pendingId = 0;
    pending.showStatus(message.text);
    pending.restore();
  }
}

// ---- Parameters ----------------------------------------------------------------------------

function formatValue(value) {
  if (value === null || value === undefined) return '—';
  return String(value);
}

export function buildParams(list) {
  const container = $('params');
  container.textContent = '';
  controls.clear();
  for (const param of list) container.appendChild(buildParam(param));
  filterParams();
}

function buildParam(param) {
  const row = element('div', { class: 'param', 'data-name': param.name });
  const name = element('div', { class: 'name', title: param.description || param.name }, param.name);
  const control = element('div', { class: 'control' });
  const status = element('div', { class: 'status' });
  row.append(name, control, status);
  const entry = { row, param, value: param.value, pendingId: 0, queued: undefined };
  entry.showStatus = (text) => {
    status.textContent = text;
    row.classList.toggle('refused', text !== '');
  };
  controls.set(param.name, entry);

  if (param.access === 'w') {
    const button = element('button', { 'data-action': param.name }, param.name.replace(/_/g, ' '));
    button.addEventListener('click', () => {
      entry.pendingId = newId();
      send({ kind: 'action', id: entry.pendingId, name: param.name });
    });
    control.append(button);
    entry.show = () => {};
  } else if (param.access === 'r') {
    const live = element('span', { class: 'live' }, formatValue(param.value));
    control.append(live);
    entry.show = (value) => { live.textContent = formatValue(value); };
  } else if (param.values && param.type === 'string') {
    const select = element('select', { 'data-param': param.name });
    for (const word of param.values) select.append(element('option', { value: String(word) }, String(word)));
    select.value = String(param.value);
    select.addEventListener('change', () => change(entry, select.value));
    control.append(select);
    entry.show = (value) => { select.value = String(value); };
    entry.input = select;
  } else if (param.range && (param.type === 'integer' || param.type === 'real')) {
    const { min, max, step } = param.range;
    const slider = element('input', { type: 'range', min: String(min), max: String(max), step: String(step), 'data-param': param.name });
    const number = element('input', { type: 'number', min: String(min), max: String(max), step: String(step), 'data-param-number': param.name });
    slider.value = number.value = String(param.value);
    // A slider sends while it moves; the next value waits for the camera's answer to the last.
    slider.addEventListener('input', () => { number.value = slider.value; change(entry, Number(slider.value)); });
    number.addEventListener('change', () => change(entry, number.value === '' ? '' : Number(number.value)));
    control.append(slider, number);
    entry.show = (value) => {
      if (document.activeElement !== slider) slider.value = String(value);
      if (document.activeElement !== number) number.value = String(value);
    };
    entry.input = number;
  } else {
    const input = element('input', { type: param.type === 'string' ? 'text' : 'number', 'data-param-number': param.name });
    input.value = formatValue(param.value);
    input.addEventListener('change', () => change(entry, param.type === 'string' || input.value === '' ? input.value : Number(input.value)));
    control.append(input);
    entry.show = (value) => { if (document.activeElement !== input) input.value = formatValue(value); };
    entry.input = input;
  }
  entry.restore = () => entry.show(entry.value);
  return row;
}

function change(entry, value) {
  if (entry.pendingId) {
    entry.queued = value;
    return;
  }
  entry.pendingId = newId();
  send({ kind: 'set', id: entry.pendingId, name: entry.param.name, value });
}

export function showValue(name, value) {
  const entry = controls.get(name);
  if (!entry) return;
  entry.value = value;
  if (!entry.pendingId) entry.show(value);
}

export function onResult(message) {
  stats.results.push(message);
  if (stats.results.length > 100) stats.results.shift();
  const entry = [...controls.values()].find((c) => c.pendingId === message.id);
  if (!entry) {
    if (message.status !== 1) showMessage(`${message.name}: ${message.words}`);
    return;
  }
  entry.pendingId = 0;
  if (message.value !== null && message.value !== undefined) entry.value = message.value;
  if (message.status === 1) {
    entry.showStatus('');
  } else {
    // Refused: the words beside the control, and the control back to what the camera holds.
    entry.showStatus(message.words);
    entry.queued = undefined;
  }
  entry.restore();
  if (entry.queued !== undefined) {
    const queued = entry.queued;
    entry.queued = undefined;
    change(entry, queued);
  }
}

function filterParams() {
  const text = $('param-filter').value.trim().toLowerCase();
  for (const { row, param } of controls.values()) row.hidden = text !== '' && !param.name.toLowerCase().includes(text);
}
$('param-filter').addEventListener('input', filterParams);

// ---- Trigger ---------------------------------------------------------------------------------

$('trigger-mode').addEventListener('change', (event) => {
  const entry = controls.get('trigger_mode');
  const value = Number(event.target.value);
  if (entry) change(entry, value);
  else send({ kind: 'set', id: newId(), name: 'trigger_mode', value });
});
$('software-trigger').addEventListener('click', () => send({ kind: 'trigger', id: newId() }));
