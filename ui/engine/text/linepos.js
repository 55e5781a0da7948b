// @ts-check
// Positions on a line where an edit starts.

import { isBlankChar } from "./lines.js";

/**
 * The number of leading characters two lists of characters share.
 * @param {string[]} a
 * @param {string[]} b
 */
export function commonPrefix(a, b) {
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p++;
  return p;
}

/**
 * The style near position p: the first visible character at or after it,
 * else the nearest one before it, else the line's dominant style. Spaces are
 * skipped because their font is often a synthetic one.
 * @param {import("./lines.js").TextLine} line
 * @param {number} p
 * @returns {import("./lines.js").TextChar}
 */
export function styleNear(line, p) {
  const chars = line.chars;
  const n = chars.length;
  for (let k = Math.min(p, n - 1); k < n; k++) if (!isBlankChar(chars[k].c)) return chars[k];
  for (let k = Math.min(p, n) - 1; k >= 0; k--) if (!isBlankChar(chars[k].c)) return chars[k];
  return line.style;
}
