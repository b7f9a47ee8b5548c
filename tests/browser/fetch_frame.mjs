// Reaches a running kbacq view from outside, without a browser (the Windows stages run it
// against kbacq.exe under Wine):
//   node --experimental-websocket tests/browser/fetch_frame.mjs URL FILE
// URL is the one kbacq view printed. The page must answer 200 with its token and 403 without;
// then one frame is taken as a page takes it, its planes go to FILE, and one line says
// "frame N WIDTHxHEIGHT CHANNELS SAMPLE_BYTES". Exits 1 on any failure or when no frame comes
// within 20 s.
import fs from 'node:fs';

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
const socket = new WebSocket(`ws://${page.host}/ws?token=${page.searchParams.get('token')}`,
                             { headers: { Origin: page.origin } });
socket.binaryType = 'arraybuffer';
const timer = setTimeout(() => { console.error('no frame within 20 s'); process.exit(1); }, 20000);
socket.onopen = () => socket.send(JSON.stringify({ kind: 'next' }));
socket.onerror = () => { console.error(`cannot connect to ${page.host}`); process.exit(1); };
socket.onmessage = (event) => {
  if (typeof event.data === 'string') return;
  const view = new DataView(event.data);
  const [number, width, height, channels, sampleBytes] = [4, 8, 12, 16, 20].map((at) => view.getUint32(at, true));
  fs.writeFileSync(file, new Uint8Array(event.data, 64));
  console.log(`frame ${number} ${width}x${height} ${channels} ${sampleBytes}`);
  clearTimeout(timer);
  socket.close();
  process.exit(0);
};
