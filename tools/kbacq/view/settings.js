// The settings file: saved as `kbacq save` writes it, loaded as `kbacq load` applies it, and the
// report of either.
import { newId, send } from './connection.js?token={{token}}';
import { controlOf } from './controls.js?token={{token}}';
import { $, download, element, stats } from './page.js?token={{token}}';
import { MAX_SETTINGS_BYTES } from './protocol.js?token={{token}}';

const settings = {
  device: 'camera', // the device the file is named after
  fileName: '', // of the file loaded last
  marked: [], // controls that show a refusal of the last load
};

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

$('save-settings').addEventListener('click', () => send({ kind: 'save', id: newId() }));

export function onSettingsFile(message) {
  keepSettingsAnswer(message);
  if (typeof message.text !== 'string') {
    showSettingsReport(false, message.words || 'the settings could not be read', []);
    return;
  }
  const name = `${settings.device.replace(/[^A-Za-z0-9._@-]/g, '_')}.settings.json`;
  download(new Blob([message.text], { type: 'application/json' }), name);
  const left = (message.leftOut || []).map((l) => `${l.name}: left out, ${l.words}`);
  showSettingsReport(left.length === 0, `saved as ${name}`, left);
}

$('load-settings').addEventListener('click', () => $('settings-file').click());
$('settings-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file) return;
  settings.fileName = file.name;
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
  send({ kind: 'load', id: newId(), text });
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

export function onLoaded(message) {
  keepSettingsAnswer(message);
  for (const entry of settings.marked) entry.showStatus('');
  settings.marked = [];
  const file = settings.fileName || 'settings file';
  if (message.outcome === 'malformed') {
    const lines = message.problems.map((p) => `${file}:${p.line}:${p.column}: ${p.text}`);
    showSettingsReport(false, `${file}: ${message.words}`, lines);
    return;
  }
  const lines = message.refused.map((r) => `${file}:${r.line}: ${r.assignment}: ${r.words}`);
  // Each refused value also beside its control, which shows what the camera holds.
  for (const refusal of message.refused) {
    const entry = controlOf(refusal.name);
    if (!entry) continue;
    entry.showStatus(refusal.words);
    settings.marked.push(entry);
  }
  showSettingsReport(message.outcome === 'applied', `${file}: ${message.words}`, lines);
}

// The device the settings file is named after.
export function setDevice(name) {
  settings.device = name;
}
