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

// Canvas pixels are RGBA bytes: on the little-endian machines browsers run on, one 32-bit word
// is 0xAABBGGRR.
function pixelsOf(planes) {
  const n = planes[0].length;
  const rgba = new Uint32Array(n);
  const bins = planes.map(() => new Uint32Array(256));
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
  return { rgba, bins };
}

// The band's deflated strips, channel by channel in each, when the message is the band asked for.
function bandParts(buffer, header, first, count) {
  if (buffer.byteLength < FRAME_HEADER_BYTES) return null;
  const view = new DataView(buffer);
  const mark = String.fromCharCode(...new Uint8Array(buffer, 0, 4));
  const expected = [
    [FRAME_NUMBER_AT, header.number], [FRAME_WIDTH_AT, header.width], [FRAME_HEIGHT_AT, header.height],
    [FRAME_CHANNELS_AT, header.channels], [FRAME_SAMPLE_BYTES_AT, header.sampleBytes],
    [FRAME_FORM_AT, FRAME_FORM_STRIPS], [FRAME_STRIP_ROWS_AT, header.stripRows],
    [FRAME_FIRST_STRIP_AT, first], [FRAME_STRIP_COUNT_AT, count],
  ];
  if (mark !== FRAME_MARK || expected.some(([at, value]) => view.getUint32(at, true) !== value)) return null;
  const entries = count * header.channels;
  let offset = FRAME_HEADER_BYTES + 4 * entries;
  if (offset > buffer.byteLength) return null;
  const parts = [];
  for (let i = 0; i < entries; i++) {
    const length = view.getUint32(FRAME_HEADER_BYTES + 4 * i, true);
    if (length > buffer.byteLength - offset) return null;
    parts.push(new Uint8Array(buffer, offset, length));
    offset += length;
  }
  return offset === buffer.byteLength ? parts : null;
}

async function fetchBand(url) {
  try {
    const response = await fetch(url, { cache: 'no-store' });
    return response.status === 200 ? await response.arrayBuffer() : null;
  } catch {
    return null;
  }
}

// The band's planes, each its rows of one channel; null when a strip is not exactly its size.
async function bandPlanes(parts, header, first, count) {
  const { width, height, channels, sampleBytes, stripRows } = header;
  const row = first * stripRows;
  const rows = Math.min(height, (first + count) * stripRows) - row;
  const planes = Array.from({ length: channels }, () => new Uint8Array(rows * width * sampleBytes));
  const placed = await Promise.all(parts.map(async (part, i) => {
    const strip = Math.floor(i / channels);
    const top = (first + strip) * stripRows;
    const stripBytes = (Math.min(height, top + stripRows) - top) * width * sampleBytes;
    const at = (top - row) * width * sampleBytes;
    return inflate(part, planes[i % channels].subarray(at, at + stripBytes));
  }));
  if (!placed.every(Boolean)) return null;
  return planes.map((plane) => (sampleBytes === 1 ? plane : new Uint16Array(plane.buffer)));
}

self.onmessage = async (event) => {
  const { id, url, header, first, count } = event.data;
  const buffer = await fetchBand(url);
  const parts = buffer && bandParts(buffer, header, first, count);
  const planes = parts && (await bandPlanes(parts, header, first, count));
  if (!planes) {
    self.postMessage({ id, planes: null });
    return;
  }
  for (const plane of planes) sumRows(plane, header.width);
  const buffers = planes.map((plane) => plane.buffer);
  if (header.sampleBytes !== 1) {
    self.postMessage({ id, planes: buffers }, buffers);
    return;
  }
  const { rgba, bins } = pixelsOf(planes);
  const binBuffers = bins.map((b) => b.buffer);
  self.postMessage({ id, planes: buffers, rgba: rgba.buffer, bins: binBuffers }, [...buffers, rgba.buffer, ...binBuffers]);
};
