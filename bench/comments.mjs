// @ts-check
// The "comments" part: the engine's `select` as Comment mode sends it while
// the pointer moves over a text-heavy page (the first call of a page, which
// reads its letters, apart from the rest), and `commentCounts` over the
// 1000-page report, without comments and with a note on every tenth page.
//
// As a script (node bench/comments.mjs FILE) it measures in this process and
// prints one JSON line; `commentRows` runs it in a fresh process.

import { readFileSync } from "node:fs";
import { RUNS } from "./config.mjs";
import { median } from "./stats.mjs";
import { inFreshProcess } from "./fresh.mjs";

/** Pages dragged over, and pointer moves per drag. */
const PAGES = [1, 2, 3, 4, 5];
const MOVES = 60;

/**
 * @typedef {object} CommentFigures
 * @property {number[]} first ms of the first `select` on each page (reads its letters)
 * @property {number[]} select ms of every later `select`
 * @property {number} quads the most quads one selection gave
 * @property {number[]} counts ms of `commentCounts` on the report as it is
 * @property {number[]} countsNoted ms of `commentCounts` with a note on every tenth page
 */

/**
 * @param {string} file
 * @returns {Promise<CommentFigures>}
 */
async function measure(file) {
  const { loadEngine } = await import("../ui/engine/worker.js");
  const table = await loadEngine();
  const info = table.open({ data: new Uint8Array(readFileSync(file)) });
  if (!("pages" in info)) throw new Error("the report is locked");
  /** @type {CommentFigures} */
  const out = { first: [], select: [], quads: 0, counts: [], countsNoted: [] };
  const time = (/** @type {() => unknown} */ fn) => {
    const t = performance.now();
    const value = fn();
    return { ms: performance.now() - t, value };
  };

  for (const i of PAGES) {
    const { w, h } = info.pages[i];
    /** @type {[number, number]} */
    const p = [w * 0.12, h * 0.1];
    for (let k = 0; k < MOVES; k++) {
      // Down the page and across it, as a drag over several paragraphs goes.
      const f = (k + 1) / MOVES;
      /** @type {[number, number]} */
      const q = [w * (0.2 + (0.6 * ((k * 7) % 10)) / 10), h * (0.1 + 0.8 * f)];
      const { ms, value } = time(() => table.select({ i, p, q }));
      out.quads = Math.max(out.quads, /** @type {unknown[]} */ (value).length);
      (k === 0 ? out.first : out.select).push(ms);
    }
  }

  for (let run = 0; run < RUNS; run++) out.counts.push(time(() => table.commentCounts({})).ms);
  for (let i = 0; i < info.pages.length; i += 10) {
    table.note({ i, at: [100, 100], text: "A note", author: "Bench", color: [1, 0.9, 0] });
  }
  // The notes dropped their pages from the cache; the first count loads them again.
  for (let run = 0; run < RUNS; run++) out.countsNoted.push(time(() => table.commentCounts({})).ms);
  return out;
}

/**
 * Runs the measurement in a fresh process on the report.
 * @returns {(CommentFigures & { file: string }) | { error: string }}
 */
export function commentRows() {
  return inFreshProcess(import.meta.url, "report", "comments");
}

/** @param {number} n */
const ms = (n) => (n >= 100 ? n.toFixed(0) : n.toFixed(2));

/**
 * The section of results.md for comments.
 * @param {ReturnType<typeof commentRows> | any[] | null | undefined} rows
 */
export function commentMarkdown(rows) {
  if (!rows || Array.isArray(rows)) return "";
  if ("error" in rows) return `\n## comments\n\nFailed: ${rows.error}\n`;
  return [
    "",
    "## comments",
    "",
    `\`select\` as a drag sends it: ${MOVES} pointer positions on each of ${PAGES.length} pages of the ` +
      `${rows.file}, from the top of the text down the page (up to ${rows.quads} quads a selection). ` +
      `The first call of a page reads its letters. \`commentCounts\` on all ${1000} pages, ` +
      "the pages already loaded, without comments and with a note on every tenth page.",
    "",
    "| ms | median | worst |",
    "|---|---|---|",
    `| select, first on a page | ${ms(median(rows.first))} | ${ms(Math.max(...rows.first))} |`,
    `| select, while the pointer moves | ${ms(median(rows.select))} | ${ms(Math.max(...rows.select))} |`,
    `| commentCounts, no comments | ${ms(median(rows.counts))} | ${ms(Math.max(...rows.counts))} |`,
    `| commentCounts, 100 notes | ${ms(median(rows.countsNoted))} | ${ms(Math.max(...rows.countsNoted))} |`,
    "",
  ].join("\n");
}

if (process.argv[1] && new URL(import.meta.url).pathname === process.argv[1]) {
  console.log(JSON.stringify(await measure(process.argv[2])));
}
