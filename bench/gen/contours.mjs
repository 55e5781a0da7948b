// @ts-check
// Contour lines of a height field by marching squares, chained into long polylines
// the way a mapping program exports them.

/**
 * The height field sampled once on a grid, for drawing many levels from it.
 * @typedef {{ x0: number, y0: number, cell: number, nx: number, ny: number, v: Float64Array }} Grid
 * @param {(x: number, y: number) => number} height
 * @param {number[]} box [x0, y0, x1, y1]
 * @param {number} cell grid step in points
 * @returns {Grid}
 */
export function sample(height, box, cell) {
  const [x0, y0, x1, y1] = box;
  const nx = Math.floor((x1 - x0) / cell);
  const ny = Math.floor((y1 - y0) / cell);
  const v = new Float64Array((nx + 1) * (ny + 1));
  for (let j = 0; j <= ny; j++)
    for (let i = 0; i <= nx; i++) v[j * (nx + 1) + i] = height(x0 + i * cell, y0 + j * cell);
  return { x0, y0, cell, nx, ny, v };
}

/**
 * @param {Grid} grid
 * @param {number} level
 * @returns {number[][]} polylines as flat [x, y, x, y, ...] lists
 */
export function contour(grid, level) {
  const { x0, y0, cell, nx, ny, v } = grid;
  /** @param {number} i @param {number} j */
  const at = (i, j) => v[j * (nx + 1) + i] - level;

  // Where the level crosses an edge, keyed by the edge so neighbouring cells meet exactly.
  /** @type {Map<string, [number, number]>} */
  const point = new Map();
  /**
   * @param {string} key the edge
   * @param {number} ax @param {number} ay @param {number} av one end and its height above the level
   * @param {number} bx @param {number} by @param {number} bv the other end
   */
  const cross = (key, ax, ay, av, bx, by, bv) => {
    if (!point.has(key)) {
      const t = av / (av - bv);
      point.set(key, [ax + (bx - ax) * t, ay + (by - ay) * t]);
    }
    return key;
  };
  /** @type {Map<string, string[]>} edge -> the edges it is joined to */
  const links = new Map();
  /** @param {string} a @param {string} b */
  const join = (a, b) => {
    linksOf(a).push(b);
    linksOf(b).push(a);
  };
  /** @param {string} edge */
  const linksOf = (edge) => {
    let list = links.get(edge);
    if (!list) links.set(edge, (list = []));
    return list;
  };
  for (let j = 0; j < ny; j++) {
    for (let i = 0; i < nx; i++) {
      const a = at(i, j),
        b = at(i + 1, j),
        c = at(i + 1, j + 1),
        d = at(i, j + 1);
      const X = x0 + i * cell,
        Y = y0 + j * cell;
      const e = [];
      if (a > 0 !== b > 0) e.push(cross(`h${i},${j}`, X, Y, a, X + cell, Y, b));
      if (b > 0 !== c > 0) e.push(cross(`v${i + 1},${j}`, X + cell, Y, b, X + cell, Y + cell, c));
      if (c > 0 !== d > 0) e.push(cross(`h${i},${j + 1}`, X + cell, Y + cell, c, X, Y + cell, d));
      if (d > 0 !== a > 0) e.push(cross(`v${i},${j}`, X, Y + cell, d, X, Y, a));
      if (e.length === 2) join(e[0], e[1]);
      else if (e.length === 4) {
        // Saddle: decide by the centre value.
        if ((a + b + c + d) / 4 > 0 === a > 0) {
          join(e[0], e[1]);
          join(e[2], e[3]);
        } else {
          join(e[0], e[3]);
          join(e[1], e[2]);
        }
      }
    }
  }
  /** @type {number[][]} */
  const lines = [];
  /** @type {Set<string>} */
  const seen = new Set();
  /** @param {string} start */
  const walk = (start) => {
    /** @type {number[]} */
    const line = [];
    let prev = start;
    /** @type {string | undefined} */
    let cur = start;
    while (cur && !seen.has(cur)) {
      seen.add(cur);
      line.push(...(point.get(cur) ?? []));
      const from = prev;
      /** @type {string | undefined} */
      const next = linksOf(cur).find((n) => n !== from && !seen.has(n));
      prev = cur;
      cur = next;
    }
    // Close loops back onto their start.
    if (linksOf(prev).includes(start) && line.length > 4) line.push(line[0], line[1]);
    return line;
  };
  // Open lines first, from their loose ends; then the closed loops.
  for (const [k, n] of links) if (n.length === 1 && !seen.has(k)) lines.push(walk(k));
  for (const k of links.keys()) if (!seen.has(k)) lines.push(walk(k));
  return lines.filter((l) => l.length >= 4);
}
