// The page never shows a frozen picture as live: a paused camera, a stalled connection, a
// dropped socket and the end of kbacq are each said in words, with the rates they have.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

let browser;
before(async () => { browser = await h.openBrowser(); });
after(async () => { await browser.close(); });

async function withPage(args, body) {
  const view = await h.startView(args);
  const page = await h.openPage(browser, view, 3);
  try {
    return await body(view, page);
  } finally {
    try { process.kill(view.pid, 'SIGCONT'); } catch { /* ended already */ }
    await page.close();
    view.kill();
  }
}

// Every text the header's state shows from now on, in order.
async function recordStates(page) {
  await page.evaluate(() => {
    window.kbStates = [document.getElementById('state').textContent];
    new MutationObserver(() => window.kbStates.push(document.getElementById('state').textContent))
      .observe(document.getElementById('state'), { childList: true, characterData: true, subtree: true });
  });
}

const header = (page) => page.evaluate(() => ({
  state: document.getElementById('state').textContent,
  camera: document.getElementById('camera-fps').textContent,
  display: document.getElementById('display-fps').textContent,
}));

// Live again: the header says so and frames are painted at a rate above 0.
async function waitLiveAgain(page) {
  const painted = await page.evaluate(() => window.kbView.painted);
  await page.waitForFunction((n) => window.kbView.painted > n + 5 &&
    document.getElementById('state').textContent === 'live' &&
    document.getElementById('display-fps').textContent !== '0.0 fps' &&
    document.getElementById('camera-fps').textContent !== '0.0 fps', painted, { timeout: 20000 });
}

// The controls a person could use; the names of those that are not disabled.
const enabledControls = (page) => page.evaluate(() =>
  [...document.querySelectorAll('button, input, select, textarea')].filter((e) => !e.disabled)
    .map((e) => e.id || e.dataset.param || e.dataset.paramNumber || e.dataset.action || e.outerHTML.slice(0, 60)));

describe('a stalled stream', () => {
  const pauses = [
    { what: 'the default time-out of a second', args: [], limit: 1.0 },
    { what: 'a time-out of 2.5 s', args: ['--set', 'grab_timeout=2500'], limit: 2.5 },
  ];
  for (const c of pauses) {
    test(`a paused camera is not live past ${c.what}, its rates fall to 0, and it comes back`, () => withPage(c.args, async (view, page) => {
      assert.equal((await header(page)).state, 'live');
      await recordStates(page);
      await page.click('[data-action="camera_pause"]');
      await page.waitForFunction(() => /^no frame for [\d.]+ s: the camera is paused/.test(document.getElementById('state').textContent) &&
        document.getElementById('display-fps').textContent === '0.0 fps' &&
        document.getElementById('camera-fps').textContent === '0.0 fps', null, { timeout: 20000 });
      // The first words of a stale picture come once the time-out has passed, not before (the
      // page cuts the tenths).
      const states = await page.evaluate(() => window.kbStates);
      const first = states.find((s) => s.startsWith('no frame for'));
      assert.ok(Number(first.match(/no frame for ([\d.]+) s/)[1]) >= c.limit, `${first} (${states.join(' | ')})`);
      assert.ok(!states.slice(states.indexOf(first)).includes('live'), states.join(' | '));
      await page.click('[data-action="camera_play"]');
      await waitLiveAgain(page);
    }));
  }

  test('a connection that carries nothing is stalled, not live, and recovers', () => withPage([], async (view, page) => {
    // kbacq held still: its socket stays open and nothing comes through it.
    process.kill(view.pid, 'SIGSTOP');
    await page.waitForFunction(() => /^no frame for [\d.]+ s: the connection is stalled/.test(document.getElementById('state').textContent),
      null, { timeout: 20000 });
    const stalled = await header(page);
    assert.equal(stalled.display, '0.0 fps', JSON.stringify(stalled));
    // The camera's rate is not known over a stalled connection: no figure rather than the last.
    assert.equal(stalled.camera, '—', JSON.stringify(stalled));
    await page.screenshot({ path: `${h.buildDir}/live-view-stalled.png` });
    process.kill(view.pid, 'SIGCONT');
    await waitLiveAgain(page);
    assert.equal(await page.evaluate(() => window.kbView.connection.opens), 1, 'the same socket carried on');
  }));
});

describe('the connection', () => {
  test('a dropped socket is opened again by itself and frames come again, the controls back as they were', () => withPage([], async (view, page) => {
    const controls = await enabledControls(page);
    assert.ok(controls.length > 20, controls.join(' '));
    await recordStates(page);
    await page.evaluate(() => window.kbView.dropConnection());
    await page.waitForFunction(() => window.kbView.connection.opens === 2, null, { timeout: 20000 });
    await waitLiveAgain(page);
    const states = await page.evaluate(() => window.kbStates);
    assert.ok(states.some((s) => /^connection lost: reconnecting \(attempt 1\)/.test(s)), states.join(' | '));
    assert.deepEqual((await enabledControls(page)).sort(), controls.sort());
  }));

  test('a socket dropped while kbacq is held up is tried again with back-off until kbacq answers', () => withPage([], async (view, page) => {
    await recordStates(page);
    process.kill(view.pid, 'SIGSTOP');
    await page.evaluate(() => window.kbView.dropConnection());
    // The first handshake waits in vain: a second attempt follows, and nothing says it ended.
    await page.waitForFunction(() => window.kbView.connection.attempt >= 2, null, { timeout: 30000 });
    const held = await page.evaluate(() => ({
      enabled: [...document.querySelectorAll('button, input, select')].filter((e) => !e.disabled).length,
      state: document.getElementById('state').textContent,
    }));
    assert.equal(held.enabled, 0, 'nothing can reach kbacq while the page reconnects');
    assert.match(held.state, /^connection lost: reconnecting \(attempt [2-9]\)/);
    process.kill(view.pid, 'SIGCONT');
    await waitLiveAgain(page);
    const states = await page.evaluate(() => window.kbStates);
    assert.ok(!states.some((s) => /ended/.test(s)), states.join(' | '));
  }));

  const endings = [
    { signal: 'SIGINT', code: 130 },
    { signal: 'SIGTERM', code: 143 },
  ];
  for (const c of endings) {
    test(`after kbacq ends by ${c.signal} the page says so and every control is disabled`, () => withPage([], async (view, page) => {
      const ended = await view.stop(c.signal);
      assert.equal(ended.code, c.code, ended.output);
      await page.waitForFunction(() => /kbacq has ended/.test(document.getElementById('state').textContent), null, { timeout: 20000 });
      assert.deepEqual(await enabledControls(page), []);
      const figures = await header(page);
      assert.equal(figures.display, '0.0 fps');
      assert.equal(figures.camera, '—');
      assert.match(await page.textContent('#device'), /\(disconnected\)$/);
      if (c.signal === 'SIGINT') await page.screenshot({ path: `${h.buildDir}/live-view-ended.png` });
      // It stays ended: no attempt brings the controls back.
      await h.sleep(1500);
      assert.deepEqual(await enabledControls(page), []);
      assert.equal(await page.evaluate(() => window.kbView.connection.state), 'ended');
    }));
  }
});
