// @ts-check
// The vector-heavy document: topographic map sheets. Each sheet has contour lines,
// lakes and a river, forests (some translucent), a hatched marsh, towns of small
// building outlines, cased and dashed roads, a graticule, haloed labels and a legend.

import * as mupdf from "../../ui/mupdf/mupdf.js";
import { seeded, between, pick, num } from "./random.mjs";
import { embedFont, hex, widthOf } from "../../tests/support/pdf/index.mjs";
import { addCyclingPages } from "./cycling.mjs";
import { sample, contour } from "./contours.mjs";

const W = 842;
const H = 595;
const PAGE = [0, 0, W, H];
const FRAME = [24, 24, W - 24, H - 24];
/** @typedef {[number, number]} Point */
/** @typedef {() => number} Random */

const SYL = "ka ro mi len dor sta wick ham ford ton bury vale mar hol ness by thorp lea wood brook".split(
  " ",
);

/**
 * A smooth closed blob around (cx, cy) as Bezier curves.
 * @param {Random} rnd
 * @param {number} cx
 * @param {number} cy
 * @param {number} r mean radius
 * @param {number} n points around it
 */
function blob(rnd, cx, cy, r, n) {
  /** @type {Point[]} */
  const pts = [];
  for (let i = 0; i < n; i++) {
    const a = (i / n) * Math.PI * 2;
    const rr = r * between(rnd, 0.6, 1.3);
    pts.push([cx + Math.cos(a) * rr, cy + Math.sin(a) * rr]);
  }
  return smooth(pts, true);
}

/**
 * Catmull-Rom through the points, written as PDF curve operators.
 * @param {Point[]} pts
 * @param {boolean} closed
 */
function smooth(pts, closed) {
  const n = pts.length;
  /** @param {number} i */
  const p = (i) => (closed ? pts[(i + n) % n] : pts[Math.max(0, Math.min(n - 1, i))]);
  let s = `${num(pts[0][0])} ${num(pts[0][1])} m`;
  const last = closed ? n : n - 1;
  for (let i = 0; i < last; i++) {
    const [a, b, c, d] = [p(i - 1), p(i), p(i + 1), p(i + 2)];
    s += ` ${num(b[0] + (c[0] - a[0]) / 6)} ${num(b[1] + (c[1] - a[1]) / 6)}`;
    s += ` ${num(c[0] - (d[0] - b[0]) / 6)} ${num(c[1] - (d[1] - b[1]) / 6)} ${num(c[0])} ${num(c[1])} c`;
  }
  return closed ? s + " h" : s;
}

/**
 * A meandering path across the sheet, from a random point or from the given one.
 * @param {Random} rnd
 * @param {number} steps
 * @param {number} len length of a step
 * @param {[number, number, number] | null} [from] x, y and heading
 */
function wander(rnd, steps, len, from = null) {
  let [x, y, a] = from ?? [
    between(rnd, FRAME[0], FRAME[2]),
    between(rnd, FRAME[1], FRAME[3]),
    between(rnd, 0, Math.PI * 2),
  ];
  /** @type {Point[]} */
  const pts = [[x, y]];
  for (let i = 0; i < steps; i++) {
    a += between(rnd, -0.5, 0.5);
    x += Math.cos(a) * len;
    y += Math.sin(a) * len;
    pts.push([x, y]);
  }
  return pts;
}

/** @param {Random} rnd */
function placeName(rnd) {
  const s = pick(rnd, SYL) + pick(rnd, SYL) + (rnd() < 0.4 ? pick(rnd, SYL) : "");
  return s[0].toUpperCase() + s.slice(1);
}

/**
 * The content of map sheet k.
 * @param {Record<"FS" | "FB", import("../../tests/support/pdf/index.mjs").EmbeddedFont>} F
 * @param {number} k
 */
function sheet(F, k) {
  const rnd = seeded(5000 + k);
  const out = [];
  out.push("q", `${FRAME[0]} ${FRAME[1]} ${FRAME[2] - FRAME[0]} ${FRAME[3] - FRAME[1]} re W n`);
  out.push(`0.97 0.96 0.91 rg ${PAGE.join(" ")} re f`);

  // Terrain: a few hills and valleys.
  const hills = Array.from({ length: 9 }, () => ({
    x: between(rnd, 0, W),
    y: between(rnd, 0, H),
    r: between(rnd, 60, 220),
    h: between(rnd, -300, 600),
  }));
  /** @param {number} x @param {number} y */
  const height = (x, y) => {
    let v = 20 * Math.sin(x / 37) * Math.cos(y / 53);
    for (const g of hills) v += g.h * Math.exp(-((x - g.x) ** 2 + (y - g.y) ** 2) / (2 * g.r * g.r));
    return v;
  };

  // Forests, some drawn translucent over the terrain.
  for (let i = 0; i < 14; i++) {
    out.push(i % 3 === 0 ? "/GA gs" : "/G1 gs");
    out.push(
      `0.78 0.88 0.7 rg ${blob(rnd, between(rnd, 0, W), between(rnd, 0, H), between(rnd, 20, 70), 14)} f`,
    );
  }
  out.push("/G1 gs");

  // Marsh: hatched with a tiling pattern.
  for (let i = 0; i < 3; i++) {
    out.push(
      `/Pattern cs /P1 scn ${blob(rnd, between(rnd, 0, W), between(rnd, 0, H), between(rnd, 25, 50), 10)} f`,
    );
  }

  // Contours: thin lines, every fifth one heavier.
  out.push("1 J 1 j 0.62 0.43 0.25 RG");
  const grid = sample(height, PAGE, 4);
  for (let level = -250, n = 0; level <= 700; level += 25, n++) {
    out.push(`${n % 5 === 0 ? 0.7 : 0.3} w`);
    for (const line of contour(grid, level)) {
      let s = `${num(line[0])} ${num(line[1])} m`;
      for (let i = 2; i < line.length; i += 2) s += ` ${num(line[i])} ${num(line[i + 1])} l`;
      out.push(s + " S");
    }
  }

  // Field boundaries: hedgerows on a jittered grid.
  out.push("0.45 0.6 0.35 RG 0.35 w");
  /** @type {Point[]} */
  const jig = [];
  for (let j = 0; j <= 24; j++)
    for (let i = 0; i <= 34; i++) jig.push([i * 25 + between(rnd, -8, 8), j * 25 + between(rnd, -8, 8)]);
  /** @param {number} i @param {number} j */
  const node = (i, j) => jig[j * 35 + i];
  for (let j = 0; j < 24; j++) {
    for (let i = 0; i < 34; i++) {
      if (rnd() < 0.35) continue;
      const [a, b, c, d] = [node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)];
      out.push(
        `${num(a[0])} ${num(a[1])} m ${num(b[0])} ${num(b[1])} l ${num(c[0])} ${num(c[1])} l ${num(d[0])} ${num(d[1])} l h S`,
      );
    }
  }

  // Water: lakes with shore lines, a river.
  out.push("0.65 0.8 0.95 rg 0.2 0.45 0.75 RG 0.6 w");
  for (let i = 0; i < 5; i++)
    out.push(`${blob(rnd, between(rnd, 0, W), between(rnd, 0, H), between(rnd, 12, 45), 12)} B`);
  out.push(`2.2 w ${smooth(wander(rnd, 45, 22, [0, between(rnd, 100, H - 100), 0]), false)} S`);

  // Towns: clusters of small building outlines.
  out.push("0.55 0.5 0.48 rg 0.3 0.28 0.26 RG 0.2 w");
  const towns = Array.from(
    { length: 5 },
    () => /** @type {Point} */ ([between(rnd, 80, W - 80), between(rnd, 80, H - 80)]),
  );
  for (const [tx, ty] of towns) {
    for (let b = 0; b < 320; b++) {
      const r = 45 * Math.sqrt(rnd());
      const a = rnd() * Math.PI * 2;
      const cx = tx + Math.cos(a) * r,
        cy = ty + Math.sin(a) * r;
      const w = between(rnd, 1.5, 4),
        h = between(rnd, 1.5, 3.5),
        t = between(rnd, 0, Math.PI);
      const c = Math.cos(t),
        s = Math.sin(t);
      /** @param {number} u @param {number} v */
      const corner = (u, v) => `${num(cx + u * c - v * s)} ${num(cy + u * s + v * c)}`;
      out.push(`${corner(-w, -h)} m ${corner(w, -h)} l ${corner(w, h)} l ${corner(-w, h)} l h B`);
    }
  }

  // Roads: main roads cased, minor roads dashed; towns joined up.
  const roads = [];
  for (let i = 0; i < towns.length; i++) {
    const [ax, ay] = towns[i],
      [bx, by] = towns[(i + 1) % towns.length];
    /** @type {Point[]} */
    const pts = [];
    for (let s = 0; s <= 12; s++) {
      const t = s / 12;
      pts.push([ax + (bx - ax) * t + between(rnd, -12, 12), ay + (by - ay) * t + between(rnd, -12, 12)]);
    }
    roads.push(smooth(pts, false));
  }
  out.push(`1 J 1 j 0.25 0.2 0.2 RG 3.4 w ${roads.join(" ")} S`);
  out.push(`0.98 0.8 0.35 RG 2.2 w ${roads.join(" ")} S`);
  out.push("0.35 0.3 0.3 RG 0.8 w [3 2] 0 d");
  for (let i = 0; i < 25; i++) out.push(`${smooth(wander(rnd, 10, 18), false)} S`);
  out.push("[] 0 d");

  // Graticule with edge labels.
  out.push("0.4 0.4 0.6 RG 0.25 w [1 1.5] 0 d");
  for (let x = 60; x < W; x += 60) out.push(`${x} 0 m ${x} ${H} l S`);
  for (let y = 60; y < H; y += 60) out.push(`0 ${y} m ${W} ${y} l S`);
  out.push("[] 0 d Q");
  out.push("0.2 0.2 0.35 rg");
  for (let x = 60; x < W - 24; x += 60)
    out.push(`BT /FS 6 Tf 1 0 0 1 ${x - 6} 16 Tm ${hex(F.FS, `${(x * 0.137).toFixed(1)}E`)} Tj ET`);
  for (let y = 60; y < H - 24; y += 60)
    out.push(`BT /FS 6 Tf 0 1 -1 0 16 ${y - 6} Tm ${hex(F.FS, `${(y * 0.211).toFixed(1)}N`)} Tj ET`);

  // Labels with a white halo, as map renderers draw them.
  for (let i = 0; i < 45; i++) {
    const big = i < towns.length;
    const [x, y] = big ? towns[i] : [between(rnd, 40, W - 90), between(rnd, 40, H - 40)];
    const f = big ? "FB" : "FS";
    const size = big ? 11 : between(rnd, 6, 8.5);
    const t = hex(F[f], placeName(rnd));
    out.push(`BT /${f} ${num(size)} Tf 1 0 0 1 ${num(x)} ${num(y)} Tm 1 Tr 1 1 1 RG 1.6 w 1 j ${t} Tj ET`);
    out.push(`0.1 0.1 0.1 rg BT /${f} ${num(size)} Tf 1 0 0 1 ${num(x)} ${num(y)} Tm 0 Tr ${t} Tj ET`);
  }

  // Frame, legend and scale bar.
  out.push(`0 G 1.2 w ${FRAME[0]} ${FRAME[1]} ${FRAME[2] - FRAME[0]} ${FRAME[3] - FRAME[1]} re S`);
  out.push(`1 g 0 G 0.5 w ${W - 190} 34 156 84 re B`);
  const legend = [
    ["0.62 0.43 0.25 RG", "Contour, 25 m"],
    ["0.98 0.8 0.35 RG", "Main road"],
    ["0.2 0.45 0.75 RG", "River"],
    ["0.3 0.28 0.26 RG", "Buildings"],
  ];
  legend.forEach(([color, label], i) => {
    const y = 104 - i * 16;
    out.push(`${color} 2 w ${W - 180} ${y} m ${W - 156} ${y} l S`);
    out.push(`0 g BT /FS 8 Tf 1 0 0 1 ${W - 148} ${y - 3} Tm ${hex(F.FS, label)} Tj ET`);
  });
  out.push("0 g");
  for (let s = 0; s < 4; s++) out.push(`${s % 2 ? "1 g" : "0 g"} ${40 + s * 30} 34 30 4 re f`);
  const title = `Sheet ${k + 1}`;
  out.push(
    `0 g BT /FB 14 Tf 1 0 0 1 ${num(W - 34 - widthOf(F.FB, title, 14))} ${H - 44} Tm ${hex(F.FB, title)} Tj ET`,
  );
  return out.join("\n");
}

/**
 * @param {number} distinct sheets drawn
 * @param {number} total pages, cycling through the sheets
 */
export function makeMaps(distinct, total) {
  const doc = new mupdf.PDFDocument();
  const F = { FS: embedFont(doc, "Helvetica"), FB: embedFont(doc, "Helvetica-Bold") };
  const hatch = doc.addStream("0.35 0.55 0.5 RG 0.4 w 0 0 m 6 6 l S 3 0 m 6 3 l S 0 3 m 3 6 l S", {
    Type: "Pattern",
    PatternType: 1,
    PaintType: 1,
    TilingType: 1,
    BBox: [0, 0, 6, 6],
    XStep: 6,
    YStep: 6,
    Resources: {},
  });
  const resources = doc.addObject({
    Font: { FS: F.FS.ref, FB: F.FB.ref },
    ExtGState: { GA: { Type: "ExtGState", ca: 0.55 }, G1: { Type: "ExtGState", ca: 1 } },
    Pattern: { P1: hatch },
  });
  const pages = [];
  for (let k = 0; k < distinct; k++) pages.push({ resources, contents: sheet(F, k) });
  addCyclingPages(doc, PAGE, pages, total);
  for (const f of Object.values(F)) f.font.destroy();
  return doc;
}
