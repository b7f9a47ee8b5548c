// Runs kbacq view from the build against the simulated cameras and opens its page in Debian's
// chromium through playwright-core (no browser is downloaded).
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(process.env.KB_BUILD_DIR || path.join(root, 'build/release'));
export const bin = path.join(buildDir, 'bin');
export const workDir = path.join(buildDir, 'view-tests');
fs.mkdirSync(workDir, { recursive: true });

export const chromiumPath = process.env.KB_CHROMIUM || '/usr/bin/chromium';
export const usbCamera = { index: 0, device: 'KB-U3-130C' };
export const netCamera = { index: 1, device: 'KB-GE-500M@ETH192.0.2.10' };

// The registry names the build's simulated SDK; the built-in cameras answer.
function environment() {
  const registry = path.join(workDir, 'registry.reg');
  const template = fs.readFileSync(path.join(root, 'tests/fixtures/demo.reg.in'), 'utf8');
  fs.writeFileSync(registry, template.replace('@SDK_DIR@', bin));
  const env = { ...process.env, KB_REGISTRY_FILE: registry, HALCON_ACQ_PATH: bin };
  delete env.KB_CAMSIM_CAMERAS;
  return env;
}
export const env = environment();

// Starts `kbacq view ARGS --port 0` and resolves once it prints its URL. `cameras`, when given,
// is a camera description (camsim/README.md) that the simulator reads instead of its default set.
export function startView(args = [], { cameras } = {}) {
  let childEnv = env;
  if (cameras) {
    const file = path.join(workDir, `cameras-${process.pid}-${++startView.count}.txt`);
    fs.writeFileSync(file, cameras);
    childEnv = { ...env, KB_CAMSIM_CAMERAS: file };
  }
  const child = spawn(path.join(bin, 'kbacq'), ['view', '--port', '0', ...args], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const started = new Promise((resolve, reject) => {
    const look = (chunk) => {
      output += chunk;
      const match = output.match(/live at (http:\/\/\S+)/);
      if (match) resolve(match[1]);
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    exited.then(({ code }) => reject(new Error(`kbacq view ended (exit ${code}) before serving:\n${output}`)));
  });
  return started.then((url) => {
    const parsed = new URL(url);
    return {
      url,
      pid: child.pid,
      origin: parsed.origin,
      port: Number(parsed.port),
      token: parsed.searchParams.get('token'),
      output: () => output,
      exited,
      // Sends the signal and answers the exit code and the milliseconds until the process ended.
      async stop(signal = 'SIGINT') {
        const start = performance.now();
        child.kill(signal);
        const result = await exited;
        return { ...result, ms: performance.now() - start, output };
      },
      kill() { if (child.exitCode === null) child.kill('SIGKILL'); },
    };
  });
}

startView.count = 0;

// Chromium headless with a fresh profile, nothing fetched from outside.
export async function openBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kb-view-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    // The sandbox needs a user other than root.
    chromiumSandbox: process.getuid() !== 0,
    acceptDownloads: true,
    viewport: { width: 1600, height: 1000 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page of the view with at least `frames` frames painted.
export async function openPage(browser, view, frames = 1) {
  const page = await browser.context.newPage();
  const response = await page.goto(view.url);
  if (response.status() !== 200) throw new Error(`the page answered ${response.status()}`);
  if (frames > 0) await page.waitForFunction((n) => window.kbView && window.kbView.painted >= n, frames, { timeout: 20000 });
  return page;
}

export function runCheck(args) {
  return new Promise((resolve) => {
    execFile(path.join(bin, 'kb_view_check'), args, { env, maxBuffer: 1 << 20 }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code ?? 1 : 0, stdout, stderr }));
  });
}

// The parameter names the interface lists (its information query 4), as `kbacq info` gives them.
export function listedParameters() {
  return new Promise((resolve, reject) => {
    execFile(path.join(bin, 'kbacq'), ['info', '--json'], { env, maxBuffer: 1 << 20 }, (error, stdout) =>
      (error ? reject(error) : resolve(JSON.parse(stdout).parameters)));
  });
}

// The shades the canvas shows, one byte a pixel for gray and three for colour, with the frame
// they belong to, read in one go so that no frame is painted in between. `snapshot` also asks
// for that frame's snapshot in the same go; `points` [[x, y], ...] puts the pointer on the middle
// of each of those pixels, and `readouts` holds what the page showed for each.
export async function readCanvas(page, { snapshot = false, points = [] } = {}) {
  const result = await page.evaluate(([wantSnapshot, hovered]) => {
    const canvas = document.getElementById('picture');
    const frame = window.kbView.lastFrame;
    const box = canvas.getBoundingClientRect();
    const readouts = hovered.map(([x, y]) => {
      document.getElementById('viewport').dispatchEvent(new PointerEvent('pointermove', {
        bubbles: true,
        clientX: box.left + ((x + 0.5) * box.width) / canvas.width,
        clientY: box.top + ((y + 0.5) * box.height) / canvas.height,
      }));
      return document.getElementById('pointer').textContent;
    });
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const channels = frame.channels === 3 ? 3 : 1;
    const n = canvas.width * canvas.height;
    const shades = new Uint8Array(n * channels);
    let grayMismatch = 0;
    for (let i = 0; i < n; i++) {
      if (channels === 3) {
        shades[3 * i] = rgba[4 * i];
        shades[3 * i + 1] = rgba[4 * i + 1];
        shades[3 * i + 2] = rgba[4 * i + 2];
      } else {
        shades[i] = rgba[4 * i];
        if (rgba[4 * i + 1] !== rgba[4 * i] || rgba[4 * i + 2] !== rgba[4 * i]) grayMismatch++;
      }
    }
    if (wantSnapshot) document.getElementById('snapshot').click();
    let text = '';
    for (let i = 0; i < shades.length; i += 0x8000) text += String.fromCharCode.apply(null, shades.subarray(i, i + 0x8000));
    return {
      frame,
      shown: document.getElementById('frame-number').textContent,
      width: canvas.width,
      height: canvas.height,
      grayMismatch,
      low: window.kbView.windowLow,
      high: window.kbView.windowHigh,
      shades: btoa(text),
      readouts,
    };
  }, [snapshot, points]);
  result.shades = Buffer.from(result.shades, 'base64');
  return result;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
