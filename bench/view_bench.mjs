// The live view's benchmark (not a test): in headless chromium on loopback, the display rate
// and the time from the grab's return to the frame painted, for 1280x1024 Gray 8 and BGR24 and
// 2448x2048 BGR24 at 60 fps, each as it comes and with the sensor noise of a real camera
// (gain raised until the chart's noise has a deviation of about 3 grey levels); and
// the grab rate of kbacq view with a slow client attached (one frame a second) beside that of
// `kbacq grab --no-files`; and, for the noisy colour frames, what the browser's WebSocket alone
// receives when nothing is inflated or painted, over its WebSocket and as whole frames over HTTP
// on the page's thread (what one thread of the browser takes). Run from the
// project's root after a release build and `npm ci`:
//   node --experimental-websocket bench/view_bench.mjs [SECONDS] [WORDS]
// With WORDS, only the runs whose label starts with them (as "BGR24 1280"), and no grab rates.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as h from '../tests/browser/harness.mjs';

const seconds = Number(process.argv[2] || 10);
const only = process.argv[3] || '';
const chosen = (label) => label.startsWith(only);

// The processor time kbacq view has used, in seconds (Linux: /proc), or null where it cannot be read.
function cpuSeconds(pid) {
  try {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    // utime and stime, in the kernel's ticks of 1/100 s.
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return null;
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

async function display(browser, args, label, options = {}) {
  if (!chosen(label)) return;
  const view = await h.startView(args, options);
  try {
    const page = await h.openPage(browser, view, 10);
    await h.sleep(1000);
    const cpuStart = cpuSeconds(view.pid);
    const start = await page.evaluate(() => ({ painted: window.kbView.painted, at: performance.now() }));
    await h.sleep(seconds * 1000);
    const end = await page.evaluate(() => ({ painted: window.kbView.painted, at: performance.now(),
                                             latencies: window.kbView.latencies, camera: window.kbView.status.cameraFps }));
    const cpuEnd = cpuSeconds(view.pid);
    const fps = ((end.painted - start.painted) * 1000) / (end.at - start.at);
    const painted = Math.min(end.latencies.length, end.painted - start.painted);
    const latency = median(end.latencies.slice(-painted));
    // Grabbing, deflating and serving together, in hundredths of one core.
    const cpu = cpuStart === null || cpuEnd === null ? 'n/a' :
      `${((100 * (cpuEnd - cpuStart) * 1000) / (end.at - start.at)).toFixed(0)} % of a core`;
    console.log(`${label.padEnd(26)} display ${fps.toFixed(1).padStart(5)} fps   camera ${end.camera.toFixed(1)} fps   ` +
                `grab to paint median ${latency.toFixed(1)} ms   kbacq view ${cpu}`);
    await page.close();
  } finally {
    await view.stop();
  }
}

// Frames taken by a bare WebSocket in the page's browser, each asked for as the last arrives and
// then dropped: the rate and bytes a second that Chromium receives, and the grab-to-arrival
// median, without inflation or painting.
async function socketOnly(browser, args, label, options = {}) {
  if (!chosen(label)) return;
  const view = await h.startView(args, options);
  try {
    const page = await browser.context.newPage();
    // A document of the server's own origin, which its socket requires; the icon needs no token.
    await page.goto(`${view.origin}/favicon.ico`);
    const r = await page.evaluate(async ({ port, token, ms }) => {
      const socket = new WebSocket(`ws://127.0.0.1:${port}/ws?token=${token}`);
      socket.binaryType = 'arraybuffer';
      await new Promise((resolve) => { socket.onopen = resolve; });
      const got = { frames: 0, bytes: 0, ages: [] };
      socket.onmessage = (event) => {
        if (typeof event.data === 'string') return;
        got.frames++;
        got.bytes += event.data.byteLength;
        // The grab time's offset in the frame header (protocol.js FRAME_GRABBED_AT).
        got.ages.push(performance.timeOrigin + performance.now() - new DataView(event.data).getFloat64(28, true));
        socket.send('{"kind":"next"}');
      };
      socket.send('{"kind":"next"}');
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const start = { frames: got.frames, bytes: got.bytes, at: performance.now() };
      got.ages = [];
      await new Promise((resolve) => setTimeout(resolve, ms));
      const seconds = (performance.now() - start.at) / 1000;
      socket.close();
      const ages = got.ages.sort((a, b) => a - b);
      return { fps: (got.frames - start.frames) / seconds, mbps: (got.bytes - start.bytes) / seconds / 1e6, age: ages[ages.length >> 1] };
    }, { port: view.port, token: view.token, ms: seconds * 1000 });
    console.log(`${label.padEnd(26)} socket  ${r.fps.toFixed(1).padStart(5)} fps   ${r.mbps.toFixed(0)} MB/s   grab to arrival median ${r.age.toFixed(1)} ms`);
    await page.close();
  } finally {
    await view.stop();
  }
}

// Whole frames taken over HTTP by a bare loop on the page's thread, each asked for as the last
// arrives and then dropped (the socket only names the page and gets its texts); the page itself
// takes a frame's header and its workers the strips.
async function fetchOnly(browser, args, label, options = {}) {
  if (!chosen(label)) return;
  const view = await h.startView(args, options);
  try {
    const page = await browser.context.newPage();
    await page.goto(`${view.origin}/favicon.ico`);
    const r = await page.evaluate(async ({ port, token, ms }) => {
      const socket = new WebSocket(`ws://127.0.0.1:${port}/ws?token=${token}`);
      const hello = await new Promise((resolve) => {
        socket.onmessage = (event) => {
          const message = JSON.parse(event.data);
          if (message.kind === 'hello') resolve(message);
        };
      });
      const got = { frames: 0, bytes: 0, ages: [] };
      let running = true;
      const loop = (async () => {
        while (running) {
          const response = await fetch(`/frame?token=${token}&page=${hello.page}`, { cache: 'no-store' });
          if (response.status === 204) continue;
          if (response.status !== 200) break;
          const buffer = await response.arrayBuffer();
          got.frames++;
          got.bytes += buffer.byteLength;
          got.ages.push(performance.timeOrigin + performance.now() - new DataView(buffer).getFloat64(28, true));
        }
      })();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const start = { frames: got.frames, bytes: got.bytes, at: performance.now() };
      got.ages = [];
      await new Promise((resolve) => setTimeout(resolve, ms));
      const seconds = (performance.now() - start.at) / 1000;
      const result = { fps: (got.frames - start.frames) / seconds, mbps: (got.bytes - start.bytes) / seconds / 1e6 };
      running = false;
      await loop;
      socket.close();
      const ages = got.ages.sort((a, b) => a - b);
      return { ...result, age: ages[ages.length >> 1] };
    }, { port: view.port, token: view.token, ms: seconds * 1000 });
    console.log(`${label.padEnd(26)} fetch   ${r.fps.toFixed(1).padStart(5)} fps   ${r.mbps.toFixed(0)} MB/s   grab to arrival median ${r.age.toFixed(1)} ms`);
    await page.close();
  } finally {
    await view.stop();
  }
}

// A client that takes one frame a second, as a slow page would.
async function slowClient(label) {
  const view = await h.startView([]);
  try {
    const socket = new WebSocket(`ws://127.0.0.1:${view.port}/ws?token=${view.token}`, { headers: { Origin: view.origin } });
    socket.binaryType = 'arraybuffer';
    let status = null;
    let frames = 0;
    socket.onmessage = (event) => {
      if (typeof event.data === 'string') {
        const message = JSON.parse(event.data);
        if (message.kind === 'status') status = message;
      } else {
        frames++;
      }
    };
    await new Promise((resolve) => { socket.onopen = resolve; });
    const ask = setInterval(() => socket.send(JSON.stringify({ kind: 'next' })), 1000);
    await h.sleep(1500);
    const first = status.frames;
    const start = performance.now();
    await h.sleep(seconds * 1000);
    const rate = ((status.frames - first) * 1000) / (performance.now() - start);
    clearInterval(ask);
    socket.close();
    console.log(`${label.padEnd(22)} grab ${rate.toFixed(1)} frames/s (the client took ${frames} frames)`);
    return rate;
  } finally {
    await view.stop();
  }
}

function grab(args, label) {
  return new Promise((resolve, reject) => {
    execFile(path.join(h.bin, 'kbacq'), ['grab', '--no-files', ...args], { env: h.env }, (error, stdout) => {
      if (error) return reject(error);
      const rate = Number(stdout.match(/^rate +([\d.]+) frames\/s/m)[1]);
      console.log(`${label.padEnd(22)} grab ${rate.toFixed(1)} frames/s`);
      resolve(rate);
    });
  });
}

const browser = await h.openBrowser();
try {
  // Under auto exposure the chart's noise grows with the gain: these gains give a deviation of
  // about 3 between frames (2.9 to 3.1; 1.2 and 1.7 at gain 1).
  const noisyGray = ['--set', 'gain=7'];
  const noisyColour = ['--set', 'gain=3'];
  const large = { cameras: fs.readFileSync(new URL('cameras-5mp-color.txt', import.meta.url), 'utf8') };
  await display(browser, [], 'Gray 8 1280x1024');
  await display(browser, ['--color-space', 'BGR24'], 'BGR24 1280x1024');
  await display(browser, noisyGray, 'Gray 8 1280x1024 noisy');
  await display(browser, ['--color-space', 'BGR24', ...noisyColour], 'BGR24 1280x1024 noisy');
  await display(browser, ['--color-space', 'BGR24', ...noisyColour], 'BGR24 2448x2048 noisy', large);
  await socketOnly(browser, ['--color-space', 'BGR24', ...noisyColour], 'BGR24 1280x1024 noisy');
  await socketOnly(browser, ['--color-space', 'BGR24', ...noisyColour], 'BGR24 2448x2048 noisy', large);
  await fetchOnly(browser, ['--color-space', 'BGR24', ...noisyColour], 'BGR24 1280x1024 noisy');
  await fetchOnly(browser, ['--color-space', 'BGR24', ...noisyColour], 'BGR24 2448x2048 noisy', large);
} finally {
  await browser.close();
}
if (only) process.exit(0);
const count = String(Math.round(seconds * 60));
const viewRate = await slowClient('view, slow client');
const asyncRate = await grab(['--async', '--count', count], `grab --async -n ${count}`);
await grab(['--count', count], `grab -n ${count}`);
console.log(`view with a slow client: ${((100 * viewRate) / asyncRate).toFixed(1)} % of kbacq grab --async`);
