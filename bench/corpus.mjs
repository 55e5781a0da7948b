// @ts-check
// The engine against a corpus of real and broken PDFs, outside `make test`:
// each file goes through open, render, text, an edit, a tidied save with the
// pages in a new order, and an open of the saved bytes, on the real engine on
// a worker thread, with a time limit per file. Prints a table of every
// failure, marking the engine's own faults (JavaScript errors, WebAssembly
// traps, time-outs) apart from MuPDF's clean refusals of damaged files.
//
//   node bench/corpus.mjs [--limit N] [--seconds S] [--out FILE] [DIR_OR_FILE ...]
//
// Without paths it reads the PDFs that Debian's documentation packages put
// under /usr/share (install some -doc packages for more), and adds broken
// files it makes from a few of them: truncated, with a damaged cross-reference
// table, and with seeded byte mutations.

import { seeded } from "./gen/random.mjs";
import { readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { startNodeEngine } from "../tests/support/engine/engine.mjs";

const args = process.argv.slice(2);
/** @param {string} name @param {string} fallback */
const option = (name, fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const value = args[at + 1];
  args.splice(at, 2);
  return value;
};
const LIMIT = Number(option("--limit", "400"));
const SECONDS = Number(option("--seconds", "60"));
const OUT = option("--out", "");
const ROOTS = args.length ? args : ["/usr/share/doc", "/usr/share/texlive", "/usr/share/texmf"];

/** Files larger than this are left out: the corpus is about variety, not size. */
const MAX_BYTES = 30 * 1024 * 1024;

/**
 * Every PDF under `root`, in a stable order.
 * @param {string} root
 * @returns {string[]}
 */
function pdfsUnder(root) {
  /** @type {string[]} */
  const found = [];
  /** @param {string} dir */
  const walk = (dir) => {
    let names;
    try {
      names = readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of names.sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && /\.pdf$/i.test(entry.name)) found.push(path);
    }
  };
  if (statSync(root, { throwIfNoEntry: false })?.isFile()) return [root];
  walk(root);
  return found;
}

/**
 * Spreads `n` picks evenly over `list`, so that a limited run still sees every part of it.
 * @template T
 * @param {T[]} list
 * @param {number} n
 */
function spread(list, n) {
  if (list.length <= n) return list;
  return Array.from({ length: n }, (_, k) => list[Math.floor((k * list.length) / n)]);
}

/**
 * Broken files made from `bytes`: named variants, each as bytes.
 * @param {Uint8Array} bytes
 * @param {number} seed
 * @returns {[string, Uint8Array][]}
 */
function brokenVariants(bytes, seed) {
  const text = Buffer.from(bytes).toString("latin1");
  /** @param {string} s */
  const latin1 = (s) => new Uint8Array(Buffer.from(s, "latin1"));
  /** @type {[string, Uint8Array][]} */
  const out = [
    ["truncated-half", bytes.slice(0, bytes.length >> 1)],
    ["truncated-tail", bytes.slice(0, Math.max(0, bytes.length - 200))],
    ["no-xref", latin1(text.replace(/startxref\s+\d+/g, "startxref 0").replace(/\bxref\b/g, "xxxx"))],
    [
      "xref-offsets-shifted",
      latin1(
        text.replace(/(\d{10}) (\d{5}) n/g, (_, o, g) => `${String(Number(o) + 7).padStart(10, "0")} ${g} n`),
      ),
    ],
    ["pages-broken", latin1(text.replace(/\/Type\s*\/Pages/g, "/Type /Pagez"))],
    ["kids-cut", latin1(text.replace(/\/Kids\s*\[/g, "/Kids [9999 0 R "))],
  ];
  const rand = seeded(seed);
  for (let k = 0; k < 3; k++) {
    const copy = bytes.slice();
    const flips = 1 + Math.floor(rand() * 40);
    for (let f = 0; f < flips; f++) copy[Math.floor(rand() * copy.length)] = Math.floor(rand() * 256);
    out.push([`mutated-${k}`, copy]);
  }
  return out;
}

/**
 * One file's run, as far as it got.
 * @typedef {object} Outcome
 * @property {string} name
 * @property {string} step the step that failed, or "done"
 * @property {string} error
 * @property {boolean} ours the failure is the engine's own fault, not MuPDF refusing a damaged file
 * @property {number} ms
 */

/** JavaScript errors, traps and the like: failures that are ours, whatever the file. */
const OUR_FAULT =
  /TypeError|RangeError|ReferenceError|is not a function|Cannot read prop|of (null|undefined)|is (null|undefined)|out of bounds|unreachable|Maximum call stack|stopped|time limit|memory access|no font file for digest/i;

/**
 * Runs the steps on one file.
 * @param {ReturnType<typeof startNodeEngine>} engine
 * @param {Uint8Array} bytes
 * @param {(step: string) => void} at
 */
async function runSteps(engine, bytes, at) {
  const call = /** @type {(cmd: string, args?: any) => Promise<any>} */ (engine.call);
  at("open");
  const info = await call("open", { data: bytes });
  if (info.locked) return "locked";
  const n = info.pages.length;
  const last = n - 1;
  for (const i of new Set([0, last])) {
    at(`render ${i}`);
    await call("render", { i, scale: 0.5 });
    at(`text ${i}`);
    await call("text", { i });
    at(`links ${i}`);
    await call("links", { i });
  }
  at("edit");
  const lines = /** @type {import("../ui/protocol.js").LineBox[]} */ (await call("text", { i: 0 }));
  const line = lines.find((l) => l.editable && l.text.length > 1);
  if (line) {
    const changed = line.text.slice(0, -1) + (line.text.endsWith("e") ? "a" : "e");
    try {
      await call("editLine", { i: 0, idx: line.idx, old: line.text, text: changed });
    } catch (e) {
      // An edit refused with the engine's own message is fine; add text instead.
      if (OUR_FAULT.test(String(/** @type {Error} */ (e).message))) throw e;
      at("addText");
      await call("addText", { i: 0, x: 20, y: 20, text: "Quiltern" });
    }
  } else {
    at("addText");
    await call("addText", { i: 0, x: 20, y: 20, text: "Quiltern" });
  }
  at("rotate");
  await call("rotate", { pages: [0], by: 90 });
  at("save");
  const order = Array.from({ length: n }, (_, k) => last - k);
  const saved = await call("save", { tidy: true, order });
  at("reopen");
  const again = await call("open", { data: saved, keepPassword: true });
  if (again.locked || again.pages.length !== n)
    throw new Error(`reopened with ${again.pages?.length} pages, not ${n}`);
  at("render again");
  await call("render", { i: 0, scale: 0.25 });
  return "done";
}

/**
 * @param {Promise<unknown>} work
 * @param {number} ms
 */
function withinTime(work, ms) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`time limit of ${ms / 1000} s passed`)), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

async function main() {
  const real = spread(
    ROOTS.flatMap(pdfsUnder).filter((p) => statSync(p).size <= MAX_BYTES),
    LIMIT,
  );
  /** @type {{ name: string, bytes: () => Uint8Array }[]} */
  const files = real.map((path) => ({ name: path, bytes: () => new Uint8Array(readFileSync(path)) }));
  if (!args.length) {
    // Broken files from a few small real ones.
    const small = real.filter((p) => statSync(p).size < 400 * 1024).slice(0, 12);
    small.forEach((path, k) => {
      for (const [variant, bytes] of brokenVariants(new Uint8Array(readFileSync(path)), k + 1)) {
        files.push({ name: `${path} [${variant}]`, bytes: () => bytes });
      }
    });
  }

  /** @type {Outcome[]} */
  const outcomes = [];
  let engine = startNodeEngine();
  let count = 0;
  for (const file of files) {
    count++;
    let step = "read";
    const started = Date.now();
    /** @type {Outcome} */
    let outcome;
    try {
      const result = await withinTime(
        runSteps(engine, file.bytes(), (s) => (step = s)),
        SECONDS * 1000,
      );
      outcome = { name: file.name, step: String(result), error: "", ours: false, ms: Date.now() - started };
    } catch (e) {
      const error = String(/** @type {Error} */ (e)?.message ?? e)
        .split("\n")[0]
        .slice(0, 160);
      outcome = { name: file.name, step, error, ours: OUR_FAULT.test(error), ms: Date.now() - started };
      // A worker that ran out of time, or whose MuPDF trapped, is replaced.
      if (/time limit|stopped|memory access|unreachable|out of bounds/i.test(error)) {
        await engine.stop();
        engine = startNodeEngine();
      }
    }
    outcomes.push(outcome);
    const mark = outcome.error ? (outcome.ours ? "OURS" : "mupdf") : outcome.step;
    process.stderr.write(
      `[${count}/${files.length}] ${mark} ${(outcome.ms / 1000).toFixed(1)}s ${file.name}\n`,
    );
  }
  await engine.stop();
  report(outcomes);
}

/** @param {Outcome[]} outcomes */
function report(outcomes) {
  const failed = outcomes.filter((o) => o.error);
  const slow = outcomes.filter((o) => !o.error && o.ms > 20000);
  const lines = [
    `# Corpus: ${outcomes.length} files, ${outcomes.filter((o) => o.step === "done").length} done, ` +
      `${outcomes.filter((o) => o.step === "locked").length} locked, ${failed.length} failed ` +
      `(${failed.filter((o) => o.ours).length} look like our own faults)`,
    "",
    "| ours | step | error | s | file |",
    "|---|---|---|---|---|",
    ...failed
      .sort((a, b) => Number(b.ours) - Number(a.ours))
      .map(
        (o) =>
          `| ${o.ours ? "yes" : ""} | ${o.step} | ${o.error.replace(/\|/g, "\\|")} | ${(o.ms / 1000).toFixed(1)} | ${rel(o.name)} |`,
      ),
  ];
  if (slow.length) {
    lines.push(
      "",
      "Slow but done (over 20 s):",
      "",
      ...slow.map((o) => `- ${(o.ms / 1000).toFixed(1)} s ${rel(o.name)}`),
    );
  }
  const text = lines.join("\n") + "\n";
  process.stdout.write(text);
  if (OUT) writeFileSync(OUT, text);
}

/** @param {string} name */
function rel(name) {
  return name.startsWith("/usr/share/") ? relative("/usr/share", name) : name;
}

await main();
