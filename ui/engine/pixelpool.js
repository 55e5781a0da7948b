// @ts-check
// Pixel buffers for rendered pages, used again once the window has painted
// them. A fresh buffer of several megabytes costs more to allocate and touch
// than drawing a page of text does; a buffer given back is moved here (never
// shared), so it can't be painted twice and the window holds none it lost.

/**
 * At most this many buffers wait here… The window paints a page and gives its
 * buffer back before the next one comes, so a few cover scrolling and zooming;
 * more would only hold memory (a scanned file's web process has little to spare).
 */
const MAX_BUFFERS = 4;
/** …holding at most this many bytes in all. */
const MAX_BYTES = 64 << 20;

/** @type {ArrayBuffer[]} */
const pool = [];

/**
 * A buffer of at least `bytes` bytes: the smallest waiting one that fits
 * without wasting more than its size again, else a new one.
 * @param {number} bytes
 * @returns {ArrayBuffer}
 */
export function takeBuffer(bytes) {
  let best = -1;
  for (let k = 0; k < pool.length; k++) {
    const size = pool[k].byteLength;
    if (size >= bytes && size <= 2 * bytes && (best < 0 || size < pool[best].byteLength)) best = k;
  }
  if (best < 0) return new ArrayBuffer(bytes);
  return pool.splice(best, 1)[0];
}

/**
 * Request `recycle`: buffers of earlier renders, painted and moved back.
 * Buffers that are not ArrayBuffers, or emptied by a move elsewhere, are ignored;
 * beyond the limits the oldest waiting ones go.
 * @param {{ buffers: ArrayBuffer[] }} args
 */
export function recycle({ buffers }) {
  if (!Array.isArray(buffers)) throw new Error("recycle needs a list of buffers");
  for (const buffer of buffers) {
    if (buffer instanceof ArrayBuffer && buffer.byteLength > 0 && !pool.includes(buffer)) pool.push(buffer);
  }
  let total = pool.reduce((sum, b) => sum + b.byteLength, 0);
  while (pool.length > MAX_BUFFERS || total > MAX_BYTES)
    total -= /** @type {ArrayBuffer} */ (pool.shift()).byteLength;
}

/** The buffers waiting, as sizes (for tests). */
export function pooledSizes() {
  return pool.map((b) => b.byteLength);
}
