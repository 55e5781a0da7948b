// @ts-check
// MuPDF objects made while a piece of work runs, released together when it ends.

/** @typedef {{ destroy(): void }} Releasable */

/**
 * Runs `fn` with a `hold` function that registers MuPDF objects (and returns
 * them); every registered object is destroyed when `fn` returns or throws.
 * @template T
 * @param {(hold: <O extends Releasable>(obj: O) => O) => T} fn
 * @returns {T}
 */
export function holding(fn) {
  /** @type {Releasable[]} */
  const held = [];
  const hold = (/** @type {any} */ obj) => {
    held.push(obj);
    return obj;
  };
  try {
    return fn(hold);
  } finally {
    for (let k = held.length - 1; k >= 0; k--) held[k].destroy();
  }
}
