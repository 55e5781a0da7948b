// @ts-check
// Where a letter shows on the page, for redaction and for finding text.
// MuPDF's own box for a glyph comes from the font's declared box, which can be
// several lines tall, so these are built from the glyph's origin, advance and
// size instead.

/**
 * @typedef {import("../text/lines.js").TextLine} TextLine
 * @typedef {import("../text/lines.js").TextChar} TextChar
 * @typedef {[number, number, number, number]} Area [x0, y0, x1, y1]
 */

/**
 * Horizontal in either direction (upside-down text included).
 * @param {TextLine} line
 */
export function runsLevel(line) {
  return Math.abs(line.dir[1]) < 0.001;
}

/**
 * The visible box of a letter: its advance across, from cap height to the
 * descenders up and down; the quad's bounds on a slanted or vertical line.
 * @param {TextChar} ch
 * @param {TextLine} line
 * @returns {Area}
 */
export function glyphBox(ch, line) {
  const q = ch.quad;
  if (!runsLevel(line)) {
    const xs = [q[0], q[2], q[4], q[6]];
    const ys = [q[1], q[3], q[5], q[7]];
    return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
  }
  const x = ch.origin[0];
  const x2 = x + (q[6] - q[4]);
  const s = ch.size;
  return [Math.min(x, x2), ch.origin[1] - 0.72 * s, Math.max(x, x2), ch.origin[1] + 0.21 * s];
}

/**
 * The middle of a letter, without the tips of ascenders and descenders or its
 * side bearings: what must overlap an area for the letter to count as under it.
 * @param {TextChar} ch
 * @param {TextLine} line
 * @returns {Area}
 */
export function glyphBody(ch, line) {
  const box = glyphBox(ch, line);
  if (!runsLevel(line)) return box;
  const [x0, , x1] = box;
  const w = x1 - x0;
  const s = ch.size;
  return [x0 + 0.15 * w, ch.origin[1] - 0.6 * s, x1 - 0.15 * w, ch.origin[1] - 0.05 * s];
}

/**
 * Strict overlap: rectangles that only share an edge don't overlap.
 * @param {ArrayLike<number>} a
 * @param {ArrayLike<number>} b
 */
export function overlaps(a, b) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

/**
 * The letter lies under one of the areas.
 * @param {TextChar} ch
 * @param {TextLine} line
 * @param {ArrayLike<number>[]} areas
 */
export function isUnder(ch, line, areas) {
  const body = glyphBody(ch, line);
  return areas.some((area) => overlaps(body, area));
}
