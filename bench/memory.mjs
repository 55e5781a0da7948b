// @ts-check
// The benchmark's "memory" part: the real program under Xvfb opens a scanned PDF of about
// 200 MB (every page an image stream of its own), shows the first page, then scrolls
// through every page, waiting for each to be drawn. It reads the peak resident memory
// (VmHWM) of the program's WebKit web process (the page and the engine's worker run
// there) after the first page and after the scroll, with the UI and network processes
// for context, and sets the web process's peak against the file's size (goal: under
// 2.5 times).
//
// bench.mjs calls `memoryRows()` and `memoryMarkdown()`; `node bench/memory.mjs` runs it
// alone and prints the table. Needs the built program (build/quiltern, or QUILTERN_BIN),
// the end-to-end tools (Xvfb, WebKitWebDriver) and cjpeg, like the rest of the bench.

import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { DOC_DIR } from "./config.mjs";
import { generatorStamp } from "./stamp.mjs";

const here = new URL(".", import.meta.url).pathname;

/** Bytes of page images in the document. */
const TARGET_BYTES = 200e6;
/** Different scans made; the pages repeat them, each page with a stream of its own. */
const DISTINCT = 24;
/** The peak of the web process against the file's size that is the goal. */
export const MEMORY_GOAL = 2.5;

/** The document's path; made once, and again only when its generator changed. */
export async function bigScans() {
  const path = join(DOC_DIR, "bigscans.pdf");
  const stampFile = join(DOC_DIR, "bigscans.stamp");
  const stamp = generatorStamp([], `${TARGET_BYTES} ${DISTINCT}`);
  if (existsSync(path) && existsSync(stampFile) && readFileSync(stampFile, "utf8") === stamp) return path;
  mkdirSync(DOC_DIR, { recursive: true });
  const t = performance.now();
  const { makeBigScans } = await import("./gen/bigscans.mjs");
  const { writeDoc } = await import("../tests/support/pdf/index.mjs");
  const doc = makeBigScans(DISTINCT, TARGET_BYTES);
  writeDoc(doc, path, "compress,garbage");
  doc.destroy();
  writeFileSync(stampFile, stamp);
  console.log(`made bigscans.pdf in ${((performance.now() - t) / 1000).toFixed(1)} s`);
  return path;
}

/**
 * A process's peak and current resident memory in bytes, from /proc.
 * @param {number} pid
 */
function residentMemory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = (/** @type {string} */ key) =>
    Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? NaN) * 1024;
  return { peak: kb("VmHWM"), now: kb("VmRSS") };
}

/**
 * The program's WebKit processes by role; comm names are cut to 15 characters.
 * @param {number} pid the program
 */
async function webkitProcesses(pid) {
  const { childrenOf } = await import("../tests/support/e2e/procs.mjs");
  const kids = childrenOf(pid);
  const web = kids.filter((k) => k.comm.startsWith("WebKitWebProces"));
  const network = kids.find((k) => k.comm.startsWith("WebKitNetworkPr"));
  if (web.length !== 1) throw new Error(`expected one web process, found ${JSON.stringify(kids)}`);
  return { ui: pid, web: web[0].pid, network: network?.pid };
}

export async function memoryRows() {
  process.env.QUILTERN_BIN ??= resolve("build/quiltern");
  if (!existsSync(process.env.QUILTERN_BIN))
    return { skipped: `${process.env.QUILTERN_BIN} is not built (make build)` };
  const file = await bigScans();
  const size = statSync(file).size;
  // Reading 200 MB and drawing a page of it takes a while on a busy machine.
  process.env.QUILTERN_E2E_TIMEOUT ??= "180000";
  const { startApp } = await import("../tests/support/e2e/harness.mjs");
  const t0 = performance.now();
  const app = await startApp({ file });
  try {
    const pids = await webkitProcesses(app.pid);
    const read = () => ({
      ui: residentMemory(pids.ui),
      web: residentMemory(pids.web),
      network: pids.network ? residentMemory(pids.network) : null,
    });
    const state = await app.waitForDocument("bigscans.pdf");
    await app.waitForPageDrawn(0);
    const firstPageSeconds = (performance.now() - t0) / 1000;
    const opened = read();
    const pages = state.order.length;
    for (let k = 0; k < pages; k++) {
      await app.run(
        (/** @type {number} */ k) =>
          document.querySelector(`#pages .page[data-i="${k}"]`)?.scrollIntoView({ block: "center" }),
        k,
      );
      await app.waitForPageDrawn(k);
    }
    const scrolled = read();
    return {
      size,
      pages,
      firstPageSeconds,
      scrollSeconds: (performance.now() - t0) / 1000 - firstPageSeconds,
      opened,
      scrolled,
    };
  } finally {
    await app.stop();
  }
}

/** @param {any} M */
export function memoryMarkdown(M) {
  if (!M) return "";
  if (M.skipped) return `\n## memory\n\nSkipped: ${M.skipped}.\n`;
  const mb = (/** @type {number} */ b) => `${(b / 1e6).toFixed(0)} MB`;
  const ratio = (/** @type {number} */ b) => `${(b / M.size).toFixed(2)}×`;
  const row = (/** @type {string} */ what, /** @type {any} */ at) =>
    `| ${what} | ${mb(at.web.peak)} (${ratio(at.web.peak)}) | ${mb(at.web.now)} | ${mb(at.ui.peak)} | ${at.network ? mb(at.network.peak) : "–"} |`;
  return [
    "",
    "## memory: a 200 MB scanned PDF in the real program",
    "",
    `${mb(M.size)}, ${M.pages} pages, each a full-page scan in an image stream of its own. Peak resident memory (VmHWM) of the program's processes after the first page was drawn (${M.firstPageSeconds.toFixed(1)} s from start) and after scrolling through every page, waiting for each to be drawn (${M.scrollSeconds.toFixed(0)} s). The web process runs the page and the engine's worker; goal: its peak under ${MEMORY_GOAL}× the file's size.`,
    "",
    "| when | web process peak (÷ file) | web process now | UI process peak | network process peak |",
    "|---|---|---|---|---|",
    row("first page drawn", M.opened),
    row("every page scrolled through", M.scrolled),
    "",
  ].join("\n");
}

if (process.argv[1] && resolve(process.argv[1]) === resolve(here, "memory.mjs")) {
  const M = await memoryRows();
  process.stdout.write(memoryMarkdown(M));
  process.stdout.write(`${JSON.stringify(M)}\n`);
}
