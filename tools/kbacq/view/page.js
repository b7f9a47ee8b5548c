// What every part of the page shares: its token, its elements, the figures tests read, and the
// passing message.

export const token = new URLSearchParams(location.search).get('token') || '';
export const $ = (id) => document.getElementById(id);

// What tests and benchmarks read from the page.
export const stats = {
  painted: 0,
  lastFrame: null, // {number, width, height, channels, sampleBytes, bits, grabbedAt}
  displayFps: 0,
  latencies: [], // grab's return to paint, ms, the newest last
  windowLow: 0,
  windowHigh: 255,
  status: null,
  results: [],
  settings: [], // the "settings" and "loaded" answers, the newest last
  sampleBits: 0, // the camera's own depth in 16-bit gray images, as hello says; 0 when unknown
  figures: [], // per channel of the frame shown: {channel, min, max, mean, sd, saturated}
  frameShown: null, // the frame shown, with its planes
};
window.kbView = stats;

// Answers waited for by a part of the page other than the controls: id -> function(message),
// called once with the "result" or "refused" that answers that id.
export const answerWatchers = new Map();

export function element(tag, attributes = {}, text = '') {
  const e = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) e.setAttribute(key, value);
  if (text) e.textContent = text;
  return e;
}

const notice = { timer: 0 };

export function showMessage(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = false;
  clearTimeout(notice.timer);
  notice.timer = setTimeout(() => { box.hidden = true; }, 5000);
}

// A file the browser downloads, from bytes the page holds.
export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = element('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
