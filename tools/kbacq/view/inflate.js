// kbacq view's frame planes inflated off the page's thread, one worker a plane (the form is in
// tools/kbacq/view/Protocol.h): each row's differences from the sample to the left summed back.
// Answers {id, plane} with the plane's bytes, or null when they are not exactly `bytes` long.

async function inflate(deflated, bytes) {
  const stream = new DecompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  writer.write(deflated).catch(() => {});
  writer.close().catch(() => {});
  const reader = stream.readable.getReader();
  const out = new Uint8Array(bytes);
  let at = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (value.length > bytes - at) {
        reader.cancel().catch(() => {});
        return null;
      }
      out.set(value, at);
      at += value.length;
    }
  } catch {
    return null;
  }
  return at === bytes ? out : null;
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

self.onmessage = async (event) => {
  const { id, deflated, bytes, sampleBytes, width } = event.data;
  const out = await inflate(deflated, bytes);
  if (!out) {
    self.postMessage({ id, plane: null });
    return;
  }
  sumRows(sampleBytes === 1 ? out : new Uint16Array(out.buffer), width);
  self.postMessage({ id, plane: out.buffer }, [out.buffer]);
};
