// The live picture: frames inflated by workers and painted, the 16-bit window, the histogram,
// zoom and pan, the pixel under the pointer, and snapshots.
import { newId, send } from './connection.js?token={{token}}';
import { controlOf } from './controls.js?token={{token}}';
import { $, answerWatchers, download, stats, token } from './page.js?token={{token}}';
import {
  FRAME_BITS_AT, FRAME_CHANNELS_AT, FRAME_MARK, FRAME_FORM_AT, FRAME_FORM_STRIPS, FRAME_GRABBED_AT,
  FRAME_HEADER_BYTES, FRAME_HEIGHT_AT, FRAME_NUMBER_AT, FRAME_SAMPLE_BYTES_AT, FRAME_STRIP_COUNT_AT,
  FRAME_STRIP_ROWS_AT, FRAME_WIDTH_AT, SNAPSHOT_HEADER_BYTES, SNAPSHOT_MARK,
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
// The display's 256 bins a channel, and every value of a 16-bit frame, from which the figures
// are exact.
const histogram = { bins: [new Uint32Array(256), new Uint32Array(256), new Uint32Array(256)], deep: new Uint32Array(65536) };
const rate = { start: performance.now(), count: 0 }; // frames shown since `start`

// A frame is fetched and made ready in bands of its strips by several workers at once
// (inflate.js): Chromium receives a response at some 300 MB/s on the thread that reads it, and
// inflates some 250 MB/s on one thread, so a large frame read by one thread would take several
// times the camera's period; the page's thread, which reads only the frame's header, stays free
// to paint. Eight at most, though Chromium opens six connections to one server and the header's
// long poll holds one: with bands read as they arrive, five to twelve workers took 2448x2048
// colour frames in the same 52 to 54 ms, four in 56 to 59.
const inflation = {
  workers: [], waiting: new Map() /* id -> resolve */, nextId: 1,
  count: Math.max(1, Math.min(8, (navigator.hardwareConcurrency || 4) - 1)),
};

function worker(index) {
  while (inflation.workers.length < inflation.count) {
    const w = new Worker(`inflate.js?token=${encodeURIComponent(token)}`, { type: 'module' });
    w.onmessage = (event) => {
      const job = inflation.waiting.get(event.data.id);
      if (!job) return;
      job.fetched();
      if (event.data.fetched) return;
      inflation.waiting.delete(event.data.id);
      job.resolve(event.data);
    };
    // A worker that fails leaves no frame waiting for it.
    w.onerror = () => {
      for (const job of inflation.waiting.values()) {
        job.fetched();
        job.resolve({ planes: null });
      }
      inflation.waiting.clear();
    };
    inflation.workers.push(w);
  }
  return inflation.workers[index];
}

// A band of strips [first, first + count) of the frame `header` names, fetched and made ready
// by worker `index`: its rows' planes, and their canvas pixels and histograms when 8-bit.
// `fetched` is called once, when the band has arrived (or will not).
function readyBand(index, header, first, count, fetched) {
  return new Promise((resolve) => {
    const id = inflation.nextId++;
    let called = false;
    inflation.waiting.set(id, { resolve, fetched: () => { if (!called) { called = true; fetched(); } } });
    const url = `/frame?token=${encodeURIComponent(token)}&page=${frames.page}&frame=${header.number}&first=${first}&count=${count}`;
    worker(index).postMessage({ id, url, header, first, count });
  });
}

// A frame's bands made ready: [{first (row), rows, planes, image, bins}], null when one fails.
// `fetched` is called once all its bands have arrived.
async function readyStrips(header, fetched) {
  const strips = Math.ceil(header.height / header.stripRows);
  const bands = Math.min(inflation.count, strips);
  let arriving = bands;
  const arrived = () => { if (--arriving === 0) fetched(); };
  const jobs = [];
  for (let k = 0; k < bands; k++) {
    const first = Math.floor((k * strips) / bands);
    const count = Math.floor(((k + 1) * strips) / bands) - first;
    jobs.push(readyBand(k, header, first, count, arrived).then((done) => {
      if (!done.planes) return null;
      const row = first * header.stripRows;
      const rows = Math.min(header.height, (first + count) * header.stripRows) - row;
      const planes = done.planes.map((buffer) => (header.sampleBytes === 1 ? new Uint8Array(buffer) : new Uint16Array(buffer)));
      const image = done.rgba ? new ImageData(new Uint8ClampedArray(done.rgba), header.width, rows) : null;
      return { first: row, rows, planes, image, bins: done.bins ? done.bins.map((b) => new Uint32Array(b)) : null, worker: k };
    }));
  }
  const ready = await Promise.all(jobs);
  return ready.every(Boolean) ? ready : null;
}

// A frame no longer shown gives its bands' buffers back to the workers that made them. Its whole
// planes, when they were put together, are its own and stay.
function giveBack(frame) {
  for (const strip of frame.strips) {
    const buffers = strip.planes.map((plane) => plane.buffer);
    if (strip.image) buffers.push(strip.image.data.buffer);
    worker(strip.worker).postMessage({ giveBack: buffers }, buffers);
  }
}

// The whole planes of a frame, put together from its strips when first asked for (the pointer's
// readout, the 16-bit window): an 8-bit frame is painted from its strips alone.
function wholePlanes(frame) {
  if (!frame.whole) {
    const n = frame.width * frame.height;
    frame.whole = frame.strips[0].planes.map((_, c) => {
      const plane = frame.sampleBytes === 1 ? new Uint8Array(n) : new Uint16Array(n);
      for (const strip of frame.strips) plane.set(strip.planes[c], strip.first * frame.width);
      return plane;
    });
  }
  return frame.whole;
}

// Frames are shown in the order they came, each once its bands are ready. The next frame's
// header is asked for once this frame's bands have arrived, so that its deflate and transfer
// overlap this one's inflation and paint, and the workers never fetch two frames at once: a
// frame larger than the page can take at the camera's rate then waits for no other, and is
// shown as soon as the workers can make it. Past three frames waiting to be shown, the ask
// waits for one of them, so a slow page never queues more. Measured with 2448x2048 colour at
// 60 fps: asking as each header arrived showed 29 to 31 fps at 80 to 105 ms from grab to paint,
// asking once half the bands had arrived 33 fps at 80 ms, once all had 32 fps at 52 ms.
const flow = { shown: Promise.resolve(), unshown: 0, fetching: 0, askDeferred: false };

// Frames come over HTTP, each request answered by the next frame's header (Protocol.h), its
// strips then asked for by the workers: Chromium's fetch receives twice the bytes a second that
// its WebSocket does, and a worker's as much again. The requests name this page's
// socket, whose hello gave its number; a socket opened again starts them anew, and what a
// request of the last one brings is dropped.
const frames = { page: null, round: 0, onFrame: null, asking: 0, lastNumber: 0 };
// A request refused because another of this page's still waits (one that the browser gave up
// on, which the tool answers once its long poll ends) is tried again after this.
const kBusyRetryMs = 100;

export function startFrames(page, onFrameMessage) {
  frames.page = page;
  frames.onFrame = onFrameMessage;
  frames.round++;
  frames.asking = 0;
  frames.lastNumber = 0;
  flow.fetching = 0;
  flow.askDeferred = false;
  askForFrame();
}

// A header is small and comes at once once its frame is made: one request waits for it.
const kFramesOnTheirWay = 1;

function askForFrame() {
  if (flow.unshown > 2 || flow.fetching > 0) flow.askDeferred = true;
  else while (frames.asking < kFramesOnTheirWay) fetchFrame(frames.round);
}

function askIfDeferred() {
  if (flow.askDeferred && flow.unshown <= 2 && flow.fetching === 0) {
    flow.askDeferred = false;
    askForFrame();
  }
}

async function fetchFrame(round) {
  frames.asking++;
  let response = null;
  let buffer = null;
  try {
    response = await fetch(`/frame?token=${encodeURIComponent(token)}&page=${frames.page}&head=1`, { cache: 'no-store' });
    if (response.status === 200) buffer = await response.arrayBuffer();
  } catch {
    // The link is down: the socket notices too, and its reopening asks again.
    response = null;
  }
  if (round !== frames.round) return;
  frames.asking--;
  if (!response) return;
  if (buffer) {
    // Two requests may end out of order: an older frame than one received is not shown.
    const number = buffer.byteLength >= FRAME_HEADER_BYTES ? new DataView(buffer).getUint32(FRAME_NUMBER_AT, true) : 0;
    if (number > frames.lastNumber) {
      frames.lastNumber = number;
      frames.onFrame(buffer);
    } else {
      askForFrame();
    }
  } else if (response.status === 204) {
    // No frame came within the long poll's time: the camera is paused or waits for a trigger.
    setTimeout(() => askForFrame(), 0);
  } else if (response.status === 429) {
    setTimeout(() => { if (round === frames.round) askForFrame(); }, kBusyRetryMs);
  }
  // Anything else (the page's socket is gone): its reopening starts the requests anew.
}

// How long a frame's bands took to arrive, the last few frames'.
const bandTimes = { recent: [], next: 0 };
const kBandTimesKept = 15;

function noteBandTime(ms) {
  bandTimes.recent[bandTimes.next] = ms;
  bandTimes.next = (bandTimes.next + 1) % kBandTimesKept;
}

function bandWait() {
  const fps = stats.status ? stats.status.cameraFps : 0;
  const period = fps > 0 ? 1000 / fps : 1000 / 60;
  const sorted = [...bandTimes.recent].sort((a, b) => a - b);
  const usual = sorted.length ? sorted[sorted.length >> 1] : 0;
  return Math.max(period, usual);
}

function frameDone() {
  flow.unshown--;
  askIfDeferred();
}

// A frame's header (Protocol.h), as the page asks for it: its strips are fetched by the workers.
function onFrame(buffer, view) {
  const header = {
    number: view.getUint32(FRAME_NUMBER_AT, true),
    width: view.getUint32(FRAME_WIDTH_AT, true),
    height: view.getUint32(FRAME_HEIGHT_AT, true),
    channels: view.getUint32(FRAME_CHANNELS_AT, true),
    sampleBytes: view.getUint32(FRAME_SAMPLE_BYTES_AT, true),
    bits: view.getUint32(FRAME_BITS_AT, true),
    grabbedAt: view.getFloat64(FRAME_GRABBED_AT, true),
    stripRows: view.getUint32(FRAME_STRIP_ROWS_AT, true),
  };
  const usable = view.getUint32(FRAME_FORM_AT, true) === FRAME_FORM_STRIPS && header.channels >= 1 &&
    header.channels <= 3 && (header.sampleBytes === 1 || header.sampleBytes === 2) && header.width > 0 &&
    header.stripRows >= 1 && header.stripRows <= header.height && buffer.byteLength === FRAME_HEADER_BYTES &&
    view.getUint32(FRAME_STRIP_COUNT_AT, true) === 0;
  flow.unshown++;
  if (!usable) {
    askForFrame();
    frameDone();
    return;
  }
  // The bands of a frame of an earlier socket leave this one's count alone.
  const round = frames.round;
  const asked = performance.now();
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    clearTimeout(late);
    if (round !== frames.round) return;
    flow.fetching--;
    askIfDeferred();
  };
  // A band held up (a pause of the browser's) lets the next frame be asked for after the time
  // bands usually take, or one camera period: that frame is then late, not lost.
  const late = setTimeout(release, bandWait());
  flow.fetching++;
  askForFrame();
  const ready = readyStrips(header, () => {
    noteBandTime(performance.now() - asked);
    release();
  });
  flow.shown = flow.shown.then(() => ready).then((done) => {
    if (done) showFrame(header, done);
  }).catch((error) => console.error(error)) // a frame that fails to show leaves the next ones shown
    .finally(frameDone);
}

function showFrame(header, strips) {
  const first = !shown.frame || shown.frame.width !== header.width || shown.frame.height !== header.height ||
                shown.frame.bits !== header.bits || shown.frame.channels !== header.channels;
  const resized = !shown.frame || shown.frame.width !== header.width || shown.frame.height !== header.height;
  if (shown.frame) giveBack(shown.frame);
  shown.frame = { ...header, strips, whole: null, get planes() { return wholePlanes(this); } };
  stats.frameShown = shown.frame;
  if (first) onNewGeometry(resized);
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

// The depth the samples fill: the camera's own in 16-bit gray images (hello's sampleBits), else
// the frame's.
function sampleDepth() {
  if (!shown.frame) return 8;
  const bits = shown.frame.sampleBytes === 2 && stats.sampleBits > 0 ? Math.min(stats.sampleBits, shown.frame.bits) : shown.frame.bits;
  return Math.max(1, Math.min(16, bits));
}

function depthMax() {
  return 2 ** sampleDepth() - 1;
}

function onNewGeometry(resized) {
  canvas.width = shown.frame.width;
  canvas.height = shown.frame.height;
  // 8-bit frames come as the workers' bands of pixels; 16-bit ones are shaded here.
  const deep = shown.frame.sampleBytes === 2;
  shown.imageData = deep ? context.createImageData(shown.frame.width, shown.frame.height) : null;
  shown.pixels32 = deep ? new Uint32Array(shown.imageData.data.buffer) : null;
  const kind = shown.frame.channels === 3 ? 'colour' : 'gray';
  const depth = sampleDepth();
  // As kbacq grab says it: the image's depth, and the camera's when it fills less of it.
  const bits = depth < shown.frame.bits ? `${shown.frame.bits}-bit images of ${depth}-bit samples` : `${shown.frame.bits}-bit`;
  $('frame-size').textContent = `${shown.frame.width}×${shown.frame.height} ${kind} ${bits}`;
  $('window-level').hidden = !deep;
  if (deep) setWindow(0, depthMax());
  // A new size (a turn, a binning, a region) is fitted again, centred.
  if (resized || place.fitted) fit();
}

// The shade of a 16-bit value under the window [low, high]: 0 at or below low, 255 at or above
// high, linear and rounded between. The stored values stay as they are.
function windowShade(value, low, high) {
  if (value <= low) return 0;
  if (value >= high) return 255;
  return Math.floor(((value - low) * 255) / (high - low) + 0.5);
}

// The window within the sample depth, high always above low: the fields then show the window
// painted.
function setWindow(low, high) {
  const max = shown.frame ? depthMax() : 65535;
  low = Math.max(0, Math.min(max - 1, Math.round(Number.isFinite(low) ? low : 0)));
  high = Math.max(low + 1, Math.min(max, Math.round(Number.isFinite(high) ? high : max)));
  stats.windowLow = low;
  stats.windowHigh = high;
  for (const id of ['window-low', 'window-low-number']) $(id).max = String(max - 1);
  for (const id of ['window-high', 'window-high-number']) $(id).max = String(max);
  $('window-high').min = $('window-high-number').min = '1';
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
  if (shown.frame.sampleBytes === 1) {
    // The workers made each strip's pixels and histograms.
    for (const strip of shown.frame.strips) {
      context.putImageData(strip.image, 0, strip.first);
      strip.bins.forEach((bins, c) => {
        const into = histogram.bins[c];
        for (let v = 0; v < 256; v++) into[v] += bins[v];
      });
    }
  } else {
    const p = shown.frame.planes[0];
    const lut = shadeTable();
    const deep = histogram.deep;
    deep.fill(0);
    for (let i = 0; i < n; i++) {
      const s = p[i];
      const v = lut[s];
      out[i] = 0xff000000 | (v << 16) | (v << 8) | v;
      deep[s]++;
    }
    // The display's bins span the sample depth; a value past it (none, from a camera that keeps
    // to its depth) goes to the last.
    const shift = Math.max(0, sampleDepth() - 8);
    for (let s = 0; s < 65536; s++) if (deep[s]) h0[Math.min(255, s >> shift)] += deep[s];
    context.putImageData(shown.imageData, 0, 0);
  }
  drawHistogram();
  showFigures();
}

// Minimum, maximum, mean, standard deviation and the share of saturated pixels (at the sample
// depth's maximum) of each channel, from the whole histogram: exact, at the cost of its bins.
function figuresOf(bins, saturation) {
  let count = 0, sum = 0, min = -1, max = 0;
  for (let v = 0; v < bins.length; v++) {
    const c = bins[v];
    if (!c) continue;
    if (min < 0) min = v;
    max = v;
    count += c;
    sum += c * v;
  }
  const mean = count ? sum / count : 0;
  let squares = 0;
  for (let v = min; v <= max && count; v++) if (bins[v]) squares += bins[v] * (v - mean) * (v - mean);
  let saturated = 0;
  for (let v = saturation; v < bins.length; v++) saturated += bins[v];
  return { min: Math.max(0, min), max, mean, sd: count ? Math.sqrt(squares / count) : 0, saturated: count ? saturated / count : 0 };
}

function showFigures() {
  const colour = shown.frame.channels === 3;
  const deep = shown.frame.sampleBytes === 2;
  const names = colour ? ['R', 'G', 'B'] : ['gray'];
  stats.figures = names.map((channel, c) => ({ channel, ...figuresOf(deep ? histogram.deep : histogram.bins[c], depthMax()) }));
  const body = $('histogram-figures').tBodies[0];
  while (body.rows.length > names.length) body.deleteRow(-1);
  while (body.rows.length < names.length) {
    const row = body.insertRow();
    for (let i = 0; i < 6; i++) row.insertCell();
    row.cells[0].className = 'channel';
  }
  stats.figures.forEach((f, c) => {
    const cells = body.rows[c].cells;
    const texts = [f.channel, String(f.min), String(f.max), f.mean.toFixed(1), f.sd.toFixed(1), `${(f.saturated * 100).toFixed(2)} %`];
    texts.forEach((text, i) => { if (cells[i].textContent !== text) cells[i].textContent = text; });
  });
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
    const shift = Math.max(0, sampleDepth() - 8);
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
  drawOverlay();
}

function zoomAt(factor, x, y) {
  const next = Math.max(1 / 32, Math.min(64, place.zoom * factor));
  place.panX = x - ((x - place.panX) * next) / place.zoom;
  place.panY = y - ((y - place.panY) * next) / place.zoom;
  place.zoom = next;
  place.fitted = false;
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
  place.fitted = false;
  applyTransform();
}

// The image pixel under a point of the window, as reals: (0, 0) is the top-left pixel's corner.
function imagePoint(event) {
  const box = canvas.getBoundingClientRect();
  return {
    x: ((event.clientX - box.left) * shown.frame.width) / box.width,
    y: ((event.clientY - box.top) * shown.frame.height) / box.height,
  };
}

viewport.addEventListener('wheel', (event) => {
  event.preventDefault();
  const box = viewport.getBoundingClientRect();
  zoomAt(event.deltaY < 0 ? 1.25 : 0.8, event.clientX - box.left, event.clientY - box.top);
}, { passive: false });

viewport.addEventListener('pointerdown', (event) => {
  viewport.setPointerCapture(event.pointerId);
  if (tools.region && shown.frame) {
    const at = imagePoint(event);
    tools.drawn = { from: at, to: at };
    drawOverlay();
    return;
  }
  place.drag = { x: event.clientX, y: event.clientY, panX: place.panX, panY: place.panY };
  viewport.classList.add('panning');
});
viewport.addEventListener('pointerup', (event) => {
  if (tools.drawn) {
    tools.drawn.to = imagePoint(event);
    const rectangle = drawnRectangle();
    tools.drawn = null;
    setRegionTool(false);
    if (rectangle) sendRegion(rectangle);
    drawOverlay();
    return;
  }
  place.drag = null;
  viewport.classList.remove('panning');
});
// A drag the browser took away, or Escape, leaves the region as it was.
function cancelDrag() {
  tools.drawn = null;
  place.drag = null;
  viewport.classList.remove('panning');
  drawOverlay();
}
viewport.addEventListener('pointercancel', cancelDrag);
document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape' || (!tools.region && !tools.drawn)) return;
  cancelDrag();
  setRegionTool(false);
});
viewport.addEventListener('pointermove', (event) => {
  if (tools.drawn) {
    tools.drawn.to = imagePoint(event);
    drawOverlay();
  } else if (place.drag) {
    place.panX = place.drag.panX + event.clientX - place.drag.x;
    place.panY = place.drag.panY + event.clientY - place.drag.y;
    place.fitted = false;
    applyTransform();
  }
  showPointer(event);
});

function showPointer(event) {
  if (!shown.frame) return;
  const point = imagePoint(event);
  const x = Math.floor(point.x), y = Math.floor(point.y);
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

// ---- Overlays: crosshair, grid and the region being drawn -----------------------------------
// Drawn on a canvas of their own over the picture, in screen pixels, so that the picture's
// pixels (and what tests and snapshots read of them) stay the frame's.

const overlay = $('overlay');
const overlayContext = overlay.getContext('2d');
const tools = { crosshair: false, grid: false, region: false, drawn: null };
// Grid spacings in image pixels; the finest whose lines lie at least this far apart on screen.
const gridSteps = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000];
const gridMinScreenPixels = 40;

function drawOverlay() {
  const w = viewport.clientWidth, h = viewport.clientHeight;
  if (overlay.width !== w || overlay.height !== h) {
    overlay.width = w;
    overlay.height = h;
  }
  overlayContext.clearRect(0, 0, w, h);
  $('grid-step').textContent = '';
  if (!shown.frame) return;
  const fw = shown.frame.width, fh = shown.frame.height;
  const left = place.panX, top = place.panY, right = left + fw * place.zoom, bottom = top + fh * place.zoom;
  if (tools.grid) {
    const step = gridSteps.find((s) => s * place.zoom >= gridMinScreenPixels) || gridSteps[gridSteps.length - 1];
    $('grid-step').textContent = `${step} px`;
    overlayContext.strokeStyle = 'rgba(255, 255, 255, 0.35)';
    overlayContext.lineWidth = 1;
    overlayContext.beginPath();
    for (let x = step; x < fw; x += step) {
      const sx = Math.round(left + x * place.zoom) + 0.5;
      if (sx < 0 || sx > w) continue;
      overlayContext.moveTo(sx, Math.max(0, top));
      overlayContext.lineTo(sx, Math.min(h, bottom));
    }
    for (let y = step; y < fh; y += step) {
      const sy = Math.round(top + y * place.zoom) + 0.5;
      if (sy < 0 || sy > h) continue;
      overlayContext.moveTo(Math.max(0, left), sy);
      overlayContext.lineTo(Math.min(w, right), sy);
    }
    overlayContext.stroke();
  }
  if (tools.crosshair) {
    // Through the middle of the image, light over a dark edge so that it shows on any picture.
    const cx = Math.round(left + (fw / 2) * place.zoom) + 0.5, cy = Math.round(top + (fh / 2) * place.zoom) + 0.5;
    for (const [style, width] of [['rgba(0, 0, 0, 0.7)', 3], ['#ffd166', 1]]) {
      overlayContext.strokeStyle = style;
      overlayContext.lineWidth = width;
      overlayContext.beginPath();
      overlayContext.moveTo(cx, Math.max(0, top));
      overlayContext.lineTo(cx, Math.min(h, bottom));
      overlayContext.moveTo(Math.max(0, left), cy);
      overlayContext.lineTo(Math.min(w, right), cy);
      overlayContext.stroke();
    }
  }
  const rectangle = tools.drawn && drawnRectangle();
  if (rectangle) {
    overlayContext.strokeStyle = '#4aa3ff';
    overlayContext.lineWidth = 2;
    overlayContext.fillStyle = 'rgba(74, 163, 255, 0.15)';
    const x = left + rectangle.x * place.zoom, y = top + rectangle.y * place.zoom;
    overlayContext.fillRect(x, y, rectangle.width * place.zoom, rectangle.height * place.zoom);
    overlayContext.strokeRect(x, y, rectangle.width * place.zoom, rectangle.height * place.zoom);
  }
}

function setToggle(id, on) {
  $(id).setAttribute('aria-pressed', on ? 'true' : 'false');
}

for (const name of ['crosshair', 'grid']) {
  $(name).addEventListener('click', () => {
    tools[name] = !tools[name];
    setToggle(name, tools[name]);
    drawOverlay();
  });
}

// ---- Drawing a region -------------------------------------------------------------------------

function setRegionTool(on) {
  tools.region = on;
  setToggle('region-tool', on);
  viewport.classList.toggle('drawing', on);
}
$('region-tool').addEventListener('click', () => setRegionTool(!tools.region));

// The rectangle dragged, in whole image pixels within the image; null when it holds none.
function drawnRectangle() {
  const { from, to } = tools.drawn;
  const fw = shown.frame.width, fh = shown.frame.height;
  const x0 = Math.max(0, Math.min(fw, Math.floor(Math.min(from.x, to.x))));
  const y0 = Math.max(0, Math.min(fh, Math.floor(Math.min(from.y, to.y))));
  const x1 = Math.max(0, Math.min(fw, Math.ceil(Math.max(from.x, to.x))));
  const y1 = Math.max(0, Math.min(fh, Math.ceil(Math.max(from.y, to.y))));
  if (x1 - x0 < 1 || y1 - y0 < 1) return null;
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

function valueOf(name) {
  const control = controlOf(name);
  return control ? control.value : undefined;
}

// The camera's region for a rectangle of the image shown. The camera reads its region out, then
// mirrors it and turns it: the rectangle is turned back and mirrored back into the region's own
// orientation, its size kept in the image's (binned) pixels, its corner moved by the region's
// offsets in sensor pixels (binned pixels times the binning).
export function regionOf(rectangle, frameWidth, frameHeight, camera) {
  const turns = { 90: 1, 180: 2, 270: 3 }[String(camera.rotate)] || 0;
  // The region's own size before the turn.
  const rw = turns % 2 ? frameHeight : frameWidth, rh = turns % 2 ? frameWidth : frameHeight;
  let { x, y, width, height } = rectangle;
  if (turns === 1) [x, y, width, height] = [y, rh - (x + width), height, width];
  else if (turns === 2) [x, y] = [rw - (x + width), rh - (y + height)];
  else if (turns === 3) [x, y, width, height] = [rw - (y + height), x, height, width];
  if (camera.horizontalMirror === 'enable') x = rw - (x + width);
  if (camera.verticalMirror === 'enable') y = rh - (y + height);
  const binning = camera.binning === 'BINSUM2X' || camera.binning === 'BINAVR2X' ? 2 : 1;
  return {
    width,
    height,
    offsetX: (Number(camera.offsetX) || 0) + x * binning,
    offsetY: (Number(camera.offsetY) || 0) + y * binning,
  };
}

function sendRegion(rectangle) {
  const region = regionOf(rectangle, shown.frame.width, shown.frame.height, {
    rotate: valueOf('rotate'),
    horizontalMirror: valueOf('horizontal_mirror_enable'),
    verticalMirror: valueOf('vertical_mirror_enable'),
    binning: valueOf('resolution_mod'),
    offsetX: valueOf('offsetX'),
    offsetY: valueOf('offsetY'),
  });
  const id = newId();
  const outcome = $('region-outcome');
  outcome.className = 'region-outcome';
  outcome.textContent = `region ${region.width}×${region.height} at ${region.offsetX}, ${region.offsetY}…`;
  answerWatchers.set(id, (answer) => {
    const kind = answer.kind === 'refused' ? 'refused' : answer.outcome || 'taken';
    outcome.className = `region-outcome ${kind}`;
    const words = answer.kind === 'refused' ? answer.text : answer.words;
    const held = answer.value ? `; the camera holds ${answer.value.width}×${answer.value.height} at ${answer.value.offsetX}, ${answer.value.offsetY}` : '';
    outcome.textContent = `region: ${words}${kind === 'taken' ? '' : held}`;
  });
  send({ kind: 'region', id, ...region });
}

for (const [range, number, which] of [['window-low', 'window-low-number', 'low'], ['window-high', 'window-high-number', 'high']]) {
  // A bound moved past the other stops short of it: the other stays where it was set.
  const handler = (event) => {
    const value = Number(event.target.value);
    if (which === 'low') setWindow(Math.min(value, stats.windowHigh - 1), stats.windowHigh);
    else setWindow(stats.windowLow, Math.max(value, stats.windowLow + 1));
  };
  $(range).addEventListener('input', handler);
  $(number).addEventListener('change', handler);
}
$('window-full').addEventListener('click', () => shown.frame && setWindow(0, depthMax()));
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

window.addEventListener('resize', () => { if (place.fitted) fit(); else drawOverlay(); });
