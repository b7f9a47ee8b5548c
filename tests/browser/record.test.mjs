// Record from the live page in a real browser: the Record button starts kbacq's recording into
// the folder kbacq view was given, the page shows its figures while it runs, and after Stop the
// folder holds as many frame files as its index has lines, which the page's result names.
import assert from 'node:assert/strict';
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

function indexLines(folder) {
  const text = fs.readFileSync(path.join(folder, 'index.txt'), 'utf8');
  const lines = text.split('\n');
  assert.equal(lines[0], 'kbacq-recording 1');
  return lines.slice(1).filter((l) => l && !l.startsWith('#')).map((l) => {
    const f = l.split(' ');
    return { frame: Number(f[0]), file: f[7], droppedBefore: Number(f[8]) };
  });
}

describe('record from the live view', () => {
  test('Record, some frames, Stop: the folder has N files and N index lines, and the page showed the figures', async () => {
    const dir = path.join(h.workDir, `record-${process.pid}`);
    fs.rmSync(dir, { recursive: true, force: true });
    await withPage(['--record-dir', dir], async (page) => {
      await page.waitForFunction(() => window.kbView.recording && !document.getElementById('record').disabled);
      assert.equal(await page.textContent('#record'), 'Record');
      await page.click('#record');
      // The figures, live: written rises past 20 frames while the page shows them.
      await page.waitForFunction(() => Number(document.getElementById('record-written').textContent) >= 20, null, { timeout: 20000 });
      const shown = await page.evaluate(() => ({
        button: document.getElementById('record').textContent,
        state: document.getElementById('record-state').textContent,
        dropped: document.getElementById('record-dropped').textContent,
        rate: document.getElementById('record-rate').textContent,
        free: document.getElementById('record-free').textContent,
        figuresHidden: document.getElementById('record-figures').hidden,
        folder: window.kbView.recording.folder,
      }));
      assert.equal(shown.button, 'Stop');
      assert.equal(shown.figuresHidden, false);
      assert.match(shown.state, /^recording into \d{8}-\d{6} · \d+\.\d s$/);
      assert.equal(shown.dropped, '0');
      assert.match(shown.rate, /^\d+\.\d fps · \d+\.\d MB\/s$/);
      assert.doesNotMatch(shown.rate, /^0\.0 fps/);
      assert.match(shown.free, /^\d+\.\d GB$/);
      await page.screenshot({ path: path.join(h.workDir, 'record-running.png') });

      await page.click('#record');
      await page.waitForFunction(() => window.kbView.recordings.length === 1, null, { timeout: 20000 });
      const last = await page.evaluate(() => window.kbView.recordings[0]);
      const result = await page.textContent('#record-result');
      assert.equal(await page.textContent('#record'), 'Record');
      assert.equal(await page.isHidden('#record-figures'), true);
      assert.equal(last.folder, shown.folder);
      assert.equal(last.ok, true);
      assert.equal(last.dropped, 0);
      assert.match(result, new RegExp(`^${last.folder}: ${last.written} frames written of ${last.grabbed} grabbed, 0 dropped, in `));
      await page.screenshot({ path: path.join(h.workDir, 'record-ended.png') });

      const folder = path.join(dir, last.folder);
      const lines = indexLines(folder);
      const files = fs.readdirSync(folder).filter((f) => f.endsWith('.png')).sort();
      assert.ok(lines.length >= 20);
      assert.equal(lines.length, last.written);
      assert.equal(files.length, lines.length);
      assert.deepEqual(lines.map((l) => l.file).sort(), files);
      for (let i = 1; i < lines.length; i++) assert.ok(lines[i].frame > lines[i - 1].frame);
      assert.ok(fs.existsSync(path.join(folder, 'settings.json')));
    });
  });

  test('without --record-dir the button is disabled and says why', () => withPage([], async (page) => {
    await page.waitForFunction(() => window.kbView.recording);
    assert.equal(await page.isDisabled('#record'), true);
    assert.equal(await page.textContent('#record-state'), 'cannot record: kbacq view was started without --record-dir');
  }));

  test('a second page sees the recording and its Record is refused in words', async () => {
    const dir = path.join(h.workDir, `record-two-${process.pid}`);
    fs.rmSync(dir, { recursive: true, force: true });
    await withPage(['--record-dir', dir], async (page, view) => {
      const other = await h.openPage(browser, view, 1);
      try {
        await page.waitForFunction(() => window.kbView.recording && !document.getElementById('record').disabled);
        await page.click('#record');
        await other.waitForFunction(() => document.getElementById('record').textContent === 'Stop' &&
          Number(document.getElementById('record-written').textContent) > 0, null, { timeout: 20000 });
        // The other page's button stops the one recording; a start sent past it is refused.
        const refusal = await other.evaluate(() => new Promise((resolve) => {
          const socket = new WebSocket(`ws://${location.host}/ws?token=${new URLSearchParams(location.search).get('token')}`);
          socket.onopen = () => socket.send(JSON.stringify({ kind: 'record', id: 77, action: 'start' }));
          socket.onmessage = (event) => {
            const message = JSON.parse(event.data);
            if (message.kind === 'refused' && message.id === 77) { socket.close(); resolve(message.text); }
          };
        }));
        assert.match(refusal, /^a recording is already running, into \d{8}-\d{6}; one records at a time: Stop ends it$/);
        await other.click('#record');
        await page.waitForFunction(() => window.kbView.recordings.length === 1, null, { timeout: 20000 });
        assert.equal(await page.textContent('#record'), 'Record');
      } finally {
        await other.close();
      }
    });
  });
});
