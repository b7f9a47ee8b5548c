// kbacq view in a real browser: Debian's chromium, headless, driven through playwright-core.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

let browser;
before(async () => { browser = await h.openBrowser(); });
after(async () => { await browser.close(); });

// One kbacq view a test, ended by Ctrl-C whatever the test did.
async function withView(args, body) {
  const view = await h.startView(args);
  try {
    return await body(view);
  } finally {
    view.kill();
  }
}

function request(view, target, headers = {}, upgrade = false) {
  const allHeaders = { Host: `127.0.0.1:${view.port}`, ...headers };
  if (upgrade) {
    Object.assign(allHeaders, { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
                                'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' });
  }
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: view.port, path: target, headers: allHeaders });
    req.on('response', (response) => { response.resume(); resolve(response.statusCode); });
    req.on('upgrade', (response, socket) => { socket.destroy(); resolve(response.statusCode); });
    req.on('error', reject);
    req.end();
  });
}

describe('access', () => {
  test('the page and its socket need the token, its own Host and its own Origin', () => withView([], async (view) => {
    const own = view.origin;
    const token = `token=${view.token}`;
    const wrong = `token=${'0'.repeat(view.token.length)}`;
    const cases = [
      { what: 'the page with the token', target: `/?${token}`, status: 200 },
      { what: 'the script with the token', target: `/view.js?${token}`, status: 200 },
      { what: 'the page without a token', target: '/', status: 403 },
      { what: 'the script without a token', target: '/view.js', status: 403 },
      { what: 'a wrong token', target: `/?${wrong}`, status: 403 },
      { what: 'the token cut short', target: `/?token=${view.token.slice(0, -1)}`, status: 403 },
      { what: 'a foreign Origin', target: `/?${token}`, headers: { Origin: 'http://attacker.example' }, status: 403 },
      { what: 'a rebound Host name', target: `/?${token}`, headers: { Host: `attacker.example:${view.port}` }, status: 403 },
      { what: 'another port in Host', target: `/?${token}`, headers: { Host: `127.0.0.1:${view.port + 1}` }, status: 403 },
      { what: 'a file outside the page', target: `/../../etc/passwd?${token}`, status: 404 },
      { what: 'the socket with token and Origin', target: `/ws?${token}`, headers: { Origin: own }, upgrade: true, status: 101 },
      { what: 'the socket without a token', target: '/ws', headers: { Origin: own }, upgrade: true, status: 403 },
      { what: 'the socket from a foreign Origin', target: `/ws?${token}`, headers: { Origin: 'http://attacker.example' }, upgrade: true, status: 403 },
      { what: 'the socket without an Origin', target: `/ws?${token}`, upgrade: true, status: 403 },
    ];
    for (const c of cases) assert.equal(await request(view, c.target, c.headers, c.upgrade), c.status, c.what);
    // An oversized request head is not served.
    const long = await request(view, `/?${token}&pad=${'x'.repeat(16384)}`).catch(() => 'closed');
    assert.notEqual(long, 200);

    const page = await browser.context.newPage();
    try {
      assert.equal((await page.goto(`${own}/`)).status(), 403);
      assert.equal((await page.goto(view.url)).status(), 200);
      await page.waitForFunction(() => window.kbView.painted > 0);
      assert.match(await page.textContent('#device'), /KB-U3-130C/);
    } finally {
      await page.close();
    }
  }));
});

// The number: that of the snapshot of the same frame, whose stored values a window cannot hide.
async function shadesMatch(camera, format, shown, name, number) {
  const file = path.join(h.workDir, `${name}.shades`);
  fs.writeFileSync(file, shown.shades);
  const check = await h.runCheck(['canvas', String(camera), format, file, String(shown.width), String(shown.height),
                                  String(shown.low), String(shown.high), String(number)]);
  assert.equal(check.code, 0, `${name}: ${check.stderr}`);
  assert.equal(check.stdout.trim(), `frame ${number}`);
}

describe('frames', () => {
  // The page as docs/live-view.png shows it: the colour camera with a real sensor's noise (gain 3
  // under auto exposure: a deviation of about 3 grey levels), once the rates have settled.
  test('the colour camera with a raised gain: live, both rates shown, the code sets the gain', () => withView(['--color-space', 'BGR24', '--set', 'gain=3'], async (view) => {
    const page = await h.openPage(browser, view, 3);
    try {
      await h.sleep(3000);
      assert.equal(await page.textContent('#frame-size'), '1280×1024 colour 8-bit');
      assert.equal(await page.textContent('#state'), 'live');
      for (const id of ['#camera-fps', '#display-fps']) {
        const rate = Number((await page.textContent(id)).replace(' fps', ''));
        assert.ok(rate > 0, `${id} shows a rate`);
      }
      assert.match(await page.textContent('#code'), /set_framegrabber_param \(AcqHandle, 'gain', 3(\.\d+)?\)/);
      await page.screenshot({ path: path.join(h.buildDir, 'live-view.png') });
    } finally {
      await page.close();
    }
  }));

  const cases = [
    { name: 'gray8', args: [], camera: h.usbCamera.index, size: '1280×1024 gray 8-bit' },
    { name: 'gray16', args: ['--device', h.netCamera.device, '--bits', '16'], camera: h.netCamera.index, size: '2448×2048 gray 16-bit images of 12-bit samples', window: true },
    { name: 'bgr24', args: ['--color-space', 'BGR24'], camera: h.usbCamera.index, size: '1280×1024 colour 8-bit' },
  ];
  for (const c of cases) {
    test(`${c.name}: the canvas shows the simulator's frame, and the snapshot is that frame`, () => withView(c.args, async (view) => {
      const page = await h.openPage(browser, view, 3);
      try {
        assert.equal(await page.textContent('#frame-size'), c.size);
        let windowSet = null;
        if (c.window) {
          // The window moved by hand into the middle half of the frame's values: the picture
          // follows it, the stored values stay.
          await page.click('#window-auto');
          const [low, high] = await page.evaluate(() => [window.kbView.windowLow, window.kbView.windowHigh]);
          windowSet = [Math.round(low + (high - low) / 4), Math.round(high - (high - low) / 4)];
          await page.fill('#window-low-number', String(windowSet[0]));
          await page.dispatchEvent('#window-low-number', 'change');
          await page.fill('#window-high-number', String(windowSet[1]));
          await page.dispatchEvent('#window-high-number', 'change');
          await page.waitForFunction((n) => window.kbView.painted > n, await page.evaluate(() => window.kbView.painted));
        }
        const download = page.waitForEvent('download');
        const shown = await h.readCanvas(page, { snapshot: true });
        assert.equal(shown.shown, String(shown.frame.number), 'the number shown is the frame painted');
        assert.equal(shown.grayMismatch, 0, 'gray pixels have equal red, green and blue');
        if (windowSet) assert.deepEqual([shown.low, shown.high], windowSet);

        const file = path.join(h.workDir, `${c.name}-snapshot.png`);
        const saved = await download;
        assert.match(saved.suggestedFilename(), new RegExp(`_${String(shown.frame.number).padStart(6, '0')}\\.png$`));
        await saved.saveAs(file);
        const check = await h.runCheck(['png', String(c.camera), c.name, file]);
        assert.equal(check.code, 0, check.stderr);
        // The snapshot is a simulator's frame, and the canvas showed that very frame.
        const number = Number(check.stdout.match(/^frame (\d+)$/m)[1]);
        await shadesMatch(c.camera, c.name, shown, c.name, number);
      } finally {
        await page.close();
      }
    }));
  }

  // A frame wider than high, so that a pixel found by the height instead of the width shows
  // below the first row; colour, so that the order of the channels shows too.
  const pointed = [
    { name: 'gray8', args: [], camera: h.usbCamera.index, words: ([v]) => `value ${v}` },
    { name: 'bgr24', args: ['--color-space', 'BGR24'], camera: h.usbCamera.index, words: ([r, g, b]) => `R ${r}  G ${g}  B ${b}` },
  ];
  for (const c of pointed) {
    test(`${c.name}: the pixel under the pointer is named with the simulator's value`, () => withView(c.args, async (view) => {
      const page = await h.openPage(browser, view, 1);
      try {
        const points = [[3, 517], [700, 1], [1100, 1000], [1279, 1023]];
        const shown = await h.readCanvas(page, { points });
        const file = path.join(h.workDir, `pointer-${c.name}.shades`);
        fs.writeFileSync(file, shown.shades);
        const check = await h.runCheck(['canvas', String(c.camera), c.name, file, String(shown.width), String(shown.height),
                                        String(shown.low), String(shown.high)]);
        assert.equal(check.code, 0, check.stderr);
        const number = check.stdout.match(/^frame (\d+)$/m)[1];
        for (const [i, [x, y]] of points.entries()) {
          const pixel = await h.runCheck(['pixel', String(c.camera), c.name, number, String(x), String(y)]);
          assert.equal(pixel.code, 0, pixel.stderr);
          assert.equal(shown.readouts[i], `x ${x}  y ${y}  ${c.words(pixel.stdout.trim().split(' '))}`);
        }
      } finally {
        await page.close();
      }
    }));
  }

  test('several tabs watch one camera', () => withView([], async (view) => {
    const pages = [await h.openPage(browser, view, 3), await h.openPage(browser, view, 3)];
    try {
      const before = await Promise.all(pages.map((p) => p.evaluate(() => window.kbView.painted)));
      await h.sleep(500);
      const later = await Promise.all(pages.map((p) => p.evaluate(() => window.kbView.painted)));
      for (let i = 0; i < pages.length; i++) assert.ok(later[i] > before[i], `tab ${i + 1} keeps painting`);
    } finally {
      for (const p of pages) await p.close();
    }
  }));
});

async function waitResult(page, name, count) {
  await page.waitForFunction(([n, c]) => window.kbView.results.filter((r) => r.name === n).length >= c, [name, count]);
  return page.evaluate((n) => window.kbView.results.filter((r) => r.name === n).at(-1), name);
}

describe('parameters', () => {
  test('the gain slider sets the gain; a refused word shows its status and snaps back', () => withView([], async (view) => {
    const page = await h.openPage(browser, view, 1);
    try {
      // Every parameter of the interface has its row, built from its metadata, once.
      const rows = await page.locator('.param').evaluateAll((all) => all.map((row) => row.dataset.name));
      assert.deepEqual([...rows].sort(), [...(await h.listedParameters())].sort());
      assert.equal(await page.getAttribute('input[data-param=gain]', 'max'), '15');
      assert.equal(await page.getAttribute('input[data-param=gain]', 'step'), '0.1');
      assert.equal(await page.locator('select[data-param=rotate] option').count(), 4);
      assert.equal(await page.locator('button[data-action=software_trig]').count(), 1);

      // Five steps to the right with the keyboard, as a user moves it.
      await page.focus('input[data-param=gain]');
      for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
      await page.waitForFunction(() => {
        const r = window.kbView.results.filter((x) => x.name === 'gain').at(-1);
        return r && Math.abs(r.value - 1.5) < 1e-9;
      });
      const result = await waitResult(page, 'gain', 1);
      assert.equal(result.status, 1);
      assert.equal(await page.inputValue('input[data-param-number=gain]'), '1.5');
      // Sent as load sends it: nudged a millionth up, so that the camera's truncation keeps 1.5.
      assert.match(await page.textContent('#code'), /set_framegrabber_param \(AcqHandle, 'gain', 1\.500001\d*\)/);

      // A word the menu does not offer: the interface refuses it.
      await page.evaluate(() => {
        const select = document.querySelector('select[data-param=horizontal_mirror_enable]');
        select.append(new Option('on', 'on'));
      });
      await page.selectOption('select[data-param=horizontal_mirror_enable]', 'on');
      const refused = await waitResult(page, 'horizontal_mirror_enable', 1);
      assert.equal(refused.status, 5326);
      const row = page.locator('.param[data-name=horizontal_mirror_enable]');
      assert.match(await row.locator('.status').textContent(), /status 5326 \(value not accepted\)/);
      assert.equal(await page.inputValue('select[data-param=horizontal_mirror_enable]'), 'disable');
      assert.doesNotMatch(await page.textContent('#code'), /horizontal_mirror_enable/);
    } finally {
      await page.close();
    }
  }));

  test('messages the tool does not take are refused, the camera untouched', () => withView([], async (view) => {
    const page = await h.openPage(browser, view, 1);
    try {
      const answers = await page.evaluate(async (url) => {
        const socket = new WebSocket(url);
        const texts = [];
        await new Promise((resolve) => socket.addEventListener('open', resolve));
        socket.addEventListener('message', (e) => { if (typeof e.data === 'string') texts.push(JSON.parse(e.data)); });
        const sent = [
          'not json',
          JSON.stringify({ kind: 'set', id: 7, name: 'no_such_parameter', value: 1 }),
          JSON.stringify({ kind: 'set', id: 8, name: 'GPI0', value: 1 }),
          JSON.stringify({ kind: 'set', id: 9, name: 'gain', value: { nested: true } }),
          JSON.stringify({ kind: 'action', id: 10, name: 'gain' }),
          JSON.stringify({ kind: 'snapshot', id: 11, frame: 999999 }),
          JSON.stringify({ kind: 'set', id: 12, name: 'gain', value: 'high' }),
          JSON.stringify({ kind: 'trigger', id: 13 }),
        ];
        for (const s of sent) socket.send(s);
        await new Promise((resolve) => setTimeout(resolve, 1000));
        socket.close();
        return texts.filter((t) => t.kind === 'refused' || t.kind === 'result');
      }, `ws://127.0.0.1:${view.port}/ws?token=${view.token}`);
      const byId = (id) => answers.find((a) => a.id === id);
      assert.ok(answers.some((a) => a.kind === 'refused' && a.text === 'not a message of the view'));
      assert.match(byId(7).text, /not a parameter of the interface/);
      assert.match(byId(8).text, /read-only/);
      assert.match(byId(9).text, /neither a number nor a text/);
      assert.match(byId(10).text, /no action/);
      assert.match(byId(11).text, /not the one shown/);
      // A text for a real goes to the interface, which answers the wrong type.
      assert.equal(byId(12).kind, 'result');
      assert.equal(byId(12).status, 5325);
      // The camera runs free: a trigger is no grab of its own.
      assert.equal(byId(13).kind, 'result');
      assert.notEqual(byId(13).status, 1);
      assert.match(byId(13).words, /not in software-trigger mode/);
    } finally {
      await page.close();
    }
  }));
});

describe('trigger', () => {
  test('in software-trigger mode each press delivers exactly one frame; hardware mode shows its wait', () => withView([], async (view) => {
    const page = await h.openPage(browser, view, 3);
    const painted = () => page.evaluate(() => window.kbView.painted);
    const number = () => page.evaluate(() => window.kbView.lastFrame.number);
    try {
      await page.selectOption('#trigger-mode', '1');
      await page.waitForFunction(() => window.kbView.status.mode === 'software' && window.kbView.status.state === 'waiting-trigger');
      await page.waitForSelector('#software-trigger:not([disabled])');
      // Frames stop coming without a trigger.
      await h.sleep(400);
      const still = await painted();
      await h.sleep(600);
      assert.equal(await painted(), still, 'no frame without a trigger');
      for (let press = 1; press <= 2; press++) {
        const before = await painted();
        const beforeNumber = await number();
        await page.click('#software-trigger');
        await page.waitForFunction((n) => window.kbView.painted > n, before);
        await h.sleep(700);
        assert.equal(await painted(), before + 1, `press ${press}: one frame`);
        assert.equal(await number(), beforeNumber + 1);
      }
      assert.match(await page.textContent('#code'), /set_framegrabber_param \(AcqHandle, 'trigger_mode', 1\)/);

      await page.selectOption('#trigger-mode', '2');
      await page.waitForFunction(() => window.kbView.status.state === 'waiting-hardware');
      assert.equal(await page.textContent('#trigger-state'), 'waiting for hardware trigger…');
      assert.match(await page.textContent('#state'), /waiting for hardware trigger/);
    } finally {
      await page.close();
    }
  }));
});

describe('code', () => {
  test("the code pane's lines open the camera with the same settings", async () => {
    let hdevelop, cpp, values;
    const names = ['gain', 'rotate', 'resolution', 'width', 'height', 'offsetX', 'offsetY', 'exposure_mode', 'shutter'];
    await withView(['--device', h.netCamera.device, '--bits', '12', '--set', 'exposure_mode=0'], async (view) => {
      const page = await h.openPage(browser, view, 1);
      try {
        // A custom region first, as the preset owns the region; then in an order that does not
        // apply as it stands: the offset before the size.
        const settings = [['input[data-param-number=resolution]', '255'],
                          ['input[data-param-number=offsetX]', '100'], ['input[data-param-number=width]', '1024'],
                          ['input[data-param-number=height]', '768'], ['input[data-param-number=offsetY]', '64'],
                          ['input[data-param-number=shutter]', '25000'], ['input[data-param-number=gain]', '3.5']];
        for (const [selector, value] of settings) {
          const name = selector.match(/=(\w+)\]/)[1];
          const count = await page.evaluate((n) => window.kbView.results.filter((r) => r.name === n).length, name);
          await page.fill(selector, value);
          await page.dispatchEvent(selector, 'change');
          await waitResult(page, name, count + 1);
        }
        await page.selectOption('select[data-param=rotate]', '180');
        await waitResult(page, 'rotate', 1);
        await page.waitForFunction(() => /rotate/.test(document.getElementById('code').textContent));
        hdevelop = await page.textContent('#code');
        await page.click('#tab-cpp');
        cpp = await page.textContent('#code');
        values = await page.evaluate((list) => Object.fromEntries(list.map((n) => {
          const input = document.querySelector(`[data-param-number=${n}]`) || document.querySelector(`[data-param=${n}]`);
          return [n, input ? input.value : null];
        })), names);
      } finally {
        await page.close();
      }
    });
    const lines = hdevelop.trim().split('\n');
    assert.match(lines[0], /^open_framegrabber \('Korbelanti', .*'Gray', .*'KB-GE-500M@ETH192\.0\.2\.10', -1, -1, AcqHandle\)$/);
    assert.equal(lines.at(-1), 'grab_image (Image, AcqHandle)');
    const setNames = lines.slice(1, -1).map((l) => l.match(/^set_framegrabber_param \(AcqHandle, '(\w+)', /)[1]);
    // Each changed parameter once, in an order that applies: the depth first, the region's
    // preset before its size, the size before its offset, manual exposure before the time.
    for (const name of ['bits_per_channel', 'width', 'height', 'offsetY', 'exposure_mode', 'shutter', 'rotate', 'gain'])
      assert.equal(setNames.filter((n) => n === name).length, 1, `${name} in ${setNames}`);
    const before = (a, b) => assert.ok(setNames.indexOf(a) < setNames.indexOf(b), `${a} before ${b}: ${setNames}`);
    assert.equal(setNames[0], 'bits_per_channel');
    for (const offset of ['offsetX', 'offsetY'].filter((n) => setNames.includes(n))) {
      before('width', offset);
      before('height', offset);
    }
    if (setNames.includes('resolution')) before('resolution', 'width');
    before('exposure_mode', 'shutter');
    // The C++ tab says the same, call for call.
    const cppSets = [...cpp.matchAll(/acq\.SetFramegrabberParam\("(\w+)", ([^)]*)\);/g)].map((m) => m[1]);
    assert.deepEqual(cppSets, setNames);
    assert.match(cpp, /HFramegrabber acq\("Korbelanti", .*"KB-GE-500M@ETH192\.0\.2\.10", -1, -1\);/);

    // The view has ended and closed the camera: the lines open it afresh.
    const file = path.join(h.workDir, 'code.hdev.txt');
    fs.writeFileSync(file, hdevelop);
    const run = await h.runCheck(['code', file, ...names]);
    assert.equal(run.code, 0, run.stderr);
    // 12 bits per channel come as 16-bit images; without the depth's line they would be 8-bit.
    assert.match(run.stdout, /^grab 1024x768, 1 channels of 16 bits$/m);
    const replayed = Object.fromEntries(run.stdout.trim().split('\n').slice(1).map((l) => l.split('=')));
    assert.deepEqual(Object.keys(replayed), names);
    for (const name of names.filter((n) => values[n] !== null)) assert.equal(Number(replayed[name]) || replayed[name], Number(values[name]) || values[name], name);
  });
});

describe('ending', () => {
  const cases = [
    { what: 'while frames come', args: [], state: 'grabbing', signal: 'SIGINT', code: 130, name: 'Ctrl-C' },
    { what: 'while a grab waits without limit for a hardware trigger', args: ['--set', 'trigger_mode=2', '--set', 'grab_timeout=-1'], state: 'waiting-hardware', signal: 'SIGINT', code: 130, name: 'Ctrl-C' },
    { what: 'while frames come', args: [], state: 'grabbing', signal: 'SIGTERM', code: 143, name: 'SIGTERM' },
  ];
  for (const c of cases) {
    test(`${c.name} ends kbacq view within a second ${c.what}, the camera closed, nothing held`, async () => {
      const view = await h.startView(c.args);
      try {
        const page = await h.openPage(browser, view, c.state === 'grabbing' ? 2 : 0);
        await page.waitForFunction((s) => window.kbView.status && window.kbView.status.state === s, c.state);
        const snapshots = path.join(process.env.TMPDIR || '/tmp', `kbacq-view-${view.token.slice(0, 16)}`);
        assert.ok(!fs.existsSync(snapshots), 'snapshots are made in memory, in no directory');
        const ended = await view.stop(c.signal);
        assert.equal(ended.code, c.code, ended.output);
        assert.ok(ended.ms < 1000, `ended after ${ended.ms} ms`);
        assert.match(ended.output, new RegExp(`^interrupted +by ${c.name}$`, 'm'));
        assert.match(ended.output, /^camera +closed$/m);
        await page.waitForFunction(() => document.getElementById('state').classList.contains('closed'));
        await page.close();
        // The port is free again.
        await new Promise((resolve, reject) => {
          const server = http.createServer().listen(view.port, '127.0.0.1', () => server.close(resolve));
          server.on('error', reject);
        });
      } finally {
        view.kill();
      }
    });
  }
});
