// @ts-check
// The engine's `editLine` on lines of the text-heavy report: the time of each
// edit (median and worst over 50 lines), how many scratch copies of the page
// choosing the removal area took, and which band won.
//
// As a script (node bench/edit.mjs FILE) it measures in this process and
// prints one JSON line; `editRows` runs it in a fresh process, as bench.mjs
// does for its other engine figures.
//
// Each edit replaces the last word of a line with the same letters reversed
// (so every letter is in the line's subset font), is timed through the
// engine's own handler table, and is then undone, so that every line is
// edited on the page as the file has it. Before the timed edit, the choice
// of the removal area is made once more untimed to count its trials.

import { readFileSync } from "node:fs";
import { median } from "./stats.mjs";
import { inFreshProcess } from "./fresh.mjs";
import { handlerValue } from "./handler-value.mjs";

/** Lines timed, and lines edited first to warm the engine up. */
const LINES = 50;
const WARM = 5;

/**
 * @typedef {object} EditFigures
 * @property {number} lines lines timed
 * @property {number[]} ms wall-clock milliseconds per edit
 * @property {number[]} cpu CPU milliseconds per edit
 * @property {number[]} trials scratch copies per edit
 * @property {Record<string, number>} bands how often each band won
 * @property {string[]} failed failure texts of edits that failed
 */

/**
 * Measures in this process.
 * @param {string} file
 * @returns {Promise<EditFigures>}
 */
async function measure(file) {
  const { loadEngine } = await import("../ui/engine/worker.js");
  const { needDoc } = await import("../ui/engine/document.js");
  const { lines } = await import("../ui/engine/text/lines.js");
  const { chooseArea, BANDS } = await import("../ui/engine/text/removechars.js");
  const table = await loadEngine();
  table.open({ data: new Uint8Array(readFileSync(file)) });

  /** @type {{ i: number, idx: number, old: string, text: string, p: number }[]} */
  const jobs = [];
  for (let i = 1; jobs.length < LINES + WARM && i < needDoc().countPages(); i++) {
    for (const box of handlerValue(table.text({ i }))) {
      const m = /^(.*\s)([A-Za-z]{3,})$/.exec(box.text);
      if (!box.editable || !m) continue;
      const word = [...m[2]].reverse().join("");
      if (word === m[2]) continue;
      jobs.push({ i, idx: box.idx, old: box.text, text: m[1] + word, p: m[1].length });
      if (jobs.length === LINES + WARM) break;
    }
  }

  /** @type {EditFigures} */
  const out = { lines: 0, ms: [], cpu: [], trials: [], bands: {}, failed: [] };
  jobs.forEach((job, k) => {
    const counted = k >= WARM;
    if (counted) {
      const line = lines(job.i)[job.idx];
      const chosen = chooseArea(needDoc(), job.i, line, job.p);
      out.trials.push(chosen.trials);
      const size = (chosen.area[3] - chosen.area[1]) / 0.08;
      const band = (line.chars[job.p].origin[1] - (chosen.area[1] + chosen.area[3]) / 2) / size;
      const which = String(BANDS.reduce((a, b) => (Math.abs(b - band) < Math.abs(a - band) ? b : a)));
      out.bands[which] = (out.bands[which] ?? 0) + 1;
    }
    const c = process.cpuUsage();
    const t = performance.now();
    try {
      table.editLine({ i: job.i, idx: job.idx, old: job.old, text: job.text });
    } catch (e) {
      if (counted) out.failed.push(e instanceof Error ? e.message : String(e));
      return;
    }
    const ms = performance.now() - t;
    const { user, system } = process.cpuUsage(c);
    table.undo({});
    if (!counted) return;
    out.lines++;
    out.ms.push(ms);
    out.cpu.push((user + system) / 1000);
  });
  return out;
}

/**
 * Runs the measurement in a fresh process on the report.
 * @returns {(EditFigures & { file: string }) | { error: string }}
 */
export function editRows() {
  return inFreshProcess(import.meta.url, "report", "edit");
}

/** @param {number} n */
const ms = (n) => (n >= 100 ? n.toFixed(0) : n.toFixed(1));

/**
 * The section of results.md for editing.
 * @param {ReturnType<typeof editRows> | any[] | null | undefined} rows
 */
export function editMarkdown(rows) {
  if (!rows || Array.isArray(rows)) return "";
  if ("error" in rows) return `\n## editLine\n\nFailed: ${rows.error}\n`;
  const bands = Object.entries(rows.bands)
    .sort((a, b) => b[1] - a[1])
    .map(([b, n]) => `${b} (${n})`)
    .join(", ");
  return [
    "",
    "## editLine",
    "",
    `The last word of ${rows.lines} lines of the ${rows.file} replaced, each edit undone before the next.`,
    "",
    "| | median | worst |",
    "|---|---|---|",
    `| wall ms | ${ms(median(rows.ms))} | ${ms(Math.max(...rows.ms))} |`,
    `| CPU ms | ${ms(median(rows.cpu))} | ${ms(Math.max(...rows.cpu))} |`,
    `| scratch copies | ${median(rows.trials)} | ${Math.max(...rows.trials)} |`,
    "",
    `Winning bands (× font size above the baseline): ${bands}.` +
      (rows.failed.length
        ? ` Failed edits: ${rows.failed.length} (${[...new Set(rows.failed)].join("; ")}).`
        : ""),
    "",
  ].join("\n");
}

if (process.argv[1] && new URL(import.meta.url).pathname === process.argv[1]) {
  console.log(JSON.stringify(await measure(process.argv[2])));
}
