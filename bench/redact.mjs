// @ts-check
// The engine's `find` over the 1000-page report (time per page), and
// `redact` of one area per page on 20 pages (time per page): median and
// worst of each.
//
// As a script (node bench/redact.mjs FILE) it measures in this process and
// prints one JSON line; `redactRows` runs it in a fresh process.
//
// `find` looks for a word the report uses often, once as a warm-up and then
// timed; the time per page is the whole request's time over the page count.
// Each `redact` is one request for one page (a found word's area on it),
// timed through the engine's own handler table and then undone.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { DOC_DIR } from "./config.mjs";
import { median } from "./stats.mjs";
import { inFreshProcess } from "./fresh.mjs";
import { handlerValue } from "./handler-value.mjs";

/** Pages redacted, and pages redacted first to warm the engine up. */
const PAGES = 20;
const WARM = 3;
/** Words tried in turn until one is found on enough pages. */
const WORDS = ["the", "and", "of"];
/** `find` runs timed. */
const FIND_RUNS = 3;

/**
 * @typedef {object} RedactFigures
 * @property {number} pages pages of the document
 * @property {string} word the word found
 * @property {number} matches over the document
 * @property {number[]} findMsPerPage one figure per timed `find`
 * @property {number[]} findCpuPerPage
 * @property {number[]} redactMs wall-clock milliseconds per redacted page
 * @property {number[]} redactCpu CPU milliseconds per redacted page
 * @property {string[]} failed failure texts of redactions that failed
 */

/**
 * @param {string} file
 * @returns {Promise<RedactFigures>}
 */
async function measure(file) {
  const { loadEngine } = await import("../ui/engine/worker.js");
  const { needDoc } = await import("../ui/engine/document.js");
  const table = await loadEngine();
  table.open({ data: new Uint8Array(readFileSync(file)) });
  const pages = needDoc().countPages();

  let word = WORDS[0];
  /** @type {import("../ui/protocol.js").PageAreas[]} */
  let found = [];
  for (word of WORDS) {
    found = handlerValue(table.find({ text: word }));
    if (found.length >= PAGES + WARM) break;
  }
  /** @type {number[]} */
  const findMsPerPage = [];
  /** @type {number[]} */
  const findCpuPerPage = [];
  for (let run = 0; run < FIND_RUNS; run++) {
    const c = process.cpuUsage();
    const t = performance.now();
    handlerValue(table.find({ text: word }));
    findMsPerPage.push((performance.now() - t) / pages);
    const { user, system } = process.cpuUsage(c);
    findCpuPerPage.push((user + system) / 1000 / pages);
  }

  /** @type {RedactFigures} */
  const out = {
    pages,
    word,
    matches: found.reduce((n, p) => n + p.rects.length, 0),
    findMsPerPage,
    findCpuPerPage,
    redactMs: [],
    redactCpu: [],
    failed: [],
  };
  found.slice(0, PAGES + WARM).forEach(({ i, rects }, k) => {
    const counted = k >= WARM;
    const c = process.cpuUsage();
    const t = performance.now();
    try {
      table.redact({ areas: [{ i, rects: [rects[0]] }], color: [0, 0, 0] });
    } catch (e) {
      if (counted) out.failed.push(e instanceof Error ? e.message : String(e));
      return;
    }
    const ms = performance.now() - t;
    const { user, system } = process.cpuUsage(c);
    table.undo({});
    if (!counted) return;
    out.redactMs.push(ms);
    out.redactCpu.push((user + system) / 1000);
  });
  return out;
}

/**
 * Runs the measurement in a fresh process on the report.
 * @returns {RedactFigures & { file: string } | { error: string }}
 */
export function redactRows() {
  return inFreshProcess(import.meta.url, "report", "redact");
}

/** @param {number} n */
const ms = (n) => (n >= 100 ? n.toFixed(0) : n.toFixed(2));

/**
 * The section of results.md for redaction.
 * @param {ReturnType<typeof redactRows> | any[] | null | undefined} rows
 */
export function redactMarkdown(rows) {
  if (!rows || Array.isArray(rows)) return "";
  if ("error" in rows) return `\n## redact\n\nFailed: ${rows.error}\n`;
  return [
    "",
    "## redact",
    "",
    `\`find\` "${rows.word}" over the ${rows.pages} pages of the ${rows.file} (${rows.matches} matches), ` +
      `${rows.findMsPerPage.length} runs; \`redact\` of one found area per page on ${rows.redactMs.length} pages, ` +
      "one request each, undone before the next.",
    "",
    "| ms per page | median | worst |",
    "|---|---|---|",
    `| find, wall | ${ms(median(rows.findMsPerPage))} | ${ms(Math.max(...rows.findMsPerPage))} |`,
    `| find, CPU | ${ms(median(rows.findCpuPerPage))} | ${ms(Math.max(...rows.findCpuPerPage))} |`,
    `| redact, wall | ${ms(median(rows.redactMs))} | ${ms(Math.max(...rows.redactMs))} |`,
    `| redact, CPU | ${ms(median(rows.redactCpu))} | ${ms(Math.max(...rows.redactCpu))} |`,
    "",
    rows.failed.length
      ? `Failed redactions: ${rows.failed.length} (${[...new Set(rows.failed)].join("; ")}).\n`
      : "",
  ].join("\n");
}

if (process.argv[1] && new URL(import.meta.url).pathname === process.argv[1]) {
  console.log(JSON.stringify(await measure(process.argv[2])));
}
