// kbacq view's page: the live picture, the camera's parameters from the interface's metadata,
// snapshots and the HALCON code. The messages are those of tools/kbacq/view/Protocol.h.

// ---- The messages, as Protocol.h lists them -----------------------------------------------
const FRAME_MARK = 'KBVF';
const SNAPSHOT_MARK = 'KBVS';
const FRAME_HEADER_BYTES = 64;
const FRAME_FORM_DEFLATED = 1;
const SNAPSHOT_HEADER_BYTES = 16;

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);

// What tests and benchmarks read from the page.
const stats = {
  painted: 0,
  lastFrame: null, // {number, width, height, channels, sampleBytes, bits, grabbedAt}
  displayFps: 0,
  latencies: [], // grab's return to paint, ms, the newest last
  windowLow: 0,
  windowHigh: 255,
  status: null,
  results: [],
  settings: [], // the "settings" and "loaded" answers, the newest last
};
window.kbView = stats;

let socket = null;
let nextId = 1;
let params = [];
const controls = new Map(); // name -> {row, set(value), status}
let code = { hdevelop: '', cpp: '' };
let codeTab = 'hdevelop';

// ---- Connection -------------------------------------------------------------------------

function connect() {
  socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('open', () => send({ kind: 'next' }));
  socket.addEventListener('message', (event) => {
    if (typeof event.data === 'string') onText(JSON.parse(event.data));
    else onBinary(event.data);
  });
  socket.addEventListener('close', () => {
    setState('closed', 'kbacq view has ended');
    $('device').textContent += ' (disconnected)';
  });
}

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

function onText(message) {
  switch (message.kind) {
    case 'hello': onHello(message); break;
    case 'params': buildParams(message.params); break;
    case 'values': for (const [name, value] of Object.entries(message.values)) showValue(name, value); break;
    case 'status': onStatus(message); break;
    case 'result': onResult(message); break;
    case 'code': code = message; showCode(); break;
    case 'refused': onRefused(message); break;
    case 'settings': onSettingsFile(message); break;
    case 'loaded': onLoaded(message); break;
    default: break;
  }
}

function mark(view) {
  return String.fromCharCode(view.getUint8(0), view.getUint8(1), view.getUint8(2), view.getUint8(3));
}

function onBinary(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 4) return;
  const kind = mark(view);
  if (kind === FRAME_MARK && buffer.byteLength >= FRAME_HEADER_BYTES) onFrame(buffer, view);
  else if (kind === SNAPSHOT_MARK && buffer.byteLength >= SNAPSHOT_HEADER_BYTES) onSnapshot(buffer, view);
}

// ---- The picture ------------------------------------------------------------------------

const canvas = $('picture');
const context = canvas.getContext('2d', { alpha: false });
let imageData = null;
let pixels32 = null;
let frame = null; // the frame shown, with its planes
let lut16 = null; // 16-bit value -> 8-bit shade under the window
let lutKey = '';
const histogram = { bins: [new Uint32Array(256), new Uint32Array(256), new Uint32Array(256)] };
let fpsStart = performance.now();
let fpsCount = 0;

// The planes are inflated by workers, one a plane, so that colour takes the time of one plane
// and the page's thread only paints.
const inflaters = [];
const inflating = new Map(); // id -> resolve
let nextInflateId = 1;

function inflater(channel) {
  while (inflaters.length <= channel) {
    const worker = new Worker(`inflate.js?token=${encodeURIComponent(token)}`);
    worker.onmessage = (event) => {
      const resolve = inflating.get(event.data.id);
      inflating.delete(event.data.id);
      if (resolve) resolve(event.data.plane);
    };
    // A worker that fails leaves no frame waiting for it.
    worker.onerror = () => {
      for (const resolve of inflating.values()) resolve(null);
      inflating.clear();
    };
    inflaters.push(worker);
  }
  return inflaters[channel];
}

// A plane of the frame back as it was grabbed; null when it does not inflate to its size.
function inflatePlane(channel, part, bytes, sampleBytes, width) {
  return new Promise((resolve) => {
    const id = nextInflateId++;
    inflating.set(id, (plane) => {
      if (!plane) resolve(null);
      else resolve(sampleBytes === 1 ? new Uint8Array(plane) : new Uint16Array(plane));
    });
    // A copy of the deflated bytes, which are small beside the plane, goes to the worker.
    const deflated = part.slice();
    inflater(channel).postMessage({ id, deflated, bytes, sampleBytes, width }, [deflated.buffer]);
  });
}

// Frames are shown in the order they came, each once its planes are inflated. A frame received
// asks for the next one at once, so that its transfer overlaps this inflation and paint, unless
// another still waits to be shown: then the ask waits for that one. So at most one frame is
// inflated, one waits and one is on its way, and a slow page never queues frames.
let framesShown = Promise.resolve();
let framesUnshown = 0;
let askDeferred = false;

function askForFrame() {
  if (framesUnshown > 1) askDeferred = true;
  else send({ kind: 'next' });
}

function frameDone() {
  framesUnshown--;
  if (askDeferred && framesUnshown <= 1) {
    askDeferred = false;
    send({ kind: 'next' });
  }
}

// The planes of a frame message (Protocol.h) as they were sent; null when it is none.
function frameParts(buffer, view, header) {
  const form = view.getUint32(36, true);
  const samples = header.width * header.height;
  if (form !== FRAME_FORM_DEFLATED || header.channels < 1 || header.channels > 3 ||
      (header.sampleBytes !== 1 && header.sampleBytes !== 2) || samples === 0) return null;
  const parts = [];
  let offset = FRAME_HEADER_BYTES;
  for (let c = 0; c < header.channels; c++) {
    const length = view.getUint32(40 + 4 * c, true);
    if (length > buffer.byteLength - offset) return null;
    parts.push(new Uint8Array(buffer, offset, length));
    offset += length;
  }
  return offset === buffer.byteLength ? parts : null;
}

function onFrame(buffer, view) {
  const header = {
    number: view.getUint32(4, true),
    width: view.getUint32(8, true),
    height: view.getUint32(12, true),
    channels: view.getUint32(16, true),
    sampleBytes: view.getUint32(20, true),
    bits: view.getUint32(24, true),
    grabbedAt: view.getFloat64(28, true),
  };
  const parts = frameParts(buffer, view, header);
  framesUnshown++;
  askForFrame();
  if (!parts) {
    frameDone();
    return;
  }
  const planeBytes = header.width * header.height * header.sampleBytes;
  const planes = Promise.all(parts.map((part, c) => inflatePlane(c, part, planeBytes, header.sampleBytes, header.width)));
  framesShown = framesShown.then(() => planes).then((inflated) => {
    if (inflated.every((plane) => plane !== null)) showFrame(header, inflated);
  }).catch((error) => console.error(error)) // a frame that fails to show leaves the next ones shown
    .finally(frameDone);
}

function showFrame(header, planes) {
  const first = !frame || frame.width !== header.width || frame.height !== header.height ||
                frame.bits !== header.bits || frame.channels !== header.channels;
  frame = { ...header, planes };
  if (first) onNewGeometry();
  const paintStart = performance.now();
  paint();
  stats.paintMs = performance.now() - paintStart;
  const now = performance.timeOrigin + performance.now();
  stats.latencies.push(now - header.grabbedAt);
  if (stats.latencies.length > 600) stats.latencies.shift();
  stats.painted++;
  stats.lastFrame = header;
  $('frame-number').textContent = String(header.number);
  fpsCount++;
  const elapsed = performance.now() - fpsStart;
  if (elapsed >= 1000) {
    stats.displayFps = (fpsCount * 1000) / elapsed;
    $('display-fps').textContent = `${stats.displayFps.toFixed(1)} fps`;
    fpsCount = 0;
    fpsStart = performance.now();
  }
}

function onNewGeometry() {
  canvas.width = frame.width;
  canvas.height = frame.height;
  imageData = context.createImageData(frame.width, frame.height);
  pixels32 = new Uint32Array(imageData.data.buffer);
  const kind = frame.channels === 3 ? 'colour' : 'gray';
  $('frame-size').textContent = `${frame.width}×${frame.height} ${kind} ${frame.bits}-bit`;
  const deep = frame.sampleBytes === 2;
  $('window-level').hidden = !deep;
  if (deep) setWindow(0, (1 << frame.bits) - 1);
  if (!fitted) fit();
}

// The shade of a 16-bit value under the window [low, high]: 0 at or below low, 255 at or above
// high, linear and rounded between. The stored values stay as they are.
function windowShade(value, low, high) {
  if (value <= low) return 0;
  if (value >= high) return 255;
  return Math.floor(((value - low) * 255) / (high - low) + 0.5);
}

function setWindow(low, high) {
  const max = frame ? (1 << frame.bits) - 1 : 65535;
  low = Math.max(0, Math.min(max - 1, Math.round(low)));
  high = Math.max(low + 1, Math.min(max, Math.round(high)));
  stats.windowLow = low;
  stats.windowHigh = high;
  for (const id of ['window-low', 'window-low-number', 'window-high', 'window-high-number']) $(id).max = String(max);
  $('window-low').value = $('window-low-number').value = String(low);
  $('window-high').value = $('window-high-number').value = String(high);
  if (frame) paint();
}

function shadeTable() {
  const key = `${stats.windowLow}:${stats.windowHigh}`;
  if (lut16 && key === lutKey) return lut16;
  lut16 = new Uint8Array(65536);
  for (let v = 0; v < 65536; v++) lut16[v] = windowShade(v, stats.windowLow, stats.windowHigh);
  lutKey = key;
  return lut16;
}

function paint() {
  const n = frame.width * frame.height;
  const out = pixels32;
  const [h0, h1, h2] = histogram.bins;
  h0.fill(0); h1.fill(0); h2.fill(0);
  // Canvas pixels are RGBA bytes: on the little-endian machines browsers run on, one 32-bit
  // word is 0xAABBGGRR.
  if (frame.channels === 3) {
    const [r, g, b] = frame.planes;
    for (let i = 0; i < n; i++) {
      const rv = r[i], gv = g[i], bv = b[i];
      out[i] = 0xff000000 | (bv << 16) | (gv << 8) | rv;
      h0[rv]++; h1[gv]++; h2[bv]++;
    }
  } else if (frame.sampleBytes === 1) {
    const p = frame.planes[0];
    for (let i = 0; i < n; i++) {
      const v = p[i];
      out[i] = 0xff000000 | (v << 16) | (v << 8) | v;
      h0[v]++;
    }
  } else {
    const p = frame.planes[0];
    const lut = shadeTable();
    const shift = Math.max(0, frame.bits - 8);
    for (let i = 0; i < n; i++) {
      const s = p[i];
      const v = lut[s];
      out[i] = 0xff000000 | (v << 16) | (v << 8) | v;
      h0[Math.min(255, s >> shift)]++;
    }
  }
  context.putImageData(imageData, 0, 0);
  drawHistogram();
}

const histogramCanvas = $('histogram');
const histogramContext = histogramCanvas.getContext('2d');

function drawHistogram() {
  const w = histogramCanvas.width, h = histogramCanvas.height;
  histogramContext.fillStyle = '#0b0d0f';
  histogramContext.fillRect(0, 0, w, h);
  const channels = frame.channels === 3 ? 3 : 1;
  const colours = channels === 3 ? ['#ff5a5a', '#5ae05a', '#5a9bff'] : ['#d0d6dc'];
  let peak = 1;
  for (let c = 0; c < channels; c++) for (let i = 0; i < 256; i++) peak = Math.max(peak, histogram.bins[c][i]);
  // A square-root scale keeps small populations visible beside a large one.
  const scale = h / Math.sqrt(peak);
  for (let c = 0; c < channels; c++) {
    const bins = histogram.bins[c];
    if (channels === 1) {
      histogramContext.fillStyle = colours[0];
      for (let i = 0; i < 256; i++) {
        const bar = Math.sqrt(bins[i]) * scale;
        histogramContext.fillRect(i, h - bar, 1, bar);
      }
    } else {
      // Three outlines rather than bars, so that one channel does not hide another.
      histogramContext.strokeStyle = colours[c];
      histogramContext.beginPath();
      for (let i = 0; i < 256; i++) histogramContext.lineTo(i + 0.5, h - Math.sqrt(bins[i]) * scale * 0.95);
      histogramContext.stroke();
    }
  }
  if (frame.sampleBytes === 2) {
    const shift = Math.max(0, frame.bits - 8);
    histogramContext.fillStyle = 'rgba(74,163,255,0.25)';
    const low = stats.windowLow >> shift, high = stats.windowHigh >> shift;
    histogramContext.fillRect(low, 0, Math.max(1, high - low), h);
  }
}

// ---- Zoom, pan and the pixel under the pointer ----------------------------------------------

const viewport = $('viewport');
let zoom = 1;
let panX = 0;
let panY = 0;
let fitted = false;

function applyTransform() {
  canvas.style.transform = `translate(${panX}px, ${panY}px) scale(${zoom})`;
  $('zoom-level').textContent = `${Math.round(zoom * 100)} %`;
}

function zoomAt(factor, x, y) {
  const next = Math.max(1 / 32, Math.min(64, zoom * factor));
  panX = x - ((x - panX) * next) / zoom;
  panY = y - ((y - panY) * next) / zoom;
  zoom = next;
  applyTransform();
}

function fit() {
  if (!frame) return;
  const w = viewport.clientWidth, h = viewport.clientHeight;
  zoom = Math.min(w / frame.width, h / frame.height) || 1;
  panX = (w - frame.width * zoom) / 2;
  panY = (h - frame.height * zoom) / 2;
  fitted = true;
  applyTransform();
}

function oneToOne() {
  zoom = 1;
  panX = 0;
  panY = 0;
  applyTransform();
}

viewport.addEventListener('wheel', (event) => {
  event.preventDefault();
  const box = viewport.getBoundingClientRect();
  zoomAt(event.deltaY < 0 ? 1.25 : 0.8, event.clientX - box.left, event.clientY - box.top);
}, { passive: false });

let drag = null;
viewport.addEventListener('pointerdown', (event) => {
  drag = { x: event.clientX, y: event.clientY, panX, panY };
  viewport.classList.add('panning');
  viewport.setPointerCapture(event.pointerId);
});
viewport.addEventListener('pointerup', () => {
  drag = null;
  viewport.classList.remove('panning');
});
viewport.addEventListener('pointermove', (event) => {
  if (drag) {
    panX = drag.panX + event.clientX - drag.x;
    panY = drag.panY + event.clientY - drag.y;
    applyTransform();
  }
  showPointer(event);
});

function showPointer(event) {
  if (!frame) return;
  const box = canvas.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) * frame.width) / box.width);
  const y = Math.floor(((event.clientY - box.top) * frame.height) / box.height);
  if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) {
    $('pointer').textContent = '—';
    return;
  }
  const i = y * frame.width + x;
  const values = frame.planes.map((plane) => plane[i]);
  const text = frame.channels === 3 ? `R ${values[0]}  G ${values[1]}  B ${values[2]}` : `value ${values[0]}`;
  $('pointer').textContent = `x ${x}  y ${y}  ${text}`;
}

$('zoom-in').addEventListener('click', () => zoomAt(1.25, viewport.clientWidth / 2, viewport.clientHeight / 2));
$('zoom-out').addEventListener('click', () => zoomAt(0.8, viewport.clientWidth / 2, viewport.clientHeight / 2));
$('zoom-fit').addEventListener('click', fit);
$('zoom-one').addEventListener('click', oneToOne);

for (const [range, number, which] of [['window-low', 'window-low-number', 'low'], ['window-high', 'window-high-number', 'high']]) {
  const handler = (event) => {
    const value = Number(event.target.value);
    if (which === 'low') setWindow(value, Math.max(stats.windowHigh, value + 1));
    else setWindow(Math.min(stats.windowLow, value - 1), value);
  };
  $(range).addEventListener('input', handler);
  $(number).addEventListener('change', handler);
}
$('window-full').addEventListener('click', () => frame && setWindow(0, (1 << frame.bits) - 1));
$('window-auto').addEventListener('click', () => {
  if (!frame || frame.sampleBytes !== 2) return;
  let low = 65535, high = 0;
  for (const v of frame.planes[0]) {
    if (v < low) low = v;
    if (v > high) high = v;
  }
  setWindow(low, high);
});

// ---- Status --------------------------------------------------------------------------------

const stateWords = {
  grabbing: 'live',
  'waiting-trigger': 'waiting for a software trigger',
  'waiting-hardware': 'waiting for hardware trigger',
  paused: 'paused (camera_pause)',
  failing: 'failing',
  'not-answering': 'not answering',
  ended: 'ended',
};

function setState(state, words) {
  const element = $('state');
  element.className = `state ${state}`;
  element.textContent = words;
}

function onHello(message) {
  deviceName = message.device;
  $('device').textContent = `${message.device} · ${message.interface}`;
  document.title = `kbacq view · ${message.device}`;
}

function onStatus(message) {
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

function showMessage(text) {
  const element = $('message');
  element.textContent = text;
  element.hidden = false;
  clearTimeout(showMessage.timer);
  showMessage.timer = setTimeout(() => { element.hidden = true; }, 5000);
}

function onRefused(message) {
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

function buildParams(list) {
  params = list;
  const container = $('params');
  container.textContent = '';
  controls.clear();
  for (const param of list) container.appendChild(buildParam(param));
  filterParams();
}

function element(tag, attributes = {}, text = '') {
  const e = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) e.setAttribute(key, value);
  if (text) e.textContent = text;
  return e;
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
      entry.pendingId = nextId++;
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
  entry.pendingId = nextId++;
  send({ kind: 'set', id: entry.pendingId, name: entry.param.name, value });
}

function showValue(name, value) {
  const entry = controls.get(name);
  if (!entry) return;
  entry.value = value;
  if (!entry.pendingId) entry.show(value);
}

function onResult(message) {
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
  else send({ kind: 'set', id: nextId++, name: 'trigger_mode', value });
});
$('software-trigger').addEventListener('click', () => send({ kind: 'trigger', id: nextId++ }));

// ---- Snapshot --------------------------------------------------------------------------------

$('snapshot').addEventListener('click', () => {
  if (frame) send({ kind: 'snapshot', id: nextId++, frame: frame.number });
});

function onSnapshot(buffer, view) {
  const nameLength = view.getUint32(12, true);
  if (SNAPSHOT_HEADER_BYTES + nameLength > buffer.byteLength) return;
  const name = new TextDecoder().decode(new Uint8Array(buffer, SNAPSHOT_HEADER_BYTES, nameLength));
  const png = new Blob([new Uint8Array(buffer, SNAPSHOT_HEADER_BYTES + nameLength)], { type: 'image/png' });
  const url = URL.createObjectURL(png);
  const link = element('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- Settings file ---------------------------------------------------------------------------

// What kbacq load reads at most; the tool refuses larger texts too.
const MAX_SETTINGS_BYTES = 1 << 20;
let deviceName = 'camera';
let settingsFileName = '';
let settingsMarked = []; // controls that show a refusal of the last load

function keepSettingsAnswer(message) {
  stats.settings.push(message);
  if (stats.settings.length > 20) stats.settings.shift();
}

function showSettingsReport(good, summary, lines) {
  const report = $('settings-report');
  report.hidden = false;
  report.className = `settings-report ${good ? 'good' : 'bad'}`;
  $('settings-summary').textContent = summary;
  const list = $('settings-lines');
  list.textContent = '';
  for (const line of lines) list.append(element('li', {}, line));
}

$('save-settings').addEventListener('click', () => send({ kind: 'save', id: nextId++ }));

function onSettingsFile(message) {
  keepSettingsAnswer(message);
  if (typeof message.text !== 'string') {
    showSettingsReport(false, message.words || 'the settings could not be read', []);
    return;
  }
  const name = `${deviceName.replace(/[^A-Za-z0-9._@-]/g, '_')}.settings.json`;
  const url = URL.createObjectURL(new Blob([message.text], { type: 'application/json' }));
  const link = element('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  const left = (message.leftOut || []).map((l) => `${l.name}: left out, ${l.words}`);
  showSettingsReport(left.length === 0, `saved as ${name}`, left);
}

$('load-settings').addEventListener('click', () => $('settings-file').click());
$('settings-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file) return;
  settingsFileName = file.name;
  if (file.size > MAX_SETTINGS_BYTES) {
    showSettingsReport(false, `${file.name}: larger than 1 MiB, no settings file; nothing applied`, []);
    return;
  }
  // Decoded strictly: a byte that is not UTF-8 would become U+FFFD, which the tool could not
  // place, and whose three bytes could carry a file past the message bound.
  const bytes = new Uint8Array(await file.arrayBuffer());
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    showSettingsReport(false, `${file.name}: nothing applied`, [notUtf8(file.name, bytes)]);
    return;
  }
  // A focused field keeps what is typed in it; after a load every control shows the camera.
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  send({ kind: 'load', id: nextId++, text });
});

// Where the first ill-formed sequence of `bytes` begins, by the rules of TextDecoder; -1 when
// there is none.
function firstNotUtf8(bytes) {
  for (let i = 0; i < bytes.length;) {
    const lead = bytes[i];
    let follow = 0, low = 0x80, high = 0xbf;
    if (lead < 0x80) follow = 0;
    else if (lead >= 0xc2 && lead <= 0xdf) follow = 1;
    else if (lead >= 0xe0 && lead <= 0xef) {
      follow = 2;
      if (lead === 0xe0) low = 0xa0; // overlong
      if (lead === 0xed) high = 0x9f; // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      follow = 3;
      if (lead === 0xf0) low = 0x90; // overlong
      if (lead === 0xf4) high = 0x8f; // past U+10FFFF
    } else return i;
    for (let k = 1; k <= follow; k++) {
      const next = i + k < bytes.length ? bytes[i + k] : -1;
      if (next < (k === 1 ? low : 0x80) || next > (k === 1 ? high : 0xbf)) return i;
    }
    i += follow + 1;
  }
  return -1;
}

// The fault of a file that is not UTF-8 text, at its line and column counted in bytes from 1,
// as kbacq load places its faults.
function notUtf8(name, bytes) {
  const at = Math.max(0, firstNotUtf8(bytes));
  let line = 1, lineStart = 0;
  for (let i = 0; i < at; i++) {
    if (bytes[i] === 0x0a) {
      line++;
      lineStart = i + 1;
    }
  }
  const byte = bytes[at].toString(16).toUpperCase().padStart(2, '0');
  const utf16 = (bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff);
  return `${name}:${line}:${at - lineStart + 1}: byte 0x${byte} is not UTF-8 text; ` +
         (utf16 ? 'the file is UTF-16: save it as UTF-8' : 'a settings file is UTF-8');
}

function onLoaded(message) {
  keepSettingsAnswer(message);
  for (const entry of settingsMarked) entry.showStatus('');
  settingsMarked = [];
  const file = settingsFileName || 'settings file';
  if (message.outcome === 'malformed') {
    const lines = message.problems.map((p) => `${file}:${p.line}:${p.column}: ${p.text}`);
    showSettingsReport(false, `${file}: ${message.words}`, lines);
    return;
  }
  const lines = message.refused.map((r) => `${file}:${r.line}: ${r.assignment}: ${r.words}`);
  // Each refused value also beside its control, which shows what the camera holds.
  for (const refusal of message.refused) {
    const entry = controls.get(refusal.name);
    if (!entry) continue;
    entry.showStatus(refusal.words);
    settingsMarked.push(entry);
  }
  showSettingsReport(message.outcome === 'applied', `${file}: ${message.words}`, lines);
}

// ---- HALCON code -----------------------------------------------------------------------------

function showCode() {
  $('code').textContent = codeTab === 'cpp' ? code.cpp : code.hdevelop;
  $('tab-hdevelop').classList.toggle('active', codeTab === 'hdevelop');
  $('tab-cpp').classList.toggle('active', codeTab === 'cpp');
}
$('tab-hdevelop').addEventListener('click', () => { codeTab = 'hdevelop'; showCode(); });
$('tab-cpp').addEventListener('click', () => { codeTab = 'cpp'; showCode(); });
$('copy-code').addEventListener('click', async () => {
  const text = $('code').textContent;
  try {
    await navigator.clipboard.writeText(text);
    showMessage('copied');
  } catch {
    const range = document.createRange();
    range.selectNodeContents($('code'));
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    showMessage(document.execCommand('copy') ? 'copied' : 'select the code and copy it');
  }
});

window.addEventListener('resize', () => { if (fitted) fit(); });
connect();
