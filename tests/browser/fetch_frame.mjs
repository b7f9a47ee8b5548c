// Reaches a running kbacq view from outside, without a browser (the Windows stages run it
// against kbacq.exe under Wine):
//   node --experimental-websocket tests/browser/fetch_frame.mjs URL FILE
// URL is the one kbacq view printed. The page must answer 200 with its token and 403 without;
// then one frame is taken as a page takes it, its planes go to FILE, and one line says
// "frame N WIDTHxHEIGHT CHANNELS SAMPLE_BYTES". Exits 1 on any failure or when no frame comes
// within 20 s.
import fs from 'node:fs';
import zlib from 'node:zlib';

const [url, file] = process.argv.slice(2);
const page = new URL(url);
for (const [target, expected] of [[url, 200], [`${page.origin}/`, 403], [`${page.origin}/view.js`, 403]]) {
  const response = await fetch(target);
  if (response.status !== expected) {
    console.error(`${target}: ${response.status}, expected ${expected}`);
    process.exit(1);
  }
  if (expected === 200 && !(await response.text()).includes('<title>kbacq view</title>')) {
    console.error(`${target}: not the page`);
    process.exit(1);
  }
}
// The frame's layout as the page reads it: the tool's own protocol module.
const token = page.searchParams.get('token');
const layout = await fetch(`${page.origin}/protocol.js?token=${token}`);
if (layout.status !== 200) {
  console.error(`protocol.js: ${layout.status}, expected 200`);
  process.exit(1);
}
const p = await import(`data:text/javascript,${encodeURIComponent(await layout.text())}`);
const socket = new WebSocket(`ws://${page.host}/ws?token=${token}`,
                             { headers: { Origin: page.origin } });
socket.binaryType = 'arraybuffer';
const timer = setTimeout(() => { console.error('no frame within 20 s'); process.exit(1); }, 20000);
socket.onopen = () => socket.send(JSON.stringify({ kind: 'next' }));
socket.onerror = () => { console.error(`cannot connect to ${page.host}`); process.exit(1); };
// A strip as the page gets it back (tools/kbacq/view/Protocol.h): inflated, then each row's
// differences from the sample to the left summed.
function strip(deflated, width, height, sampleBytes) {
  const bytes = width * height * sampleBytes;
  // A copy of its own, so that the 16-bit view starts on an even byte.
  const out = new Uint8Array(zlib.inflateRawSync(deflated, { maxOutputLength: bytes }));
  if (out.length !== bytes) throw new Error(`a strip of ${out.length} bytes, expected ${bytes}`);
  const samples = sampleBytes === 1 ? out : new Uint16Array(out.buffer, out.byteOffset, width * height);
  for (let row = 0; row < samples.length; row += width)
    for (let i = row + 1; i < row + width; i++) samples[i] += samples[i - 1];
  return out;
}

socket.onmessage = (event) => {
  if (typeof event.data === 'string') return;
  const view = new DataView(event.data);
  const [number, width, height, channels, sampleBytes, form, rows] =
    [p.FRAME_NUMBER_AT, p.FRAME_WIDTH_AT, p.FRAME_HEIGHT_AT, p.FRAME_CHANNELS_AT, p.FRAME_SAMPLE_BYTES_AT,
     p.FRAME_FORM_AT, p.FRAME_STRIP_ROWS_AT].map((at) => view.getUint32(at, true));
  if (form !== p.FRAME_FORM_STRIPS || rows < 1) {
    console.error(`frame ${number}: form ${form} of ${rows} rows a strip, expected ${p.FRAME_FORM_STRIPS} (deflated in strips)`);
    process.exit(1);
  }
  // Strip by strip, each with its planes in order: the planes are put back together one by one.
  const strips = Math.ceil(height / rows);
  const planes = Array.from({ length: channels }, () => []);
  let at = p.FRAME_HEADER_BYTES + 4 * strips * channels;
  try {
    for (let i = 0; i < strips * channels; i++) {
      const length = view.getUint32(p.FRAME_HEADER_BYTES + 4 * i, true);
      const first = Math.floor(i / channels) * rows;
      planes[i % channels].push(strip(new Uint8Array(event.data, at, length), width, Math.min(rows, height - first), sampleBytes));
      at += length;
    }
    if (at !== event.data.byteLength) throw new Error(`${event.data.byteLength - at} bytes past the strips`);
  } catch (error) {
    console.error(`frame ${number}: ${error.message}`);
    process.exit(1);
  }
  fs.writeFileSync(file, Buffer.concat(planes.flat()));
  console.log(`frame ${number} ${width}x${height} ${channels} ${sampleBytes}`);
  clearTimeout(timer);
  socket.close();
  process.exit(0);
};
