// The picture pane as a person uses it: a 16-bit camera shown at its own depth, the histogram's
// figures, the crosshair and grid over the picture, zoom that refits, and a region drawn with the
// mouse that becomes the camera's region.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

let browser;
before(async () => { browser = await h.openBrowser(); });
after(async () => { await browser.close(); });

async function withView(args, body, options = {}) {
  const view = await h.startView(args, options);
  try {
    return await body(view);
  } finally {
    view.kill();
  }
}

// The frame painted, its values (the canvas's shades for 8-bit frames, which show them as they
// are; the page's planes for 16-bit ones), and the figures beside the histogram, all read in one
// go so that no frame is painted in between.
async function shownFrame(page) {
  return page.evaluate(() => {
    const frame = window.kbView.frameShown;
    const canvas = document.getElementById('picture');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const n = frame.width * frame.height;
    const planes = [];
    for (let c = 0; c < frame.channels; c++) {
      const plane = new Array(n);
      if (frame.sampleBytes === 2) for (let i = 0; i < n; i++) plane[i] = frame.planes[c][i];
      else for (let i = 0; i < n; i++) plane[i] = rgba[4 * i + c];
      planes.push(plane);
    }
    const rows = [...document.querySelectorAll('#histogram-figures tbody tr')]
      .map((row) => [...row.cells].map((cell) => cell.textContent));
    return { width: frame.width, height: frame.height, channels: frame.channels, number: frame.number,
             planes, rows, figures: window.kbView.figures };
  });
}

// Minimum, maximum, mean, standard deviation and share at `saturation` or above of one plane.
function figures(plane, saturation) {
  let min = Infinity, max = -Infinity, sum = 0, saturated = 0;
  for (const v of plane) {
    min = Math.min(min, v);
    max = Math.max(max, v);
    sum += v;
    if (v >= saturation) saturated++;
  }
  const mean = sum / plane.length;
  let squares = 0;
  for (const v of plane) squares += (v - mean) ** 2;
  return { min, max, mean, sd: Math.sqrt(squares / plane.length), saturated: saturated / plane.length };
}

function assertFigures(shown, saturation, names) {
  assert.equal(shown.rows.length, names.length, 'a row of figures a channel');
  shown.planes.forEach((plane, c) => {
    const f = figures(plane, saturation);
    const text = [names[c], String(f.min), String(f.max), f.mean.toFixed(1), f.sd.toFixed(1), `${(f.saturated * 100).toFixed(2)} %`];
    assert.deepEqual(shown.rows[c], text, `the figures of ${names[c]} as shown`);
    const exact = shown.figures[c];
    for (const key of ['min', 'max', 'mean', 'sd', 'saturated'])
      assert.ok(Math.abs(exact[key] - f[key]) <= 1e-9 * Math.max(1, Math.abs(f[key])), `${names[c]} ${key}: ${exact[key]} against ${f[key]}`);
  });
}

describe('16-bit images of a 12-bit camera', () => {
  test('open at the camera\'s depth, not black, with a window whose high stays above its low', () => withView(['--bits', '16'], async (view) => {
    const page = await h.openPage(browser, view, 3);
    try {
      assert.match(await page.textContent('#frame-size'), / gray 16-bit images of 12-bit samples$/);
      assert.deepEqual(await page.evaluate(() => [window.kbView.windowLow, window.kbView.windowHigh]), [0, 4095]);
      for (const [id, max] of [['window-low', '4094'], ['window-low-number', '4094'], ['window-high', '4095'], ['window-high-number', '4095']])
        assert.equal(await page.getAttribute(`#${id}`, 'max'), max, `${id} spans the 12-bit depth`);

      // Not black: the shades shown span most of the display's range.
      const canvas = await h.readCanvas(page);
      const shades = [...canvas.shades].sort((a, b) => a - b);
      const at = (share) => shades[Math.floor(share * (shades.length - 1))];
      assert.ok(at(0.99) - at(0.01) >= 128, `shades from ${at(0.01)} to ${at(0.99)}`);
      assert.ok(at(0.5) >= 48, `the median shade ${at(0.5)}`);

      // The figures of 16-bit samples, saturated at the depth's maximum.
      assertFigures(await shownFrame(page), 4095, ['gray']);
      await page.click('#crosshair');
      await page.click('#grid');
      await page.screenshot({ path: path.join(h.buildDir, 'live-view-16bit.png') });

      // A high typed under the low stops just above it; the low stays; the fields say so.
      const setNumber = async (id, value) => {
        await page.fill(`#${id}`, String(value));
        await page.dispatchEvent(`#${id}`, 'change');
      };
      await setNumber('window-low-number', 1000);
      await setNumber('window-high-number', 500);
      assert.deepEqual(await page.evaluate(() => [window.kbView.windowLow, window.kbView.windowHigh]), [1000, 1001]);
      assert.equal(await page.inputValue('#window-high-number'), '1001');
      assert.equal(await page.inputValue('#window-low-number'), '1000');
      await setNumber('window-low-number', 3000);
      assert.deepEqual(await page.evaluate(() => [window.kbView.windowLow, window.kbView.windowHigh]), [1000, 1001]);
      await setNumber('window-high-number', 99999);
      assert.deepEqual(await page.evaluate(() => [window.kbView.windowLow, window.kbView.windowHigh]), [1000, 4095]);

      // The window's controls on one line.
      const tops = await page.evaluate(() => [...document.getElementById('window-level').querySelectorAll('input, button')]
        .map((e) => { const box = e.getBoundingClientRect(); return box.top + box.height / 2; }));
      assert.ok(Math.max(...tops) - Math.min(...tops) < 4, `middles at ${tops.join(', ')}`);

    } finally {
      await page.close();
    }
  }));
});

describe('the histogram\'s figures', () => {
  for (const c of [{ name: 'gray8', args: [], names: ['gray'] }, { name: 'bgr24', args: ['--color-space', 'BGR24'], names: ['R', 'G', 'B'] }]) {
    test(`${c.name}: equal those of the frame shown`, () => withView(c.args, async (view) => {
      const page = await h.openPage(browser, view, 3);
      try {
        assertFigures(await shownFrame(page), 255, c.names);
      } finally {
        await page.close();
      }
    }));
  }
});

describe('overlays', () => {
  test('crosshair and grid are buttons with names, drawn over the picture and not into it', () => withView([], async (view) => {
    const page = await h.openPage(browser, view, 3);
    try {
      const overlayInk = () => page.evaluate(() => {
        const overlay = document.getElementById('overlay');
        const data = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
        let ink = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i]) ink++;
        return ink;
      });
      assert.equal(await overlayInk(), 0, 'nothing over the picture at first');
      for (const name of ['crosshair', 'grid']) {
        const button = page.getByRole('button', { name, exact: true });
        assert.equal(await button.getAttribute('aria-pressed'), 'false');
        const before = await overlayInk();
        await button.click();
        assert.equal(await button.getAttribute('aria-pressed'), 'true');
        assert.ok(await overlayInk() > before, `${name} drawn`);
      }
      assert.match(await page.textContent('#grid-step'), /^\d+ px$/);
      // The picture's pixels are still the frame's.
      const shown = await page.evaluate(() => {
        const frame = window.kbView.frameShown;
        const canvas = document.getElementById('picture');
        const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let differ = 0;
        for (let i = 0; i < frame.planes[0].length; i++) if (rgba[4 * i] !== frame.planes[0][i]) differ++;
        return differ;
      });
      assert.equal(shown, 0);
      await page.getByRole('button', { name: 'crosshair', exact: true }).click();
      await page.getByRole('button', { name: 'grid', exact: true }).click();
      assert.equal(await overlayInk(), 0, 'both off, nothing over the picture');
    } finally {
      await page.close();
    }
  }));
});

// The picture's place in the pane: its zoom, and its middle against the pane's.
function placement(page) {
  return page.evaluate(() => {
    const frame = window.kbView.lastFrame;
    const pane = document.getElementById('viewport').getBoundingClientRect();
    const box = document.getElementById('picture').getBoundingClientRect();
    return {
      width: frame.width,
      height: frame.height,
      zoom: box.width / frame.width,
      fit: Math.min(pane.width / frame.width, pane.height / frame.height),
      dx: box.left + box.width / 2 - (pane.left + pane.width / 2),
      dy: box.top + box.height / 2 - (pane.top + pane.height / 2),
    };
  });
}

describe('zoom', () => {
  test('refits, centred, when the frame\'s size changes', () => withView([], async (view) => {
    const page = await h.openPage(browser, view, 3);
    try {
      await page.click('#zoom-in');
      await page.click('#zoom-in');
      const zoomed = await placement(page);
      assert.ok(zoomed.zoom > zoomed.fit * 1.5, 'zoomed in by hand');
      for (const [param, value, size] of [['rotate', '90', [1024, 1280]], ['rotate', 'disable', [1280, 1024]]]) {
        await page.selectOption(`select[data-param=${param}]`, value);
        await page.waitForFunction(([w, hh]) => window.kbView.lastFrame.width === w && window.kbView.lastFrame.height === hh, size, { timeout: 20000 });
        const placed = await placement(page);
        assert.ok(Math.abs(placed.zoom - placed.fit) < 2e-3 * placed.fit, `${param} ${value}: zoom ${placed.zoom}, fit ${placed.fit}`);
        assert.ok(Math.abs(placed.dx) < 1 && Math.abs(placed.dy) < 1, `${param} ${value}: centred (${placed.dx}, ${placed.dy})`);
      }
    } finally {
      await page.close();
    }
  }));
});

// A mono camera whose picture stays the same from frame to frame but for its stamp.
const stillCamera = `camera KB-STILL
port USB3
sensor 640 480
type mono
bits 8
picture still
`;
const stampPixels = 40;

async function plane(page) {
  return page.evaluate(() => {
    const f = window.kbView.frameShown;
    return { width: f.width, height: f.height, values: Array.from(f.planes[0]) };
  });
}

// Drags the Region tool over the image pixels [x, x + width) × [y, y + height) of the frame
// shown, as a person does, and answers the region's result.
async function drawRegion(page, { x, y, width, height }) {
  await page.getByRole('button', { name: 'Region', exact: true }).click();
  const box = await page.evaluate(() => {
    const r = document.getElementById('picture').getBoundingClientRect();
    const f = window.kbView.lastFrame;
    return { left: r.left, top: r.top, sx: r.width / f.width, sy: r.height / f.height };
  });
  // Inside the first and the last pixel, so that they round out to those pixels' edges.
  const at = (px, py) => [box.left + px * box.sx, box.top + py * box.sy];
  const results = await page.evaluate(() => window.kbView.results.length);
  await page.mouse.move(...at(x + 0.2, y + 0.2));
  await page.mouse.down();
  await page.mouse.move(...at(x + width / 2, y + height / 2), { steps: 4 });
  await page.mouse.move(...at(x + width - 0.2, y + height - 0.2), { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction((n) => window.kbView.results.length > n, results, { timeout: 20000 });
  return page.evaluate(() => window.kbView.results[window.kbView.results.length - 1]);
}

describe('a region drawn on the picture', () => {
  test('becomes the camera\'s region, showing that part of the sensor', () => withView([], async (view) => {
    const page = await h.openPage(browser, view, 3);
    try {
      const full = await plane(page);
      assert.deepEqual([full.width, full.height], [640, 480]);
      // Zoomed and panned away from the fit: the drawing follows the picture on screen.
      await page.click('#zoom-in');
      const steps = [
        { drawn: { x: 100, y: 60, width: 200, height: 120 }, region: { width: 200, height: 120, offsetX: 100, offsetY: 60 } },
        // Within that region: its offsets add to the drawing's.
        { drawn: { x: 20, y: 10, width: 50, height: 40 }, region: { width: 50, height: 40, offsetX: 120, offsetY: 70 } },
      ];
      for (const { drawn, region } of steps) {
        const result = await drawRegion(page, drawn);
        assert.equal(result.name, 'region');
        assert.equal(result.outcome, 'taken', result.words);
        assert.equal(result.words, 'taken');
        assert.deepEqual(result.value, region);
        assert.equal(await page.getAttribute('#region-tool', 'aria-pressed'), 'false', 'the tool is done');
        await page.waitForFunction(([w, hh]) => window.kbView.frameShown.width === w && window.kbView.frameShown.height === hh,
                                   [region.width, region.height], { timeout: 20000 });
        const part = await plane(page);
        let differ = 0;
        for (let y = 0; y < part.height; y++)
          for (let x = y === 0 ? stampPixels : 0; x < part.width; x++)
            if (part.values[y * part.width + x] !== full.values[(y + region.offsetY) * full.width + x + region.offsetX]) differ++;
        assert.equal(differ, 0, `the region shows the sensor's ${region.width}×${region.height} at ${region.offsetX}, ${region.offsetY}`);
        assert.match(await page.textContent('#region-outcome'), /^region: taken$/);
      }
    } finally {
      await page.close();
    }
  }, { cameras: stillCamera }));
});

describe('a region drawn on a turned or binned picture', () => {
  // The region is the camera's own, before its turn and in sensor pixels for its offsets; the
  // next frame shows what was drawn, as it was shown (but for the two frames' stamps).
  const cases = [
    { name: 'turned 90', sets: ['rotate=90'], shown: [480, 640], drawn: { x: 100, y: 50, width: 80, height: 60 },
      region: { width: 60, height: 80, offsetX: 50, offsetY: 300 }, next: [80, 60] },
    { name: 'mirrored', sets: ['horizontal_mirror_enable=enable', 'vertical_mirror_enable=enable'], shown: [640, 480],
      drawn: { x: 100, y: 50, width: 80, height: 60 }, region: { width: 80, height: 60, offsetX: 460, offsetY: 370 }, next: [80, 60] },
    { name: 'binned 2×2', sets: ['resolution=255', 'resolution_mod=BINSUM2X'], shown: [320, 240],
      drawn: { x: 50, y: 40, width: 100, height: 60 }, region: { width: 100, height: 60, offsetX: 100, offsetY: 80 }, next: [100, 60] },
  ];
  for (const c of cases) {
    test(`${c.name}: the drawing is turned back into the camera's region`, () => withView(c.sets.flatMap((s) => ['--set', s]), async (view) => {
      const page = await h.openPage(browser, view, 3);
      try {
        const before = await plane(page);
        assert.deepEqual([before.width, before.height], c.shown);
        const result = await drawRegion(page, c.drawn);
        assert.equal(result.outcome, 'taken', result.words);
        assert.deepEqual(result.value, c.region);
        await page.waitForFunction(([w, hh]) => window.kbView.frameShown.width === w && window.kbView.frameShown.height === hh, c.next, { timeout: 20000 });
        const after = await plane(page);
        let differ = 0;
        for (let y = 0; y < after.height; y++)
          for (let x = 0; x < after.width; x++)
            if (after.values[y * after.width + x] !== before.values[(y + c.drawn.y) * before.width + x + c.drawn.x]) differ++;
        assert.ok(differ <= 2 * stampPixels, `${differ} pixels differ from what was drawn`);
      } finally {
        await page.close();
      }
    }, { cameras: stillCamera }));
  }
});
