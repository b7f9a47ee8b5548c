// The live view's grab rate (a benchmark, not a test): `kbacq view` with no page, with one page
// that takes every frame it can and with a slow page (one frame a second), beside `kbacq grab
// --no-files` (--async, as the view grabs, and synchronous), at each camera's full size in Gray
// and BGR24: the simulator's default cameras and a 5472x3648 colour camera
// (bench/cameras-large.txt). The pages are WebSocket clients, no browser. Run from the project's
// root after a release build:
//   node --experimental-websocket bench/view_grab_bench.mjs [SECONDS [DEVICE-PART]]
// DEVICE-PART measures only the devices whose names hold it.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const seconds = Number(process.argv[2] || 5);
const devicePart = process.argv[3] || '';
const warmUpMs = 1500;
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.resolve(process.env.KB_BUILD_DIR || path.join(root, 'build/release'));
const bin = path.join(buildDir, 'bin');
const kbacq = path.join(bin, 'kbacq');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The registry names the build's simulated SDK; `cameras` is a description file or null for the
// built-in set.
function environment(cameras) {
  const registry = path.join(os.tmpdir(), `kbacq-grab-bench-${process.pid}.reg`);
  const template = fs.readFileSync(path.join(root, 'tests/fixtures/demo.reg.in'), 'utf8');
  fs.writeFileSync(registry, template.replace('@SDK_DIR@', bin));
  const env = { ...process.env, KB_REGISTRY_FILE: registry, HALCON_ACQ_PATH: bin };
  delete env.KB_CAMSIM_CAMERAS;
  if (cameras) env.KB_CAMSIM_CAMERAS = cameras;
  return env;
}

// The devices `kbacq info` lists, with their sensors.
function devices(env) {
  const text = execFileSync(kbacq, ['info'], { env, encoding: 'utf8' });
  const found = [];
  const lines = text.split('\n');
  for (let i = 0; i + 1 < lines.length; i++) {
    const sensor = lines[i + 1].match(/^ +sensor (\d+)x(\d+)/);
    if (sensor) found.push({ device: lines[i].trim(), width: Number(sensor[1]), height: Number(sensor[2]) });
  }
  return found;
}

// Runs kbacq until it prints what `ready` finds; the run ends with SIGINT.
function start(args, env, ready) {
  const child = spawn(kbacq, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const exited = new Promise((resolve) => child.on('exit', () => resolve(output)));
  const started = new Promise((resolve, reject) => {
    const look = (chunk) => {
      output += chunk;
      const match = ready(output);
      if (match) resolve(match);
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    exited.then(() => reject(new Error(`kbacq ${args[0]} ended early:\n${output}`)));
  });
  return { started, stop: () => { child.kill('SIGINT'); return exited; } };
}

// kbacq grab --no-files for the measured time: the rate its summary gives.
async function grab(env, args) {
  const run = start(['grab', '--no-files', '--count', '1000000', ...args], env, () => true);
  await sleep(warmUpMs + seconds * 1000);
  const output = await run.stop();
  const rate = output.match(/^rate +([\d.]+) frames\/s$/m);
  if (!rate) throw new Error(`no rate from kbacq grab:\n${output}`);
  return Number(rate[1]);
}

// kbacq view with a page that asks for a frame `ask` ('none', 'each' as soon as one came, or
// 'slow': one a second): the frames grabbed per second, from the statuses.
async function view(env, args, ask) {
  const run = start(['view', '--port', '0', ...args], env, (output) => output.match(/live at (http:\/\/\S+)/));
  try {
    const url = new URL((await run.started)[1]);
    const socket = new WebSocket(`ws://${url.host}/ws?token=${url.searchParams.get('token')}`,
                                 { headers: { Origin: url.origin } });
    socket.binaryType = 'arraybuffer';
    // Each status's frame count and when it came.
    const statuses = [];
    const next = () => socket.send(JSON.stringify({ kind: 'next' }));
    socket.onmessage = (event) => {
      if (typeof event.data === 'string') {
        const message = JSON.parse(event.data);
        if (message.kind === 'status') statuses.push({ frames: message.frames, at: performance.now() });
      } else if (ask === 'each') {
        next();
      }
    };
    await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
    if (ask === 'each') next();
    const slow = ask === 'slow' ? setInterval(next, 1000) : null;
    await sleep(warmUpMs);
    const first = statuses.length;
    await sleep(seconds * 1000);
    // Statuses come twice a second: between the first and the last that came meanwhile.
    const [from, to] = [statuses[first], statuses[statuses.length - 1]];
    const rate = ((to.frames - from.frames) * 1000) / (to.at - from.at);
    clearInterval(slow);
    socket.close();
    return rate;
  } finally {
    await run.stop();
  }
}

const sets = [{ label: 'default cameras', file: null },
              { label: 'bench/cameras-large.txt', file: path.join(root, 'bench/cameras-large.txt') }];
// The view grabs as --async does, at the camera's frame rate; a synchronous grab fires a software
// trigger for each frame and may take more than the frame rate.
console.log(`frames grabbed per second over ${seconds} s; view as % of grab --no-files --async, ` +
            'then of grab --no-files');
for (const set of sets) {
  const env = environment(set.file);
  for (const camera of devices(env).filter((found) => found.device.includes(devicePart))) {
    for (const colorSpace of ['Gray', 'BGR24']) {
      const args = ['--device', camera.device, '--color-space', colorSpace];
      const sync = await grab(env, args);
      const async = await grab(env, [...args, '--async']);
      const rates = { none: await view(env, args, 'none'), each: await view(env, args, 'each'),
                      slow: await view(env, args, 'slow') };
      const percent = (rate) =>
        `${rate.toFixed(1)} (${((100 * rate) / async).toFixed(0)} %, ${((100 * rate) / sync).toFixed(0)} %)`;
      console.log(`${camera.device} ${camera.width}x${camera.height} ${colorSpace}: ` +
                  `grab ${sync.toFixed(1)}, grab --async ${async.toFixed(1)}; view no page ` +
                  `${percent(rates.none)}, one page ${percent(rates.each)}, slow page ${percent(rates.slow)}`);
    }
  }
}
