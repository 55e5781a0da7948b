// @ts-check
// The benchmark: the engine's `render`, `text` and `open` against native MuPDF
// (mutool) and Poppler on the same pages at the same pixel sizes, in one run.
// Writes bench/out/results.json and results.md, and prints the tables.

import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync, statSync, rmSync } from "node:fs";
import { join } from "node:path";
import { cpus, loadavg } from "node:os";
import {
  DOCS,
  DOC_DIR,
  OUT_DIR,
  ZOOMS,
  PAGES,
  DISTINCT_PAGES,
  WARM_PAGES,
  RUNS,
  OPEN_REPEATS,
  TOTAL_PAGES,
  pixelSize,
} from "./config.mjs";
import { NATIVE, timeCommand, nativeSizes, nativeVersions } from "./native.mjs";
import { median, mean } from "./stats.mjs";
import { topFunctions } from "./profile-top.mjs";
import { markdown } from "./table.mjs";
import { editRows, editMarkdown } from "./edit.mjs";
import { signRows, signMarkdown } from "./sign.mjs";
import { redactRows, redactMarkdown } from "./redact.mjs";
import { saveRows, saveMarkdown } from "./save.mjs";
import { printRows, printMarkdown } from "./print.mjs";
import { commentRows, commentMarkdown } from "./comments.mjs";
import { fidelityRows, fidelityMarkdown } from "./fidelity.mjs";
import { memoryRows, memoryMarkdown } from "./memory.mjs";
import { windowRows, windowMarkdown } from "./window.mjs";

const here = new URL(".", import.meta.url).pathname;
const PROBE = join(here, "engine-probe.mjs");

/** @typedef {import("./table.mjs").Run} Run */
/** @typedef {import("./table.mjs").Figure} Figure */

/**
 * Runs the engine probe in a fresh Node process.
 * @param {import("./engine-probe.mjs").ProbeJob} job
 * @returns {import("./engine-probe.mjs").ProbeResult}
 */
function probe(job) {
  const r = spawnSync(process.execPath, [PROBE, JSON.stringify(job)], {
    encoding: "utf8",
    maxBuffer: 1 << 24,
  });
  if (r.status !== 0) {
    const why = r.stderr.split("\n").find((l) => /Error/.test(l)) ?? r.stderr.trim().split("\n").pop();
    throw new Error(why || `exit ${r.status}`);
  }
  return JSON.parse(r.stdout.trim().split("\n").pop() ?? "");
}

/** @param {number} a @param {number} b the numbers a..b - 1 */
const range = (a, b) => Array.from({ length: b - a }, (_, k) => a + k);
/** Counted pages (0-based): 2..N; page 1 is drawn first by every tool and not counted. */
const COUNTED = range(1, PAGES);
/** The engine's pages before counting: page 1, then pages past the counted ones and their repeats. */
const WARM = [0, ...range(PAGES, DISTINCT_PAGES), ...range(DISTINCT_PAGES + PAGES, 2 * DISTINCT_PAGES)];
if (WARM.length !== WARM_PAGES) throw new Error("the warm-up pages don't match WARM_PAGES");

/**
 * Per-page time of a native tool in one run: the run over pages 1..N less the run
 * over page 1 alone (start-up, opening, page 1), divided by the N - 1 pages left.
 * @param {(first: number, last: number) => (string | number)[]} cmd
 */
function nativePerPage(cmd) {
  const all = timeCommand(cmd(1, PAGES));
  const one = timeCommand(cmd(1, 1));
  return { cpu: (all.cpu - one.cpu) / (PAGES - 1), wall: (all.wall - one.wall) / (PAGES - 1) };
}

/**
 * Collects one figure per run for every tool, running the tools in turn within a run
 * (the order rotating from run to run) so a busy spell of the machine hits them alike.
 * @template {string} K
 * @param {Record<K, () => Run>} tools
 * @returns {Record<K, Figure>}
 */
function interleaved(tools) {
  const names = /** @type {K[]} */ (Object.keys(tools));
  /** @type {Record<string, Run[]>} */
  const runs = Object.fromEntries(names.map((n) => [n, []]));
  /** @type {Record<string, string>} */
  const failed = {};
  for (let r = 0; r < RUNS; r++) {
    for (let k = 0; k < names.length; k++) {
      const name = names[(k + r) % names.length];
      if (failed[name]) continue;
      try {
        runs[name].push(tools[name]());
      } catch (e) {
        failed[name] = e instanceof Error ? e.message : String(e);
      }
    }
  }
  /** @type {Record<string, Figure>} */
  const out = {};
  for (const n of names) {
    out[n] = failed[n]
      ? { error: failed[n] }
      : { cpu: median(runs[n].map((x) => x.cpu)), wall: median(runs[n].map((x) => x.wall)), runs: runs[n] };
  }
  return out;
}

/**
 * The engine's figures from one probe: the mean over the counted pages.
 * @param {import("./engine-probe.mjs").ProbeJob} job
 */
function enginePerPage(job) {
  const p = probe(job);
  return {
    cpu: mean(p.cpu),
    wall: mean(p.ms),
    faults: mean(p.faults ?? []),
    first: p.first,
    pages: p.ms,
    size: p.size,
    lines: p.lines,
  };
}

/** @returns {import("./table.mjs").RenderRow[]} */
function renderRows() {
  const rows = [];
  for (const doc of DOCS) {
    const file = join(DOC_DIR, `${doc.name}.pdf`);
    for (const zoom of ZOOMS) {
      const { w, h } = pixelSize(doc, zoom);
      const sizes = nativeSizes(file, w, h);
      /** @type {import("./engine-probe.mjs").ProbeJob} */
      const job = { task: "render", file, w, h, warm: WARM, pages: COUNTED };
      const t = interleaved({
        engine: () => enginePerPage(job),
        mutool: () => nativePerPage((a, b) => NATIVE.render.mutool(file, a, b, w, h)),
        pdftoppm: () => nativePerPage((a, b) => NATIVE.render.pdftoppm(file, a, b, w, h)),
      });
      const engineRun = "runs" in t.engine ? t.engine.runs[0] : undefined;
      sizes.engine = engineRun?.size ?? "?";
      rows.push({ doc: doc.name, zoom, pixels: `${w}x${h}`, sizes, ...t });
      console.error(`render ${doc.name} ${zoom * 100}%: done`);
    }
  }
  return rows;
}

/** @returns {import("./table.mjs").TextRow[]} */
function textRows() {
  return DOCS.map((doc) => {
    const file = join(DOC_DIR, `${doc.name}.pdf`);
    const t = interleaved({
      engine: () => enginePerPage({ task: "text", file, warm: WARM, pages: COUNTED }),
      mutool: () => nativePerPage((a, b) => NATIVE.text.mutool(file, a, b)),
      pdftotext: () => nativePerPage((a, b) => NATIVE.text.pdftotext(file, a, b)),
    });
    console.error(`text ${doc.name}: done`);
    return { doc: doc.name, ...t };
  });
}

/** @returns {import("./table.mjs").OpenRow[]} */
function openRows() {
  const one = join(DOC_DIR, "one.pdf");
  return DOCS.map((doc) => {
    const file = join(DOC_DIR, `${doc.name}.pdf`);
    /**
     * Native: the whole document less a one-page document, both as whole processes.
     * @param {(file: string, pages: number) => (string | number)[]} cmd
     */
    const less = (cmd) => () => {
      const all = timeCommand(cmd(file, TOTAL_PAGES));
      const base = timeCommand(cmd(one, 1));
      return { cpu: all.cpu - base.cpu, wall: all.wall - base.wall };
    };
    const t = interleaved({
      engine: () => {
        const p = probe({ task: "open", file, runs: OPEN_REPEATS });
        return { cpu: median(p.cpu), wall: median(p.ms), first: p.first, pages: p.pages };
      },
      mutool: less(NATIVE.open.mutool),
      pdfinfo: less(NATIVE.open.pdfinfo),
    });
    console.error(`open ${doc.name}: done`);
    return { doc: doc.name, pages: TOTAL_PAGES, mb: statSync(file).size / 1e6, ...t };
  });
}

/**
 * CPU profiles of the engine's counted requests: where its time goes, by function.
 * @returns {import("./table.mjs").ProfileRow[]}
 */
function profiles() {
  const dir = join(OUT_DIR, "profiles");
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  /** @typedef {{ label: string, job: import("./engine-probe.mjs").ProbeJob }} ProfileJob */
  /** @type {ProfileJob[]} */
  const jobs = [
    ...DOCS.map((doc) => {
      const { w, h } = pixelSize(doc, 2);
      return /** @satisfies {ProfileJob} */ ({
        label: `render ${doc.name} 200 %`,
        job: { task: "render", w, h, file: join(DOC_DIR, `${doc.name}.pdf`) },
      });
    }),
    ...DOCS.filter((d) => d.name !== "scans").map(
      (doc) =>
        /** @satisfies {ProfileJob} */ ({
          label: `text ${doc.name}`,
          job: { task: "text", file: join(DOC_DIR, `${doc.name}.pdf`) },
        }),
    ),
    ...DOCS.map(
      (doc) =>
        /** @satisfies {ProfileJob} */ ({
          label: `open ${doc.name}`,
          job: { task: "open", runs: OPEN_REPEATS, file: join(DOC_DIR, `${doc.name}.pdf`) },
        }),
    ),
  ];
  return jobs.map(({ label, job }) => {
    const file = join(dir, `${label.replace(/[ %]+/g, "-").replace(/-$/, "")}.cpuprofile`);
    try {
      probe({ warm: WARM, pages: COUNTED, profile: file, ...job });
      return { label, file: file.slice(OUT_DIR.length + 1), top: topFunctions(file, 12) };
    } catch (e) {
      return { label, error: e instanceof Error ? e.message : String(e) };
    }
  });
}

/**
 * What the machine charges for memory touched for the first time, against memory
 * reused: every render reply is a new buffer of w × h × 4 bytes, so on a machine
 * where first touches are dear (some virtual machines) that shows in the engine's
 * figures and not in the native tools', which reuse their pixmap memory.
 * @param {number} bytes
 */
function firstTouch(bytes) {
  /** @type {number[]} */
  const fresh = [];
  /** @type {number[]} */
  const reused = [];
  const keep = new Uint8Array(bytes);
  for (let k = 0; k < 7; k++) {
    let t = performance.now();
    new Uint8Array(bytes).fill(k + 1);
    fresh.push(performance.now() - t);
    t = performance.now();
    keep.fill(k + 1);
    reused.push(performance.now() - t);
  }
  return { mb: bytes / 1e6, freshMs: median(fresh), reusedMs: median(reused) };
}

/** @returns {import("./table.mjs").Machine} */
function machine() {
  const mupdf = JSON.parse(
    spawnSync(
      process.execPath,
      ["-p", "JSON.stringify(require('./node_modules/mupdf/package.json').version)"],
      { cwd: join(here, ".."), encoding: "utf8" },
    ).stdout,
  );
  return {
    cpu: `${cpus()[0]?.model ?? "?"} x ${cpus().length}`,
    node: process.version,
    mupdfjs: mupdf,
    ...nativeVersions(),
    loadBefore: loadavg()[0],
    memory: firstTouch(pixelSize(DOCS[0], 2).w * pixelSize(DOCS[0], 2).h * 4),
  };
}

// BENCH_ONLY=render,profiles (for example) runs only those parts.
const only = new Set(
  (
    process.env.BENCH_ONLY ||
    "render,text,open,profiles,edit,save,print,sign,redact,comments,fidelity,memory,window"
  ).split(","),
);
/**
 * @template T
 * @param {string} name
 * @param {() => T} fn
 * @returns {T | []}
 */
const part = (name, fn) => (only.has(name) ? fn() : []);

const started = Date.now();
mkdirSync(OUT_DIR, { recursive: true });
const results = {
  machine: machine(),
  settings: {
    pages: PAGES,
    warmPages: WARM_PAGES,
    runs: RUNS,
    openRepeats: OPEN_REPEATS,
    totalPages: TOTAL_PAGES,
    docs: DOCS,
  },
  render: part("render", renderRows),
  text: part("text", textRows),
  open: part("open", openRows),
  profiles: part("profiles", profiles),
  edit: part("edit", editRows),
  save: only.has("save") ? await saveRows() : null,
  print: only.has("print") ? await printRows() : null,
  sign: part("sign", signRows),
  redact: part("redact", redactRows),
  comments: part("comments", commentRows),
  fidelity: part("fidelity", () => fidelityRows()),
  memory: only.has("memory") ? await memoryRows() : null,
  window: only.has("window") ? await windowRows() : null,
};
results.machine.loadAfter = loadavg()[0];
results.machine.seconds = Math.round((Date.now() - started) / 1000);
writeFileSync(join(OUT_DIR, "results.json"), JSON.stringify(results, null, 1) + "\n");
const md =
  markdown(results) +
  saveMarkdown(results.save) +
  editMarkdown(results.edit) +
  printMarkdown(results.print) +
  signMarkdown(results.sign) +
  redactMarkdown(results.redact) +
  commentMarkdown(results.comments) +
  fidelityMarkdown(results.fidelity) +
  memoryMarkdown(results.memory) +
  windowMarkdown(results.window);
writeFileSync(join(OUT_DIR, "results.md"), md);
process.stdout.write(md);
