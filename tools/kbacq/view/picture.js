// The live picture: frames inflated by workers and painted, the 16-bit window, the histogram,
// zoom and pan, the pixel under the pointer, and snapshots.
import { newId, send } from './connection.js?token={{token}}';
import { $, download, stats, token } from './page.js?token={{token}}';
import {
  FRAME_BITS_AT, FRAME_CHANNELS_AT, FRAME_MARK, FRAME_FORM_AT, FRAME_FORM_DEFLATED, FRAME_GRABBED_AT,
  FRAME_HEADER_BYTES, FRAME_HEIGHT_AT, FRAME_NUMBER_AT, FRAME_PLANE_BYTES_AT,
  FRAME_SAMPLE_BYTES_AT, FRAME_WIDTH_AT, SNAPSHOT_HEADER_BYTES, SNAPSHOT_MARK,
  SNAPSHOT_NAME_BYTES_AT,
} from './protocol.js?token={{token}}';

function mark(view) {
  return String.fromCharCode(view.getUint8(0), view.getUint8(1), view.getUint8(2), view.getUint8(3));
}

// A binary message: a frame or a snapshot.
export function onBinary(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 4) return;
  const kind = mark(view);
  if (kind === FRAME_MARK && buffer.byteLength >= FRAME_HEADER_BYTES) onFrame(buffer, view);
  else if (kind === SNAPSHOT_MARK && buffer.byteLength >= SNAPSHOT_HEADER_BYTES) onSnapshot(buffer, view);
}

const canvas = $('picture');
const context = canvas.getContext('2d', { alpha: false });
const shown = {
  frame: null, // the frame shown, with its planes
  imageData: null,
  pixels32: null,
  lut16: null, // 16-bit value -> 8-bit shade under the window
  lutKey: '',
};
const histogram = { bins: [new Uint32Array(256), new Uint32Array(256), new Uint32Array(256)] };
const rate = { start: performance.now(), count: 0 }; // frames shown since `start`

// The planes are inflated by workers, one a plane, so that colour takes the time of one plane
// and the page's thread only paints.
const inflation = { workers: [], waiting: new Map() /* id -> resolve */, nextId: 1 };

function inflater(channel) {
  while (inflation.workers.length <= channel) {
    const worker = new Worker(`inflate.js?token=${encodeURIComponent(token)}`);
    worker.onmessage = (event) => {
      const resolve = inflation.waiting.get(event.data.id);
      inflation.waiting.delete(event.data.id);
      if (resolve) resolve(event.data.plane);
    };
    // A worker that fails leaves no frame waiting for it.
    worker.onerror = () => {
      for (const resolve of inflation.waiting.values()) resolve(null);
      inflation.waiting.clear();
    };
    inflation.workers.push(worker);
  }
  return inflation.workers[channel];
}

// A plane of the frame back as it was grabbed; null when it does not inflate to its size.
function inflatePlane(channel, part, bytes, sampleBytes, width) {
  return new Promise((resolve) => {
    const id = inflation.nextId++;
    inflation.waiting.set(id, (plane) => {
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
const flow = { shown: Promise.resolve(), unshown: 0, askDeferred: false };

function askForFrame() {
  if (flow.unshown > 1) flow.askDeferred = true;
  else send({ kind: 'next' });
}

function frameDone() {
  flow.unshown--;
  if (flow.askDeferred && flow.unshown <= 1) {
    flow.askDeferred = false;
    send({ kind: 'next' });
  }
}

// The planes of a frame message (Protocol.h) as they were sent; null when it is none.
function frameParts(buffer, view, header) {
  const form = view.getUint32(FRAME_FORM_AT, true);
  const samples = header.width * header.height;
  if (form !== FRAME_FORM_DEFLATED || header.channels < 1 || header.channels > 3 ||
      (header.sampleBytes !== 1 && header.sampleBytes !== 2) || samples === 0) return null;
  const parts = [];
  let offset = FRAME_HEADER_BYTES;
  for (let c = 0; c < header.channels; c++) {
    const length = view.getUint32(FRAME_PLANE_BYTES_AT + 4 * c, true);
    if (length > buffer.byteLength - offset) return null;
    parts.push(new Uint8Array(buffer, offset, length));
    offset += length;
  }
  return offset === buffer.byteLength ? parts : null;
}

function onFrame(buffer, view) {
  const header = {
    number: view.getUint32(FRAME_NUMBER_AT, true),
    width: view.getUint32(FRAME_WIDTH_AT, true),
    height: view.getUint32(FRAME_HEIGHT_AT, true),
    channels: view.getUint32(FRAME_CHANNELS_AT, true),
    sampleBytes: view.getUint32(FRAME_SAMPLE_BYTES_AT, true),
    bits: view.getUint32(FRAME_BITS_AT, true),
    grabbedAt: view.getFloat64(FRAME_GRABBED_AT, true),
  };
  const parts = frameParts(buffer, view, header);
  flow.unshown++;
  askForFrame();
  if (!parts) {
    frameDone();
    return;
  }
  const planeBytes = header.width * header.height * header.sampleBytes;
  const planes = Promise.all(parts.map((part, c) => inflatePlane(c, part, planeBytes, header.sampleBytes, header.width)));
  flow.shown = flow.shown.then(() => planes).then((inflated) => {
    if (inflated.every((plane) => plane !== null)) showFrame(header, inflated);
  }).catch((error) => console.error(error)) // a frame that fails to show leaves the next ones shown
    .finally(frameDone);
}

function showFrame(header, planes) {
  const first = !shown.frame || shown.frame.width !== header.width || shown.frame.height !== header.height ||
                shown.frame.bits !== header.bits || shown.frame.channels !== header.channels;
  shown.frame = { ...header, planes };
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
  rate.count++;
  const elapsed = performance.now() - rate.start;
  if (elapsed >= 1000) {
    stats.displayFps = (rate.count * 1000) / elapsed;
    $('display-fps').textContent = `${stats.displayFps.toFixed(1)} fps`;
    rate.count = 0;
    rate.start = performance.now();
  }
}

function onNewGeometry() {
  canvas.width = shown.frame.width;
  canvas.height = shown.frame.height;
  shown.imageData = context.createImageData(shown.frame.width, shown.frame.height);
  shown.pixels32 = new Uint32Array(shown.imageData.data.buffer);
  const kind = shown.frame.channels === 3 ? 'colour' : 'gray';
  $('frame-size').textContent = `${shown.frame.width}×${shown.frame.height} ${kind} ${shown.frame.bits}-bit`;
  const deep = shown.frame.sampleBytes === 2;
  $('window-level').hidden = !deep;
  if (deep) setWindow(0, (1 << shown.frame.bits) - 1);
  if (!place.fitted) fit();
}

// The shade of a 16-bit value under the window [low, high]: 0 at or below low, 255 at or above
// high, linear and rounded between. The stored values stay as they are.
function windowShade(value, low, high) {
  if (value <= low) return 0;
  if (value >= high) return 255;
  return Math.floor(((value - low) * 255) / (high - low) + 0.5);
}

function setWindow(low, high) {
  const max = shown.frame ? (1 << shown.frame.bits) - 1 : 65535;
  low = Math.max(0, Math.min(max - 1, Math.round(low)));
  high = Math.max(low + 1, Math.min(max, Math.round(high)));
  stats.windowLow = low;
  stats.windowHigh = high;
  for (const id of ['window-low', 'window-low-number', 'window-high', 'window-high-number']) $(id).max = String(max);
  $('window-low').value = $('window-low-number').value = String(low);
  $('window-high').value = $('window-high-number').value = String(high);
  if (shown.frame) paint();
}

function shadeTable() {
  const key = `${stats.windowLow}:${stats.windowHigh}`;
  if (shown.lut16 && key === shown.lutKey) return shown.lut16;
  shown.lut16 = new Uint8Array(65536);
  for (let v = 0; v < 65536; v++) shown.lut16[v] = windowShade(v, stats.windowLow, stats.windowHigh);
  shown.lutKey = key;
  return shown.lut16;
}

function paint() {
  const n = shown.frame.width * shown.frame.height;
  const out = shown.pixels32;
  const [h0, h1, h2] = histogram.bins;
  h0.fill(0); h1.fill(0); h2.fill(0);
  // Canvas pixels are RGBA bytes: on the little-endian machines browsers run on, one 32-bit
  // word is 0xAABBGGRR.
  if (shown.frame.channels === 3) {
    const [r, g, b] = shown.frame.planes;
    for (let i = 0; i < n; i++) {
      const rv = r[i], gv = g[i], bv = b[i];
      out[i] = 0xff000000 | (bv << 16) | (gv << 8) | rv;
      h0[rv]++; h1[gv]++; h2[bv]++;
    }
  } else if (shown.frame.sampleBytes === 1) {
    const p = shown.frame.planes[0];
    for (let i = 0; i < n; i++) {
      const v = p[i];
      out[i] = 0xff000000 | (v << 16) | (v << 8) | v;
      h0[v]++;
    }
  } else {
    const p = shown.frame.planes[0];
    const lut = shadeTable();
    const shift = Math.max(0, shown.frame.bits - 8);
    for (let i = 0; i < n; i++) {
      const s = p[i];
      const v = lut[s];
      out[i] = 0xff000000 | (v << 16) | (v << 8) | v;
      h0[Math.min(255, s >> shift)]++;
    }
  }
  context.putImageData(shown.imageData, 0, 0);
  drawHistogram();
}

const histogramCanvas = $('histogram');
const histogramContext = histogramCanvas.getContext('2d');

function drawHistogram() {
  const w = histogramCanvas.width, h = histogramCanvas.height;
  histogramContext.fillStyle = '#0b0d0f';
  histogramContext.fillRect(0, 0, w, h);
  const channels = shown.frame.channels === 3 ? 3 : 1;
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
  if (shown.frame.sampleBytes === 2) {
    const shift = Math.max(0, shown.frame.bits - 8);
    histogramContext.fillStyle = 'rgba(74,163,255,0.25)';
    const low = stats.windowLow >> shift, high = stats.windowHigh >> shift;
    histogramContext.fillRect(low, 0, Math.max(1, high - low), h);
  }
}

// ---- Zoom, pan and the pixel under the pointer ----------------------------------------------

const viewport = $('viewport');
const place = { zoom: 1, panX: 0, panY: 0, fitted: false, drag: null };

function applyTransform() {
  canvas.style.transform = `translate(${place.panX}px, ${place.panY}px) scale(${place.zoom})`;
  $('zoom-level').textContent = `${Math.round(place.zoom * 100)} %`;
}

function zoomAt(factor, x, y) {
  const next = Math.max(1 / 32, Math.min(64, place.zoom * factor));
  place.panX = x - ((x - place.panX) * next) / place.zoom;
  place.panY = y - ((y - place.panY) * next) / place.zoom;
  place.zoom = next;
  applyTransform();
}

function fit() {
  if (!shown.frame) return;
  const w = viewport.clientWidth, h = viewport.clientHeight;
  place.zoom = Math.min(w / shown.frame.width, h / shown.frame.height) || 1;
  place.panX = (w - shown.frame.width * place.zoom) / 2;
  place.panY = (h - shown.frame.height * place.zoom) / 2;
  place.fitted = true;
  applyTransform();
}

function oneToOne() {
  place.zoom = 1;
  place.panX = 0;
  place.panY = 0;
  applyTransform();
}

viewport.addEventListener('wheel', (event) => {
  event.preventDefault();
  const box = viewport.getBoundingClientRect();
  zoomAt(event.deltaY < 0 ? 1.25 : 0.8, event.clientX - box.left, event.clientY - box.top);
}, { passive: false });

viewport.addEventListener('pointerdown', (event) => {
  place.drag = { x: event.clientX, y: event.clientY, panX: place.panX, panY: place.panY };
  viewport.classList.add('panning');
  viewport.setPointerCapture(event.pointerId);
});
viewport.addEventListener('pointerup', () => {
  place.drag = null;
  viewport.classList.remove('panning');
});
viewport.addEventListener('pointermove', (event) => {
  if (place.drag) {
    place.panX = place.drag.panX + event.clientX - place.drag.x;
    place.panY = place.drag.panY + event.clientY - place.drag.y;
    applyTransform();
  }
  showPointer(event);
});

function showPointer(event) {
  if (!shown.frame) return;
  const box = canvas.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) * shown.frame.width) / box.width);
  const y = Math.floor(((event.clientY - box.top) * shown.frame.height) / box.height);
  if (x < 0 || y < 0 || x >= shown.frame.width || y >= shown.frame.height) {
    $('pointer').textContent = '—';
    return;
  }
  const i = y * shown.frame.width + x;
  const values = shown.frame.planes.map((plane) => plane[i]);
  const text = shown.frame.channels === 3 ? `R ${values[0]}  G ${values[1]}  B ${values[2]}` : `value ${values[0]}`;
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
$('window-full').addEventListener('click', () => shown.frame && setWindow(0, (1 << shown.frame.bits) - 1));
$('window-auto').addEventListener('click', () => {
  if (!shown.frame || shown.frame.sampleBytes !== 2) return;
  let low = 65535, high = 0;
  for (const v of shown.frame.planes[0]) {
    if (v < low) low = v;
    if (v > high) high = v;
  }
  setWindow(low, high);
});

// ---- Snapshot --------------------------------------------------------------------------------

$('snapshot').addEventListener('click', () => {
  if (shown.frame) send({ kind: 'snapshot', id: newId(), frame: shown.frame.number });
});

function onSnapshot(buffer, view) {
  const nameLength = view.getUint32(SNAPSHOT_NAME_BYTES_AT, true);
  if (SNAPSHOT_HEADER_BYTES + nameLength > buffer.byteLength) return;
  const name = new TextDecoder().decode(new Uint8Array(buffer, SNAPSHOT_HEADER_BYTES, nameLength));
  download(new Blob([new Uint8Array(buffer, SNAPSHOT_HEADER_BYTES + nameLength)], { type: 'image/png' }), name);
}

window.addEventListener('resize', () => { if (place.fitted) fit(); });
