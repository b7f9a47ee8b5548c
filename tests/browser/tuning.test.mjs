// The live view shows what tuning does: the simulated chart answers shutter, gain, gamma and
// saturation, and it moves from frame to frame. Two screenshots stay in the build folder.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';

let browser;
before(async () => { browser = await h.openBrowser(); });
after(async () => { await browser.close(); });

// The mean of each channel the canvas shows, and the largest difference between the channels of
// one pixel, over a view started with `sets`.
async function look(sets, screenshot) {
  const args = ['--color-space', 'BGR24'];
  for (const s of sets) args.push('--set', s);
  const view = await h.startView(args);
  try {
    const page = await h.openPage(browser, view, 3);
    const canvas = await h.readCanvas(page);
    if (screenshot) await page.screenshot({ path: path.join(h.buildDir, screenshot) });
    await page.waitForFunction((n) => window.kbView.lastFrame.number > n, canvas.frame.number, { timeout: 20000 });
    const later = await h.readCanvas(page);
    await page.close();
    const s = canvas.shades;
    const sums = [0, 0, 0];
    let spread = 0;
    let moved = 0;
    for (let i = 0; i < s.length; i += 3) {
      for (let k = 0; k < 3; k++) sums[k] += s[i + k];
      spread = Math.max(spread, Math.max(s[i], s[i + 1], s[i + 2]) - Math.min(s[i], s[i + 1], s[i + 2]));
    }
    for (let i = 0; i < s.length; i++) if (Math.abs(s[i] - later.shades[i]) > 64) moved++;
    const n = s.length / 3;
    return { mean: sums.map((v) => v / n), spread, moved: moved / s.length };
  } finally {
    view.kill();
  }
}

const average = (m) => (m[0] + m[1] + m[2]) / 3;

test('the chart answers its knobs and moves', async () => {
  const plain = await look([], 'chart-default.png');
  // Between frames the moving bar changes a part of the picture far beyond the noise.
  assert.ok(plain.moved > 0.001, `only ${plain.moved} of the samples changed between frames`);
  const cases = [
    { what: 'a shorter shutter darkens', sets: ['exposure_mode=0', 'shutter=2500'], darker: true },
    { what: 'a longer shutter brightens', sets: ['exposure_mode=0', 'shutter=30000'], darker: false },
    { what: 'more gain brightens', sets: ['exposure_mode=0', 'gain=3'], darker: false },
    { what: 'gamma above 100 darkens the mid-tones', sets: ['gamma=250'], darker: true, screenshot: 'chart-gamma-250.png' },
  ];
  for (const c of cases) {
    const seen = await look(c.sets, c.screenshot);
    const change = average(seen.mean) - average(plain.mean);
    assert.ok(c.darker ? change < -10 : change > 10, `${c.what}: mean ${average(plain.mean)} -> ${average(seen.mean)}`);
  }
  // Saturation 0 makes colour gray: the channels of a pixel agree (the stamp aside, a few pixels).
  assert.ok(plain.spread > 100, `the chart's colours differ by ${plain.spread} at most`);
  const gray = await look(['saturation=0']);
  assert.ok(gray.spread <= 2 || gray.mean.every((m) => Math.abs(m - gray.mean[0]) < 0.5),
    `saturation 0 leaves channels ${gray.mean} apart by up to ${gray.spread}`);
});
