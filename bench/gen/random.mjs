// @ts-check
// A small seeded generator, so every benchmark document comes out the same on every machine.

/**
 * mulberry32: fast, 32-bit state, good enough for picking words and shapes.
 * @param {number} seed
 * @returns {() => number} a function giving numbers in [0, 1)
 */
export function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * @param {() => number} rnd
 * @param {number} lo
 * @param {number} hi
 */
export function between(rnd, lo, hi) {
  return lo + (hi - lo) * rnd();
}

/**
 * @template T
 * @param {() => number} rnd
 * @param {T[]} list
 * @returns {T}
 */
export function pick(rnd, list) {
  return list[Math.floor(rnd() * list.length)];
}

/**
 * A number as PDF content wants it: short, never in exponent form, never -0.
 * @param {number} v
 */
export function num(v) {
  const s = (Math.round(v * 100) / 100).toFixed(2).replace(/\.?0+$/, "");
  return s === "-0" ? "0" : s;
}
