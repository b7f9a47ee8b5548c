// kbacq view's frames made ready off the page's thread, a band of strips by each of several
// workers (the form is in tools/kbacq/view/Protocol.h): the band fetched, each channel's strips
// inflated and each row's differences from the sample to the left summed back; for 8-bit frames
// also the band's canvas pixels and the histogram of each channel, so that the page's thread only
// puts them on the canvas. Answers {id, planes, rgba, bins}: planes null when the band does not
// come or is not exactly the one asked for.
import {
  FRAME_CHANNELS_AT, FRAME_FIRST_STRIP_AT, FRAME_FORM_AT, FRAME_FORM_STRIPS, FRAME_HEADER_BYTES, FRAME_HEIGHT_AT,
  FRAME_MARK, FRAME_NUMBER_AT, FRAME_SAMPLE_BYTES_AT, FRAME_STRIP_COUNT_AT, FRAME_STRIP_ROWS_AT, FRAME_WIDTH_AT,
} from './protocol.js?token={{token}}';

// Inflates into `out`, which it must fill exactly.
async function inflate(deflated, out) {
  const stream = new DecompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  writer.write(deflated).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const bytes = out.length;
  let at = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (value.length > bytes - at) {
        reader.cancel().catch(() => {});
        return false;
      }
      out.set(value, at);
      at += value.length;
    }
  } catch {
    return false;
  }
  return at === bytes;
}

function sumRows(plane, width) {
  // The running sum wraps as the samples do: modulo 256 or 65536.
  const mask = plane.BYTES_PER_ELEMENT === 1 ? 0xff : 0xffff;
  for (let row = 0; row < plane.length; row += width) {
    const end = row + width;
    let value = plane[row];
    for (let i = row + 1; i < end; i++) {
      value = (value + plane[i]) & mask;
      plane[i] = value;
    }
  }
}

// Buffers the page gave back once their frame was replaced, by size: a fresh buffer of a large
// band each frame kept the browser's collector busy enough to hold up the stream every second.
const pool = { bySize: new Map(), kept: 0 };
const kPoolBuffers = 24;

function buffer(bytes) {
  const free = pool.bySize.get(bytes);
  if (free && free.length) {
    pool.kept--;
    return free.pop();
  }
  return new ArrayBuffer(bytes);
}

function giveBack(buffers) {
  for (const b of buffers) {
    // A size no longer asked for (another frame size) makes room.
    if (pool.kept >= kPoolBuffers) {
      pool.bySize.clear();
      pool.kept = 0;
    }
    if (!pool.bySize.has(b.byteLength)) pool.bySize.set(b.byteLength, []);
    pool.bySize.get(b.byteLength).push(b);
    pool.kept++;
  }
}

// Canvas pixels are RGBA bytes: on the little-endian machines browsers run on, one 32-bit word
// is 0xAABBGGRR. The pixels of `planes` (8-bit, one or three) into `rgba`, counted into `bins`.
function pixelsOf(planes, rgba, bins) {
  const n = planes[0].length;
  if (planes.length === 3) {
    const [r, g, b] = planes;
    const [h0, h1, h2] = bins;
    for (let i = 0; i < n; i++) {
      const rv = r[i], gv = g[i], bv = b[i];
      rgba[i] = 0xff000000 | (bv << 16) | (gv << 8) | rv;
      h0[rv]++; h1[gv]++; h2[bv]++;
    }
  } else {
    const p = planes[0];
    const h0 = bins[0];
    for (let i = 0; i < n; i++) {
      const v = p[i];
      rgba[i] = 0xff000000 | (v << 16) | (v << 8) | v;
      h0[v]++;
    }
  }
}

// Whether the message's header is that of the band asked for.
function isBand(view, header, first, count) {
  const mark = String.fromCharCode(view.getUint8(0), view.getUint8(1), view.getUint8(2), view.getUint8(3));
  const expected = [
    [FRAME_NUMBER_AT, header.number], [FRAME_WIDTH_AT, header.width], [FRAME_HEIGHT_AT, header.height],
    [FRAME_CHANNELS_AT, header.channels], [FRAME_SAMPLE_BYTES_AT, header.sampleBytes],
    [FRAME_FORM_AT, FRAME_FORM_STRIPS], [FRAME_STRIP_ROWS_AT, header.stripRows],
    [FRAME_FIRST_STRIP_AT, first], [FRAME_STRIP_COUNT_AT, count],
  ];
  return mark === FRAME_MARK && expected.every(([at, value]) => view.getUint32(at, true) === value);
}

// A band is answered from frames kbacq holds as soon as they are deflated: one that does not
// come soon will not.
const kBandTimeMs = 10000;

// The band fetched and read as it arrives, each strip inflated into its plane and summed back as
// soon as its bytes are in, and its pixels made once all its planes are, so that this work
// overlaps the transfer. `arrived` is called once the band is in (or will not come). Resolves to
// {planes (each the band's rows of one channel), rgba and bins (8-bit frames)}, or null when the
// band is not exactly the one asked for.
async function readBand(url, header, first, count, arrived) {
  const { width, height, channels, sampleBytes, stripRows } = header;
  const row = first * stripRows;
  const rows = Math.min(height, (first + count) * stripRows) - row;
  const entries = count * channels;
  const tableEnd = FRAME_HEADER_BYTES + 4 * entries;
  // Deflate's stored blocks grow what does not shrink by a few bytes a block: twice the band's
  // samples bound what a band can be, so that no answer decides how much is held.
  const maxBytes = tableEnd + 2 * rows * width * sampleBytes * channels + 1024;
  let response;
  try {
    response = await fetch(url, { cache: 'no-store', signal: AbortSignal.timeout(kBandTimeMs) });
  } catch {
    arrived();
    return null;
  }
  const length = Number(response.headers.get('content-length'));
  if (response.status !== 200 || !Number.isSafeInteger(length) || length < tableEnd || length > maxBytes) {
    response.body?.cancel().catch(() => {});
    arrived();
    return null;
  }
  const bytes = new Uint8Array(length);
  const planes = Array.from({ length: channels }, () => new Uint8Array(buffer(rows * width * sampleBytes)));
  const rgba = sampleBytes === 1 ? new Uint32Array(buffer(4 * rows * width)) : null;
  const bins = rgba ? planes.map(() => new Uint32Array(256)) : null;
  const summed = new Array(count).fill(0); // each strip's planes summed back
  const stripDone = (strip, top, stripRowsHere) => {
    if (++summed[strip] < channels || !rgba) return;
    const from = (top - row) * width;
    const to = from + stripRowsHere * width;
    pixelsOf(planes.map((plane) => plane.subarray(from, to)), rgba.subarray(from, to), bins);
  };
  const ends = []; // where each strip's bytes end, once the table is in
  const inflated = [];
  let received = 0;
  let good = true;
  const reader = response.body.getReader();
  try {
    while (good) {
      const { done, value } = await reader.read();
      if (done) break;
      if (value.length > length - received) {
        good = false;
        break;
      }
      bytes.set(value, received);
      received += value.length;
      if (!ends.length && received >= tableEnd) {
        const view = new DataView(bytes.buffer, 0, tableEnd);
        if (!isBand(view, header, first, count)) {
          good = false;
          break;
        }
        let end = tableEnd;
        for (let i = 0; i < entries; i++) ends.push((end += view.getUint32(FRAME_HEADER_BYTES + 4 * i, true)));
        if (end !== length) good = false;
      }
      while (good && ends.length && inflated.length < entries && ends[inflated.length] <= received) {
        const i = inflated.length;
        const strip = Math.floor(i / channels);
        const top = (first + strip) * stripRows;
        const stripRowsHere = Math.min(height, top + stripRows) - top;
        const stripBytes = stripRowsHere * width * sampleBytes;
        const at = (top - row) * width * sampleBytes;
        const start = i === 0 ? tableEnd : ends[i - 1];
        const target = planes[i % channels].subarray(at, at + stripBytes);
        inflated.push(inflate(bytes.subarray(start, ends[i]), target).then((ok) => {
          if (!ok) return false;
          sumRows(sampleBytes === 1 ? target : new Uint16Array(target.buffer, at, stripBytes / 2), width);
          stripDone(strip, top, stripRowsHere);
          return true;
        }));
      }
    }
  } catch {
    good = false;
  }
  if (!good) reader.cancel().catch(() => {});
  arrived();
  const placed = await Promise.all(inflated);
  if (!good || received !== length || placed.length !== entries || !placed.every(Boolean)) return null;
  return { planes: planes.map((plane) => plane.buffer), rgba: rgba && rgba.buffer, bins: bins && bins.map((b) => b.buffer) };
}

self.onmessage = async (event) => {
  if (event.data.giveBack) {
    giveBack(event.data.giveBack);
    return;
  }
  const { id, url, header, first, count } = event.data;
  // The page asks for the next frame once every band of this one has arrived.
  const band = await readBand(url, header, first, count, () => self.postMessage({ id, fetched: true }));
  if (!band) {
    self.postMessage({ id, planes: null });
    return;
  }
  const buffers = [...band.planes, ...(band.rgba ? [band.rgba, ...band.bins] : [])];
  self.postMessage({ id, ...band }, buffers);
};
