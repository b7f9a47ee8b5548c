// The live view's controls in a real browser: the camera model's groups, units, notes and mode
// names; a name for every control; and what became of each change, beside its control.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

let browser;
before(async () => { browser = await h.openBrowser(); });
after(async () => { await browser.close(); });

// Manual exposure: automatic exposure would move the shutter from frame to frame.
async function withPage(body) {
  const view = await h.startView(['--set', 'exposure_mode=0']);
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

const resultCount = (page, name) => page.evaluate((n) => window.kbView.results.filter((r) => r.name === n).length, name);

async function nextResult(page, name, count) {
  await page.waitForFunction(([n, c]) => window.kbView.results.filter((r) => r.name === n).length > c, [name, count]);
  return page.evaluate((n) => window.kbView.results.filter((r) => r.name === n).at(-1), name);
}

// The inputs, menus and buttons whose accessible name, as Chromium computes it for a screen
// reader, is empty. Hidden parts are shown first, so that every control the page has is asked.
async function namelessControls(page) {
  await page.evaluate(() => { for (const e of document.querySelectorAll('[hidden]')) e.hidden = false; });
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('Accessibility.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: 'input, select, button' });
    const nameless = [];
    for (const nodeId of nodeIds) {
      const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
      if (!(nodes[0]?.name?.value || '').trim()) nameless.push((await cdp.send('DOM.getOuterHTML', { nodeId })).outerHTML.slice(0, 120));
    }
    return { count: nodeIds.length, nameless };
  } finally {
    await cdp.detach();
  }
}

describe('controls', () => {
  test("the parameters stand in the camera model's groups with units, notes and the names of numbered modes", () => withPage(async (page) => {
    const groups = await page.$$eval('#params .group', (all) => all.map((g) => [g.querySelector('h3').textContent,
      [...g.querySelectorAll('.param')].map((r) => r.dataset.name)]));
    assert.deepEqual(groups.map(([title]) => title), ['Exposure', 'Image', 'Region', 'Colour', 'Trigger', 'Strobe', 'Lines', 'Other']);
    const members = Object.fromEntries(groups);
    for (const [group, name] of [['Exposure', 'shutter'], ['Exposure', 'exposure_mode'], ['Region', 'offsetX'], ['Colour', 'red_gain'],
                                 ['Trigger', 'grab_timeout'], ['Strobe', 'strobe_delay_time'], ['Lines', 'GPO0']])
      assert.ok(members[group].includes(name), `${name} under ${group}: ${members[group]}`);
    // Only what the model does not place, the read-only values and the actions, is "other".
    for (const name of members.Other)
      assert.equal(await page.locator(`.param[data-name=${name}] input[type=range], .param[data-name=${name}] select`).count(), 0, name);

    // The unit beside the name, the note below the control.
    assert.equal(await page.textContent('label[for=param-shutter]'), 'shutter µs');
    assert.equal(await page.textContent('label[for=param-grab_timeout]'), 'grab_timeout ms');
    assert.equal(await page.textContent('.param[data-name=grab_timeout] .param-note'), 'or -1: no limit');

    // trigger_mode once, in the trigger pane, a menu of its names.
    assert.equal(await page.locator('[data-param=trigger_mode], [data-param-number=trigger_mode]').count(), 1);
    assert.equal(await page.locator('.trigger select#trigger-mode[data-param=trigger_mode]').count(), 1);
    const options = (selector) => page.$$eval(`${selector} option`, (all) => all.map((o) => [o.value, o.textContent]));
    assert.deepEqual(await options('#trigger-mode'), [['0', 'continuous'], ['1', 'software trigger'], ['2', 'hardware trigger']]);
    assert.deepEqual(await options('select[data-param=exposure_mode]'), [['0', 'manual'], ['1', 'auto']]);
    assert.equal(await page.inputValue('select[data-param=exposure_mode]'), '0');
    // A name chosen, its number sent.
    const count = await resultCount(page, 'exposure_mode');
    await page.selectOption('select[data-param=exposure_mode]', { label: 'auto' });
    const result = await nextResult(page, 'exposure_mode', count);
    assert.deepEqual([result.status, result.value], [1, 1]);
    assert.equal(await page.inputValue('select[data-param=exposure_mode]'), '1');
  }));

  test('every control has a name a screen reader says', () => withPage(async (page) => {
    const { count, nameless } = await namelessControls(page);
    assert.ok(count > 60, `${count} controls`);
    assert.deepEqual(nameless, []);
    assert.equal(await page.getAttribute('[data-param-number=gain]', 'aria-label'), 'gain value');
    assert.equal(await page.getAttribute('label[for=param-gain]', 'for'), await page.getAttribute('input[data-param=gain]', 'id'));
  }));

  test("a number field shows the camera's value off the slider's grid", () => withPage(async (page) => {
    // The shutter's slider steps from its minimum: 10000 lies between two of its steps.
    const slider = await page.$eval('input[data-param=shutter]', (s) => ({ value: s.value, text: s.getAttribute('aria-valuetext') }));
    assert.notEqual(slider.value, '10000', 'the case needs a value off the grid');
    assert.equal(slider.text, '10000');
    assert.equal(await page.inputValue('[data-param-number=shutter]'), '10000');
    // A value typed off the grid is sent as typed, and the field is not held invalid for it.
    const count = await resultCount(page, 'shutter');
    await page.fill('[data-param-number=shutter]', '12345');
    await page.dispatchEvent('[data-param-number=shutter]', 'change');
    const result = await nextResult(page, 'shutter', count);
    assert.deepEqual([result.status, result.value], [1, 12345]);
    assert.equal(await page.inputValue('[data-param-number=shutter]'), '12345');
    assert.ok(await page.$eval('[data-param-number=shutter]', (n) => n.validity.valid));
  }));
});

describe('outcomes', () => {
  test("a value the camera does not take shows its words and the camera's value, focused or not; the same value sends again", () => withPage(async (page) => {
    // Out of the gain's range: the camera keeps what it had.
    for (const attempt of [1, 2]) {
      const count = await resultCount(page, 'gain');
      await page.fill('[data-param-number=gain]', '20');
      await page.dispatchEvent('[data-param-number=gain]', 'change');
      const result = await nextResult(page, 'gain', count);
      assert.equal(result.value, 1, `attempt ${attempt}`);
      const row = page.locator('.param[data-name=gain]');
      assert.match(await row.locator('.status').textContent(), /^not taken: the camera holds 1(\.0)?$/, `attempt ${attempt}`);
      assert.ok(await row.evaluate((r) => r.classList.contains('not-taken')));
      // The field still has the focus and shows what the camera holds.
      assert.ok(await page.$eval('[data-param-number=gain]', (n) => document.activeElement === n));
      assert.equal(await page.inputValue('[data-param-number=gain]'), '1', `attempt ${attempt}`);
    }

    // Taken: a brief mark. Enter sends the same value again, once a press.
    const row = page.locator('.param[data-name=shutter]');
    await page.fill('[data-param-number=shutter]', '20000');
    for (const press of [1, 2, 3]) {
      const count = await resultCount(page, 'shutter');
      await page.press('[data-param-number=shutter]', 'Enter');
      const result = await nextResult(page, 'shutter', count);
      assert.deepEqual([result.status, result.value], [1, 20000], `press ${press}`);
      assert.equal(await row.locator('.status').textContent(), '✓');
      await h.sleep(300);
      assert.equal(await resultCount(page, 'shutter'), count + 1, `press ${press}: one result`);
    }
    assert.ok(await row.evaluate((r) => r.classList.contains('taken') && !r.classList.contains('not-taken')));

    // A word outside the list is refused with the words of its status.
    await page.evaluate(() => document.querySelector('select[data-param=vertical_mirror_enable]').append(new Option('sideways', 'sideways')));
    const count = await resultCount(page, 'vertical_mirror_enable');
    await page.selectOption('select[data-param=vertical_mirror_enable]', 'sideways');
    const refused = await nextResult(page, 'vertical_mirror_enable', count);
    assert.notEqual(refused.status, 1);
    const mirror = page.locator('.param[data-name=vertical_mirror_enable]');
    assert.equal(await mirror.locator('.status').textContent(), refused.words);
    assert.ok(await mirror.evaluate((r) => r.classList.contains('refused')));
    assert.equal(await page.inputValue('select[data-param=vertical_mirror_enable]'), 'disable');

    await page.screenshot({ path: path.join(h.buildDir, 'live-view-controls.png') });
  }));
});
