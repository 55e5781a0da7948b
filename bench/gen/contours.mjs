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
  for (let j = 0; j <= ny; j++) for (let i = 0; i <= nx; i++) v[j * (nx + 1) + i] = height(x0 + i * cell, y0 + j * cell);
  return { x0, y0, cell, nx, ny, v };
}

/**
 * @param {Grid} grid
 * @param {number} level
 * @returns {number[][]} polylines as flat [x, y, x, y, ...] lists
 */
export function contour(grid, level) {
  const { x0, y0, cell, nx, ny, v } = grid;
  const at = (i, j) => v[j * (nx + 1) + i] - level;

  // Where the level crosses an edge, keyed by the edge so neighbouring cells meet exactly.
  const point = new Map();
  const cross = (key, ax, ay, av, bx, by, bv) => {
    if (!point.has(key)) {
      const t = av / (av - bv);
      point.set(key, [ax + (bx - ax) * t, ay + (by - ay) * t]);
    }
    return key;
  };
  /** @type {Map<string, string[]>} edge -> the edges it is joined to */
  const links = new Map();
  const join = (a, b) => {
    if (!links.has(a)) links.set(a, []);
    if (!links.has(b)) links.set(b, []);
    links.get(a).push(b);
    links.get(b).push(a);
  };
  for (let j = 0; j < ny; j++) {
    for (let i = 0; i < nx; i++) {
      const a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      const X = x0 + i * cell, Y = y0 + j * cell;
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
  const lines = [];
  const seen = new Set();
  const walk = (start) => {
    const line = [];
    let prev = null;
    let cur = start;
    while (cur && !seen.has(cur)) {
      seen.add(cur);
      line.push(...point.get(cur));
      const next = links.get(cur).find((n) => n !== prev && !seen.has(n));
      prev = cur;
      cur = next;
    }
    // Close loops back onto their start.
    if (links.get(prev)?.includes(start) && line.length > 4) line.push(line[0], line[1]);
    return line;
  };
  // Open lines first, from their loose ends; then the closed loops.
  for (const [k, n] of links) if (n.length === 1 && !seen.has(k)) lines.push(walk(k));
  for (const k of links.keys()) if (!seen.has(k)) lines.push(walk(k));
  return lines.filter((l) => l.length >= 4);
}
