// The view's settings file in a real browser: Save settings writes what `kbacq save` writes, Load
// settings checks and applies a file as `kbacq load` does.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

let browser;
before(async () => { browser = await h.openBrowser(); });
after(async () => { await browser.close(); });

async function withPage(args, body) {
  const view = await h.startView(args);
  try {
    const page = await h.openPage(browser, view, 1);
    try {
      return await body(page, view);
    } finally {
      await page.close();
    }
  } finally {
    view.kill();
  }
}

function kbacq(args) {
  return new Promise((resolve) => {
    execFile(path.join(h.bin, 'kbacq'), args, { env: h.env, maxBuffer: 1 << 22 }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code ?? 1 : 0, stdout, stderr }));
  });
}

const control = (name) => `[data-param-number=${name}], select[data-param=${name}]`;

async function setControl(page, name, value) {
  const count = await page.evaluate((n) => window.kbView.results.filter((r) => r.name === n).length, name);
  const selector = control(name);
  if (await page.locator(`select[data-param=${name}]`).count()) await page.selectOption(selector, value);
  else {
    await page.fill(selector, value);
    await page.dispatchEvent(selector, 'change');
  }
  await page.waitForFunction(([n, c]) => window.kbView.results.filter((r) => r.name === n).length > c, [name, count]);
}

// The file chosen in the page, and the answer of the tool to it.
async function load(page, file) {
  const count = await page.evaluate(() => window.kbView.settings.filter((s) => s.kind === 'loaded').length);
  await page.setInputFiles('#settings-file', file);
  await page.waitForFunction((c) => window.kbView.settings.filter((s) => s.kind === 'loaded').length > c, count);
  return page.evaluate(() => window.kbView.settings.filter((s) => s.kind === 'loaded').at(-1));
}

async function waitControl(page, name, value) {
  await page.waitForFunction(([s, v]) => document.querySelector(s).value === v, [control(name), value]);
}

// What `kbacq load` prints of a file's faults and refusals, named as the page names the file.
async function loadLines(file) {
  const run = await kbacq(['load', file]);
  const lines = run.stderr.trim().split('\n').map((l) => l.replace(/^kbacq: /, '').split(file).join(path.basename(file)));
  return { code: run.code, lines };
}

const withoutTime = (text) => text.replace(/^ {2}"saved": .*$/m, '');

describe('settings file', () => {
  test('Save settings gives what kbacq save writes; loading it undoes later changes', async () => {
    const saved = path.join(h.workDir, 'view-saved.settings.json');
    // Manual exposure: under automatic exposure the camera moves its shutter from frame to frame,
    // and two saves a moment apart differ in it.
    await withPage(['--set', 'exposure_mode=0'], async (page) => {
      await setControl(page, 'gain', '2.5');
      await setControl(page, 'rotate', '180');
      const download = page.waitForEvent('download');
      await page.click('#save-settings');
      const file = await download;
      assert.equal(file.suggestedFilename(), 'KB-U3-130C.settings.json');
      await file.saveAs(saved);
      const json = JSON.parse(fs.readFileSync(saved, 'utf8'));
      assert.equal(json.device, 'KB-U3-130C');
      assert.equal(json.parameters.gain, 2.5);
      assert.equal(json.parameters.rotate, '180');

      // Changed after saving, then loaded back: the camera and the controls hold the file's values.
      await setControl(page, 'gain', '7');
      await setControl(page, 'rotate', '90');
      await setControl(page, 'shutter', '2000');
      await waitControl(page, 'gain', '7');
      const loaded = await load(page, saved);
      assert.equal(loaded.outcome, 'applied', JSON.stringify(loaded));
      assert.deepEqual([loaded.problems, loaded.refused], [[], []]);
      assert.equal(loaded.total, Object.keys(json.parameters).length);
      assert.equal(loaded.applied, loaded.total);
      await waitControl(page, 'gain', '2.5');
      await waitControl(page, 'rotate', '180');
      await waitControl(page, 'shutter', String(json.parameters.shutter));
      assert.match(await page.textContent('#settings-summary'), /view-saved\.settings\.json: 48 of 48 applied/);
      // The page saves the camera as it now is: the same file but for its time.
      const again = page.waitForEvent('download');
      await page.click('#save-settings');
      const second = path.join(h.workDir, 'view-saved-again.settings.json');
      await (await again).saveAs(second);
      assert.equal(withoutTime(fs.readFileSync(second, 'utf8')), withoutTime(fs.readFileSync(saved, 'utf8')));
    });
    // A new process opens the camera fresh, applies the page's file and saves: the same bytes.
    const written = path.join(h.workDir, 'kbacq-saved.settings.json');
    const run = await kbacq(['save', written, '--settings', saved]);
    assert.equal(run.code, 0, run.stderr);
    assert.equal(withoutTime(fs.readFileSync(written, 'utf8')), withoutTime(fs.readFileSync(saved, 'utf8')));
  });

  // Each file sets gain and rotate beside its fault; nothing of it may reach the camera.
  const head = '{\n  "kbacq_settings": 1,\n  "parameters": {\n    "rotate": "180",\n';
  const malformed = [
    { name: 'cut', text: `${head}    "gain": 4.0`, line: 5 },
    { name: 'trailing-comma', text: `${head}    "gain": 4.0,\n  }\n}\n`, line: 6 },
    { name: 'wrong-type', text: `${head}    "gain": "high"\n  }\n}\n`, line: 5 },
    { name: 'unknown-name', text: `${head}    "gain": 4.0,\n    "no_such_knob": 1\n  }\n}\n`, line: 6 },
    { name: 'word-outside-list', text: `${head}    "gain": 4.0,\n    "vertical_mirror_enable": "sideways"\n  }\n}\n`, line: 6 },
    { name: 'no-version', text: '{\n  "parameters": {\n    "rotate": "180",\n    "gain": 4.0\n  }\n}\n', line: 1 },
  ];
  test('a malformed file changes nothing and the page names the place as kbacq load does', () => withPage([], async (page) => {
    for (const c of malformed) {
      const file = path.join(h.workDir, `malformed-${c.name}.json`);
      fs.writeFileSync(file, c.text);
      const loaded = await load(page, file);
      assert.equal(loaded.outcome, 'malformed', c.name);
      assert.equal(loaded.applied, 0, c.name);
      assert.equal(loaded.problems[0].line, c.line, `${c.name}: ${JSON.stringify(loaded.problems)}`);
      const shown = await page.$$eval('#settings-lines li', (items) => items.map((i) => i.textContent));
      const expected = await loadLines(file);
      assert.equal(expected.code, 8, c.name);
      // kbacq load's lines, then its "nothing applied".
      assert.deepEqual(shown, expected.lines.slice(0, -1), c.name);
      assert.equal(await page.textContent('#settings-summary'), expected.lines.at(-1), c.name);
      assert.equal(await page.inputValue(control('gain')), '1', c.name);
      assert.equal(await page.inputValue(control('rotate')), 'disable', c.name);
    }
    assert.equal(await page.evaluate(() => window.kbView.results.length), 0, 'no value was set');
  }));

  test('each value the camera refuses is shown with its status beside its control; the rest applies', () => withPage([], async (page) => {
    const file = path.join(h.workDir, 'partly-refused.json');
    // Channel gains far outside their range pass the check (a range is told, not enforced) and
    // are refused by the interface, whose hundredths hold no such value.
    fs.writeFileSync(file, '{\n  "kbacq_settings": 1,\n  "parameters": {\n    "red_gain": 1e12,\n'
                         + '    "gain": 4.0,\n    "blue_gain": 1e12\n  }\n}\n');
    const loaded = await load(page, file);
    assert.equal(loaded.outcome, 'some-refused');
    assert.deepEqual([loaded.applied, loaded.total], [1, 3]);
    assert.deepEqual(loaded.refused.map((r) => [r.name, r.line, r.status]),
                     [['red_gain', 4, 5326], ['blue_gain', 6, 5326]]);
    await waitControl(page, 'gain', '4');
    for (const name of ['red_gain', 'blue_gain']) {
      const row = page.locator(`.param[data-name=${name}]`);
      assert.match(await row.locator('.status').textContent(), /status 5326 \(value not accepted\)/);
      assert.equal(await page.inputValue(control(name)), '1');
    }
    const shown = await page.$$eval('#settings-lines li', (items) => items.map((i) => i.textContent));
    const expected = await loadLines(file);
    assert.equal(expected.code, 5);
    // The page lists what was refused; kbacq load also warns of the ranges first.
    assert.deepEqual(shown, expected.lines.filter((l) => !l.includes(': warning: ')));
    // A later file that applies whole clears the marks.
    const good = path.join(h.workDir, 'gain-only.json');
    fs.writeFileSync(good, '{"kbacq_settings": 1, "parameters": {"gain": 3.0}}\n');
    assert.equal((await load(page, good)).outcome, 'applied');
    await waitControl(page, 'gain', '3');
    assert.equal(await page.locator('.param.refused').count(), 0);
  }));

  // Whatever file is chosen, its faults are shown at their places and the page stays connected:
  // bytes that are not UTF-8 the page places itself; a megabyte of control characters, six
  // bytes each in JSON, reaches the tool, which places the fault as kbacq load does.
  test('a file of bytes that are not UTF-8, or of control characters, shows its faults; the page stays connected', () => withPage([], async (page) => {
    const notUtf8 = [
      { name: 'all-ff', bytes: Buffer.alloc(1 << 20, 0xff), place: '1:1', byte: '0xFF', fix: /a settings file is UTF-8$/ },
      { name: 'utf16', bytes: Buffer.from('\ufeff{"kbacq_settings": 1, "parameters": {}}\n', 'utf16le'), place: '1:1', byte: '0xFF', fix: /the file is UTF-16: save it as UTF-8$/ },
      // A sequence cut short in a name: its first byte is the place.
      { name: 'cut', bytes: Buffer.concat([Buffer.from(`${head}    "gain": 4.0,\n    "g`), Buffer.from([0xe2, 0x82]), Buffer.from('x": 1\n  }\n}\n')]),
        place: '6:7', byte: '0xE2', fix: /a settings file is UTF-8$/ },
      // An encoded surrogate, which TextDecoder refuses as well.
      { name: 'surrogate', bytes: Buffer.concat([Buffer.from('{"kbacq_settings": 1, "parameters": {"'), Buffer.from([0xed, 0xa0, 0x80]), Buffer.from('": 1}}')]),
        place: '1:39', byte: '0xED', fix: /a settings file is UTF-8$/ },
    ];
    for (const c of notUtf8) {
      const name = `not-utf8-${c.name}.json`;
      fs.writeFileSync(path.join(h.workDir, name), c.bytes);
      await page.setInputFiles('#settings-file', path.join(h.workDir, name));
      await page.waitForFunction((n) => (document.querySelector('#settings-lines li') || {}).textContent?.startsWith(n), name);
      const shown = await page.$$eval('#settings-lines li', (items) => items.map((i) => i.textContent));
      assert.equal(shown.length, 1, c.name);
      assert.ok(shown[0].startsWith(`${name}:${c.place}: byte ${c.byte} is not UTF-8 text; `), shown[0]);
      assert.match(shown[0], c.fix);
      assert.equal(await page.textContent('#settings-summary'), `${name}: nothing applied`);
    }

    const controls = path.join(h.workDir, 'control-characters.json');
    fs.writeFileSync(controls, Buffer.alloc(1 << 20, 0x01));
    const loaded = await load(page, controls);
    assert.equal(loaded.outcome, 'malformed');
    assert.deepEqual([loaded.problems[0].line, loaded.problems[0].column], [1, 1]);
    const expected = await loadLines(controls);
    assert.equal(expected.code, 8);
    assert.deepEqual(await page.$$eval('#settings-lines li', (items) => items.map((i) => i.textContent)), expected.lines.slice(0, -1));

    assert.equal(await page.inputValue(control('gain')), '1', 'nothing applied');
    assert.equal(await page.inputValue(control('rotate')), 'disable', 'nothing applied');
    // Still connected: a change reaches the camera and comes back.
    await setControl(page, 'gain', '2.5');
    await waitControl(page, 'gain', '2.5');
    assert.doesNotMatch(await page.textContent('#device'), /disconnected/);
  }));

  test('the tool bounds a settings text as kbacq load does and takes no other large message', () => withPage([], async (page, view) => {
    const answers = await page.evaluate(async ([url, max]) => {
      const socket = new WebSocket(url);
      const texts = [];
      await new Promise((resolve) => socket.addEventListener('open', resolve));
      socket.addEventListener('message', (e) => { if (typeof e.data === 'string') texts.push(JSON.parse(e.data)); });
      const body = '{"kbacq_settings": 1, "parameters": {}}';
      const sent = [
        { kind: 'load', id: 21, text: body + ' '.repeat(max + 1 - body.length) },
        { kind: 'load', id: 22, text: body + ' '.repeat(max - body.length) },
        { kind: 'load', id: 23 },
        { kind: 'set', id: 24, name: 'gain', value: 2, pad: 'x'.repeat(8192) },
      ];
      for (const s of sent) socket.send(JSON.stringify(s));
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const open = socket.readyState === WebSocket.OPEN;
      socket.close();
      return { open, texts: texts.filter((t) => t.id >= 21) };
    }, [`ws://127.0.0.1:${view.port}/ws?token=${view.token}`, 1 << 20]);
    const byId = (id) => answers.texts.find((a) => a.id === id);
    assert.equal(byId(21).kind, 'refused');
    assert.equal(byId(21).text, 'larger than 1 MiB, no settings file');
    // Exactly the bound is a file: an empty one, all applied.
    assert.equal(byId(22).kind, 'loaded');
    assert.deepEqual([byId(22).outcome, byId(22).total], ['applied', 0]);
    assert.equal(byId(23).text, 'no settings file');
    assert.match(byId(24).text, /larger than 4096 bytes/);
    assert.ok(answers.open, 'the page stays connected');
    assert.equal(await page.inputValue(control('gain')), '1');

    // The page does not send a file over the bound.
    const large = path.join(h.workDir, 'large.json');
    fs.writeFileSync(large, ' '.repeat((1 << 20) + 1));
    await page.setInputFiles('#settings-file', large);
    await page.waitForFunction(() => /larger than 1 MiB/.test(document.getElementById('settings-summary').textContent));
  }));
});
