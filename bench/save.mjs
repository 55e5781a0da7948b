// @ts-check
// The benchmark's "save" part: the engine's `save` of a 500-page document after
// one page was moved, against qpdf making the same rearrangement from the
// command line (`qpdf --pages`), side by side in one run.
//
// bench.mjs calls `saveRows()` and `saveMarkdown()`. Run as a script with a job
// (JSON), this file is the engine's side: one fresh process that loads the
// engine's handler table, opens the document, and times its `save` requests.

import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync, statSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { fileURLToPath } from "node:url";
import { DOCS, DOC_DIR, RUNS } from "./config.mjs";
import { timeCommand } from "./native.mjs";
import { median } from "./stats.mjs";
import { handlerValue } from "./handler-value.mjs";

const SELF = fileURLToPath(import.meta.url);
/** Pages of the saved documents: the first 500 of each benchmark document. */
export const SAVE_PAGES = 500;
/** The page moved: page 1 goes after page MOVE_AFTER (1-based), as a drag in the grid would put it. */
const MOVE_AFTER = 250;

/** The page order after the move, 0-based: pages 2..250, then page 1, then 251..500. */
function movedOrder() {
  const rest = Array.from({ length: SAVE_PAGES - 1 }, (_, k) => k + 1);
  return [...rest.slice(0, MOVE_AFTER - 1), 0, ...rest.slice(MOVE_AFTER - 1)];
}

/**
 * qpdf options for the work the engine does: by default `--pages` also reads every
 * page's content to drop resources it does not use, which the engine does not do
 * (and which costs qpdf seconds on pages that share large resources); and the
 * output in the engine's form, with object streams.
 */
const SAME_WORK = ["--remove-unreferenced-resources=no", "--object-streams=generate", "--compress-streams=y"];

/** The same order in qpdf's page ranges (1-based). */
const QPDF_RANGES = `2-${MOVE_AFTER},1,${MOVE_AFTER + 1}-${SAVE_PAGES}`;

/**
 * The first `pages` pages of a benchmark document as a file of their own
 * (written as the generator writes), made again when the source is newer.
 * @param {string} name
 * @param {number} pages
 */
export async function firstPages(name, pages) {
  const source = join(DOC_DIR, `${name}.pdf`);
  const file = join(DOC_DIR, `${name}-${pages}.pdf`);
  if (existsSync(file) && statSync(file).mtimeMs >= statSync(source).mtimeMs) return file;
  const { reopen, writeDoc } = await import("../tests/support/pdf/index.mjs");
  const doc = reopen(readFileSync(source));
  doc.rearrangePages(Array.from({ length: pages }, (_, k) => k));
  writeDoc(doc, file, "compress,garbage");
  doc.destroy();
  return file;
}

/**
 * Runs the engine's side in a fresh process.
 * @param {Record<string, any>} job
 */
function probe(job) {
  const r = spawnSync(process.execPath, [SELF, JSON.stringify(job)], {
    encoding: "utf8",
    maxBuffer: 1 << 24,
  });
  if (r.status !== 0)
    throw new Error(
      r.stderr
        .trim()
        .split("\n")
        .find((l) => /Error/.test(l)) ?? `exit ${r.status}`,
    );
  return JSON.parse(r.stdout.trim().split("\n").pop() ?? "");
}

/**
 * qpdf as a whole process, less qpdf doing the same on a one-page file
 * (start-up, reading a small file, writing).
 * @param {string} file
 * @param {string[]} extra
 * @param {string} out
 */
function qpdfRun(file, extra, out) {
  const one = join(DOC_DIR, "one.pdf");
  const all = timeCommand(["qpdf", ...extra, file, "--pages", file, QPDF_RANGES, "--", out]);
  const base = timeCommand(["qpdf", ...extra, one, "--pages", one, "1", "--", out]);
  return { cpu: all.cpu - base.cpu, wall: all.wall - base.wall, rawCpu: all.cpu, rawWall: all.wall };
}

/** @param {any[]} xs @param {string} key */
const med = (xs, key) => median(xs.map((x) => x[key]));

/** The save part: one row per document, each tool's runs taken in turn within a run. */
export async function saveRows() {
  const tmp = mkdtempSync(join(tmpdir(), "quiltern-bench-save-"));
  const version = spawnSync("qpdf", ["--version"], { encoding: "utf8" }).stdout.split("\n")[0];
  try {
    const rows = [];
    for (const d of DOCS) {
      const file = await firstPages(d.name, SAVE_PAGES);
      const out = join(tmp, "qpdf.pdf");
      /** @type {Record<string, any[]>} */
      const runs = { engine: [], qpdf: [], qpdfSame: [] };
      /** @type {Record<string, () => any>} */
      const tools = {
        engine: () => probe({ file, order: movedOrder(), out: join(tmp, "engine.pdf") }),
        qpdf: () => qpdfRun(file, [], out),
        qpdfSame: () => qpdfRun(file, SAME_WORK, out),
      };
      const names = Object.keys(tools);
      for (let r = 0; r < RUNS; r++) {
        for (let k = 0; k < names.length; k++) {
          const name = names[(k + r) % names.length];
          runs[name].push(tools[name]());
        }
      }
      const check = spawnSync("qpdf", ["--check", join(tmp, "engine.pdf")], { encoding: "utf8" });
      const e = runs.engine;
      rows.push({
        doc: d.name,
        pages: SAVE_PAGES,
        mb: statSync(file).size / 1e6,
        engine: {
          cpu: med(e, "cpu"),
          wall: med(e, "ms"),
          first: med(e, "firstMs"),
          tidyCpu: med(e, "tidyCpu"),
          tidyWall: med(e, "tidyMs"),
          mb: e[0].bytes / 1e6,
        },
        qpdf: { cpu: med(runs.qpdf, "cpu"), wall: med(runs.qpdf, "wall"), rawCpu: med(runs.qpdf, "rawCpu") },
        qpdfSame: {
          cpu: med(runs.qpdfSame, "cpu"),
          wall: med(runs.qpdfSame, "wall"),
          rawCpu: med(runs.qpdfSame, "rawCpu"),
        },
        engineOutputCheck:
          check.status === 0 ? "qpdf --check: no errors" : `qpdf --check: exit ${check.status}`,
        runs,
      });
      console.error(`save ${d.name}: done`);
    }
    return { qpdf: version, moved: `page 1 to after page ${MOVE_AFTER}`, rows };
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

/** @param {number} ms */
function fmt(ms) {
  if (!Number.isFinite(ms)) return "?";
  if (ms < 0.05) return "≈0";
  return ms >= 100 ? ms.toFixed(0) : ms >= 10 ? ms.toFixed(1) : ms.toFixed(2);
}

/**
 * @param {number} a
 * @param {number} b
 */
function ratio(a, b) {
  return b > 0 ? `${(a / b).toPrecision(2)}×` : "–";
}

/**
 * The save table, or nothing when the part did not run.
 * @param {any} S the value of saveRows()
 */
export function saveMarkdown(S) {
  if (!S || !S.rows) return "";
  const out = ["", `## save: ${SAVE_PAGES}-page documents after moving one page`, ""];
  out.push(
    `The engine's \`save\` { tidy: false, order } with ${S.moved} (the document itself unchanged, so the copy is opened from the loaded bytes, rearranged and written with "garbage=compact,compress,objstms"), timed as one request in a fresh process that has opened the file and saved once before (that first save given apart); "engine, Tidy on" is the same save with Tidy, as the program saves by default. Against ${S.qpdf} making the same page order, \`qpdf FILE --pages FILE ${QPDF_RANGES} -- OUT\`, as a whole process less the same command on a one-page file: once with its defaults, once with \`${SAME_WORK.join(" ")}\`, the same work as the engine (by default qpdf also reads every page's content to drop unused resources) with output in the engine's form. Milliseconds of CPU time (wall-clock in brackets), medians of ${RUNS} runs.`,
    "",
  );
  out.push(
    "| document | size | engine save | engine, first save | engine, Tidy on | qpdf --pages, defaults | qpdf --pages, same work | engine ÷ qpdf same work | engine output |",
  );
  out.push("|---|---|---|---|---|---|---|---|---|");
  for (const r of S.rows) {
    out.push(
      `| ${r.doc} | ${r.mb.toFixed(1)} MB | ${fmt(r.engine.cpu)} (${fmt(r.engine.wall)}) | ${fmt(r.engine.first)} ms | ${fmt(r.engine.tidyCpu)} (${fmt(r.engine.tidyWall)}) | ${fmt(r.qpdf.cpu)} (${fmt(r.qpdf.wall)}) | ${fmt(r.qpdfSame.cpu)} (${fmt(r.qpdfSame.wall)}) | ${ratio(r.engine.cpu, r.qpdfSame.cpu)} | ${r.engine.mb.toFixed(1)} MB; ${r.engineOutputCheck} |`,
    );
  }
  out.push("");
  return out.join("\n");
}

/**
 * The engine's side: open, one untimed save, then the timed saves.
 * @param {{ file: string, order: number[], out: string }} job
 */
async function engineSide(job) {
  const { loadEngine } = await import("../ui/engine/worker.js");
  const table = await loadEngine();
  const data = new Uint8Array(readFileSync(job.file));
  table.open({ data });
  /** @param {import("../ui/protocol.js").ArgsOf<"save">} args */
  const timed = (args) => {
    const c = process.cpuUsage();
    const t = performance.now();
    const result = table.save(args);
    const ms = performance.now() - t;
    const { user, system } = process.cpuUsage(c);
    const bytes = handlerValue(result);
    return { ms, cpu: (user + system) / 1000, bytes };
  };
  const first = timed({ tidy: false, order: job.order });
  const plain = timed({ tidy: false, order: job.order });
  const tidied = timed({ tidy: true, order: job.order });
  writeFileSync(job.out, plain.bytes);
  const mupdf = await import("../ui/mupdf/mupdf.js");
  const check = mupdf.Document.openDocument(plain.bytes, "application/pdf");
  if (check.countPages() !== job.order.length)
    throw new Error(`Error: the saved file has ${check.countPages()} pages`);
  check.destroy();
  return {
    firstMs: first.ms,
    ms: plain.ms,
    cpu: plain.cpu,
    tidyMs: tidied.ms,
    tidyCpu: tidied.cpu,
    bytes: plain.bytes.length,
  };
}

if (process.argv[1] === SELF && process.argv[2]) {
  console.log(JSON.stringify(await engineSide(JSON.parse(process.argv[2]))));
}
