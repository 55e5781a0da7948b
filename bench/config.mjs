// @ts-check
// What the benchmark measures, in one place: the documents, the pages, the zooms, the runs.

import { join } from "node:path";

const here = new URL(".", import.meta.url).pathname;

export const DOC_DIR = join(here, "docs");
export const OUT_DIR = join(here, "out");

/** Pages in every document; `open` is timed on all of them. */
export const TOTAL_PAGES = 1000;
/** Maps and scans draw this many distinct pages and then repeat them. */
export const DISTINCT_PAGES = 24;

/** The three kinds of document, with their page size in points. */
export const DOCS = [
  { name: "report", kind: "text-heavy: a long report", w: 612, h: 792 },
  { name: "maps", kind: "vector-heavy: topographic maps", w: 842, h: 595 },
  { name: "scans", kind: "image-heavy: scanned pages", w: 612, h: 792 },
];

/** CSS pixels per point at 100 % zoom. */
export const CSS_PX = 96 / 72;
export const ZOOMS = [1, 2];

/**
 * Pixel size of a page at a zoom, as the page view asks for it.
 * @param {{ w: number, h: number }} doc page size in points
 * @param {number} zoom
 */
export function pixelSize(doc, zoom) {
  return { w: Math.round(doc.w * CSS_PX * zoom), h: Math.round(doc.h * CSS_PX * zoom) };
}

/** Pages rendered per run: page 1, then pages 2..N, which are the ones counted. */
export const PAGES = 12;
/**
 * Pages the engine draws before counting: page 1, then the distinct pages after the
 * counted ones, twice over (the second time their repeats, which share their content).
 * V8 compiles hot WebAssembly functions to its optimising tier on helper threads while
 * the pages are drawn; with only a few pages that compiling was still going on during
 * the counted pages and was charged to them (the process's CPU time counts every
 * thread), up to twice the time of drawing a text page.
 */
export const WARM_PAGES = 1 + 2 * (DISTINCT_PAGES - PAGES);
/** Runs of every measurement; the tables give medians over them (BENCH_RUNS=2 for a quick look). */
export const RUNS = Number(process.env.BENCH_RUNS) || 5;
/** Timed `open`s in each engine process, after its first. */
export const OPEN_REPEATS = 3;
