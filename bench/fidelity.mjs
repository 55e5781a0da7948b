// @ts-check
// Edit fidelity over PDFs from real producers: on every horizontal line of
// every page, the last word is replaced with its letters reversed (letters the
// line's font has) through the engine's own handlers, then undone. Per file:
// how many lines were edited, kept their own font, read back as one line; the
// largest pixel change outside the edited line's box; the times; and whether
// undo gave the page back exactly.
//
// As a script (node bench/fidelity.mjs FILE…) it measures in this process and
// prints one JSON line per file; `fidelityRows` runs it in a fresh process.

import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { handlerValue } from "./handler-value.mjs";
import { median } from "./stats.mjs";

/** Rendering scale of the comparison (pixels per point). */
const SCALE = 2;
/** Points around the old and new extent of the line that may change. */
const PAD = 1;
/** Words shorter than this are left alone (reversed they often read the same). */
const MIN_WORD = 2;

/**
 * @typedef {object} FidelityFigures
 * @property {string} file
 * @property {number} lines horizontal lines with a last word to reverse
 * @property {number} edited edits the engine made
 * @property {number} ownFont edits in the line's own font (no substitute, not partly)
 * @property {number} oneLine edits whose line read back as the new text, on one line
 * @property {number} outside the largest channel difference of a pixel outside the line's box
 * @property {number} outsidePixels edits that changed a pixel outside the box by more than the bound
 * @property {number} undoExact undone edits that gave back the exact rendering
 * @property {number[]} ms milliseconds per edit
 * @property {Record<string, number>} failed failure texts and how often
 */

/** Anti-aliasing bound: a channel may differ by this much outside the box. */
export const AA_BOUND = 8;

/**
 * @param {{ w: number, h: number, data: Uint8Array }} a
 * @param {{ w: number, h: number, data: Uint8Array }} b
 * @param {number[]} box page coordinates
 */
function diffOutside(a, b, box) {
  if (a.w !== b.w || a.h !== b.h) return 255;
  const [x0, y0, x1, y1] = box.map((v) => v * SCALE);
  let most = 0;
  for (let y = 0; y < a.h; y++) {
    const inRows = y >= y0 && y < y1;
    for (let x = 0; x < a.w; x++) {
      if (inRows && x >= x0 && x < x1) continue;
      const k = (y * a.w + x) * 4;
      for (let c = 0; c < 3; c++) most = Math.max(most, Math.abs(a.data[k + c] - b.data[k + c]));
    }
  }
  return most;
}

/** @param {Uint8Array} a @param {Uint8Array} b */
const same = (a, b) => a.length === b.length && a.every((v, k) => v === b[k]);

/** Pages measured per file of the corpus (Debian's manuals are long). */
export const CORPUS_PAGES = 2;

/** PDFs that Debian's packages ship as documentation, by producer; those installed are measured. */
const DEBIAN_DOCS = [
  "/usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf", // pdfTeX 1.40.11 (texlive-base)
  "/usr/share/doc/texlive-doc/latex/realscripts/realscripts.pdf", // xdvipdfmx (texlive-xetex)
  "/usr/share/doc/texlive-doc/latex/koma-script/examples/letter-example-01-en.pdf", // a letter, pdfTeX 1.40.24
  "/usr/share/doc/texlive-doc/latex/emoji/emoji-doc.pdf", // LuaTeX (texlive-luatex)
];

/** The corpus: the edit fixtures from real producers, then the installed Debian manuals. */
export function fidelityCorpus() {
  const fixtures = new URL("../tests/fixtures/edit/", import.meta.url).pathname;
  return [
    ...readdirSync(fixtures)
      .filter((name) => name.endsWith(".pdf"))
      .sort()
      .map((name) => join(fixtures, name)),
    ...DEBIAN_DOCS.filter((path) => existsSync(path)),
  ];
}

/**
 * Measures one file in this process.
 * @param {string} file
 * @param {number} [maxPages] pages measured, from the first
 * @returns {Promise<FidelityFigures>}
 */
export async function measureFidelity(file, maxPages = Infinity) {
  const { loadEngine } = await import("../ui/engine/worker.js");
  const table = await loadEngine();
  const opened = handlerValue(table.open({ data: new Uint8Array(readFileSync(file)) }));
  const pages = Math.min(maxPages, "pages" in opened ? opened.pages.length : 0);
  /** @type {FidelityFigures} */
  const out = {
    file: basename(file),
    lines: 0,
    edited: 0,
    ownFont: 0,
    oneLine: 0,
    outside: 0,
    outsidePixels: 0,
    undoExact: 0,
    ms: [],
    failed: {},
  };
  const render = (/** @type {number} */ i) => handlerValue(table.render({ i, scale: SCALE }));
  for (let i = 0; i < pages; i++) {
    const boxes = handlerValue(table.text({ i }));
    const before = render(i);
    for (const box of boxes) {
      const m = /^(.*\s)(\p{L}+)(\P{L}*)$/u.exec(box.text);
      if (!box.editable || !m || m[2].length < MIN_WORD) continue;
      const word = [...m[2]].reverse().join("");
      if (word === m[2]) continue;
      const text = m[1] + word + m[3];
      out.lines++;
      // The page's lines are read again after every undo: find the line by its text.
      const now = handlerValue(table.text({ i })).find((b) => b.idx === box.idx && b.text === box.text);
      if (!now) {
        out.failed["the line moved after an undo"] = (out.failed["the line moved after an undo"] ?? 0) + 1;
        continue;
      }
      const t = performance.now();
      let result;
      try {
        result = handlerValue(table.editLine({ i, idx: box.idx, old: box.text, text }));
      } catch (e) {
        const why = e instanceof Error ? e.message : String(e);
        out.failed[why] = (out.failed[why] ?? 0) + 1;
        continue;
      }
      out.ms.push(performance.now() - t);
      out.edited++;
      if (!result.substitute && !result.partly) out.ownFont++;
      const after = handlerValue(table.text({ i }));
      const edited = after.filter((b) => b.text === text);
      if (edited.length === 1) out.oneLine++;
      const w = Math.max(box.w, ...edited.map((b) => b.w));
      const drawn = render(i);
      const most = diffOutside(before, drawn, [
        box.x - PAD,
        box.y - PAD,
        box.x + w + PAD,
        box.y + box.h + PAD,
      ]);
      out.outside = Math.max(out.outside, most);
      if (most > AA_BOUND) out.outsidePixels++;
      if (most > AA_BOUND && process.env.FIDELITY_DEBUG)
        console.error(
          i,
          JSON.stringify(box.text),
          "->",
          JSON.stringify(text),
          most,
          JSON.stringify(after.map((b) => b.text)),
        );
      table.undo({});
      if (same(render(i).data, before.data)) out.undoExact++;
    }
  }
  return out;
}

/**
 * Runs the measurement in a fresh process over the given files.
 * @param {string[]} [files]
 * @returns {(FidelityFigures | { file: string, error: string })[]}
 */
export function fidelityRows(files = fidelityCorpus()) {
  return files.map((file) => {
    const r = spawnSync(
      process.execPath,
      [new URL(import.meta.url).pathname, `--pages=${CORPUS_PAGES}`, file],
      {
        encoding: "utf8",
        maxBuffer: 1 << 24,
      },
    );
    if (r.status !== 0) {
      return {
        file: basename(file),
        error: r.stderr.trim().split("\n").slice(-3).join(" ") || `exit ${r.status}`,
      };
    }
    console.error(`fidelity ${basename(file)}: done`);
    return JSON.parse(r.stdout.trim().split("\n").pop() ?? "");
  });
}

const pct = (/** @type {number} */ a, /** @type {number} */ b) =>
  b ? `${Math.round((100 * a) / b)} %` : "–";

/**
 * The table of bench/README.md.
 * @param {(FidelityFigures | { file: string, error: string })[]} rows
 */
export function fidelityMarkdown(rows) {
  if (!rows.length) return "";
  const head =
    "\n## fidelity\n\n" +
    "| file | lines | edited | own font | one line | most outside | undo exact | median ms | worst ms | failures |\n" +
    "|---|---|---|---|---|---|---|---|---|---|\n";
  return (
    head +
    rows
      .map((r) => {
        if ("error" in r) return `| ${r.file} | error: ${r.error} |||||||||`;
        const failures = Object.entries(r.failed)
          .map(([why, n]) => `${n}× ${why}`)
          .join("; ");
        return `| ${r.file} | ${r.lines} | ${pct(r.edited, r.lines)} | ${pct(r.ownFont, r.edited)} | ${pct(r.oneLine, r.edited)} | ${r.outside} (${r.outsidePixels} edits > ${AA_BOUND}) | ${pct(r.undoExact, r.edited)} | ${median(r.ms).toFixed(0)} | ${Math.max(0, ...r.ms).toFixed(0)} | ${failures} |`;
      })
      .join("\n") +
    "\n"
  );
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const limit = args.find((a) => a.startsWith("--pages="));
  const maxPages = limit ? Number(limit.slice("--pages=".length)) : Infinity;
  for (const file of args.filter((a) => !a.startsWith("--"))) {
    console.log(JSON.stringify(await measureFidelity(file, maxPages)));
  }
}
