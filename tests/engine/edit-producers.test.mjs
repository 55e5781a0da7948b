// @ts-check
// Edits on PDFs as browsers, LuaTeX, XeTeX, cairo and groff write them, and on
// the small pages where edits once changed more than their line: every line
// takes its reversed last word in its own font, reads back as one line, leaves
// the page unchanged outside the line, and undo gives the page back exactly.
// Type0 fonts with Identity-H are reused through their own font object, also
// where the outer name carries the encoding ("…-Identity-H"). And the check
// before a change counts refuses one that damages the rest of the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { startNodeEngine } from "../support/engine/engine.mjs";
import { AA_BOUND, measureFidelity } from "../../bench/fidelity.mjs";

const FIXTURES = new URL("../fixtures/edit/", import.meta.url);
const path = (/** @type {string} */ name) => new URL(name, FIXTURES).pathname;
const data = (/** @type {string} */ name) => new Uint8Array(readFileSync(path(name)));

const FILES = [
  "chromium.pdf",
  "lualatex.pdf",
  "xelatex.pdf",
  "cairo.pdf",
  "groff.pdf",
  "inline-image.pdf",
  "extgstate.pdf",
  "heading.pdf",
  "accents.pdf",
  "libreoffice-cff.pdf",
];

test("every line of every producer's page is edited cleanly in its own font, and undone exactly", async () => {
  for (const file of FILES) {
    const r = await measureFidelity(path(file));
    assert.ok(r.lines >= 3, `${file}: ${r.lines} lines`);
    assert.deepEqual(r.failed, {}, file);
    assert.equal(r.edited, r.lines, `${file}: edited`);
    assert.equal(r.ownFont, r.edited, `${file}: in the line's own font`);
    assert.equal(r.oneLine, r.edited, `${file}: reads back as one line`);
    assert.ok(r.outside <= AA_BOUND, `${file}: a pixel outside the line changed by ${r.outside}`);
    assert.equal(r.undoExact, r.edited, `${file}: undo restores the rendering`);
  }
});

/**
 * The names under the Font resources of page 0 of PDF bytes.
 * @param {Uint8Array} bytes
 */
function pageFontKeys(bytes) {
  const doc = /** @type {mupdf.PDFDocument} */ (mupdf.Document.openDocument(bytes, "application/pdf"));
  try {
    /** @type {string[]} */
    const keys = [];
    doc
      .findPage(0)
      .getInheritable("Resources")
      .get("Font")
      .forEach((_, key) => keys.push(String(key)));
    return keys.sort();
  } finally {
    doc.destroy();
  }
}

test("a Type0 Identity-H font is reused through its own font object, whatever its outer name", async (t) => {
  const engine = startNodeEngine();
  t.after(() => engine.stop());
  const cases = [
    // Skia: outer and descendant BaseFont are the same.
    { file: "chromium.pdf", old: /^Crème brûlée/, font: "DejaVuSans" },
    // LuaTeX: the same too, with an OpenType (CFF) program.
    { file: "lualatex.pdf", old: /^Crème brûlée/, font: "LMRoman10-Regular" },
    // XeTeX: the outer name ends in "-Identity-H", MuPDF names the font after the descendant.
    { file: "xelatex.pdf", old: /^Crème brûlée/, font: "LMRoman10-Regular" },
    // cairo: Type0 only for the subset that needed Greek letters.
    { file: "cairo.pdf", old: /^Καλημέρα/, font: "DejaVuSans" },
  ];
  for (const c of cases) {
    await engine.call("open", { data: data(c.file) });
    const fontsBefore = pageFontKeys(await engine.call("save", { tidy: false, order: [0] }));
    const line = (await engine.call("text", { i: 0 })).find((b) => c.old.test(b.text));
    assert.ok(line, `${c.file}: the line`);
    // The last word reversed: letters the line's subset has.
    const text = line.text.replace(/(\S+)(\s*)$/, (_, w, s) => [...w].reverse().join("") + s);
    const result = await engine.call("editLine", { i: 0, idx: line.idx, old: line.text, text });
    assert.deepEqual(result, { font: c.font, substitute: false, partly: false }, c.file);
    const after = await engine.call("text", { i: 0 });
    assert.ok(
      after.some((b) => b.text === text),
      `${c.file}: ${after.map((b) => b.text).join(" | ")}`,
    );
    // No font added: the line's own font object wrote the new letters.
    assert.deepEqual(
      pageFontKeys(await engine.call("save", { tidy: false, order: [0] })),
      fontsBefore,
      c.file,
    );
  }
});

test("a change that damages the page outside its area, or leaves content that no longer reads, is abandoned", async () => {
  const { loadEngine } = await import("../../ui/engine/worker.js");
  const { needDoc, operation } = await import("../../ui/engine/document.js");
  const { appendContent } = await import("../../ui/engine/content.js");
  const { guarded, DAMAGED } = await import("../../ui/engine/guard.js");
  const table = await loadEngine();
  table.open({ data: data("extgstate.pdf") });
  const doc = needDoc();
  const before = table.text({ i: 0 });
  /** @type {[string, string, import("../../ui/mupdf/mupdf.js").Rect][]} */
  const cases = [
    ["a box drawn outside the allowed area", "0 0 1 rg 300 20 50 50 re f", [0, 0, 100, 100]],
    ["an unknown graphics state", "/NoSuchState gs", [0, 0, 400, 300]],
    [
      "an inline image cut short",
      "q 10 0 0 10 20 20 cm BI /W 2 /H 2 /CS /Nope /BPC 8 ID xx",
      [0, 0, 400, 300],
    ],
  ];
  for (const [what, ops, area] of cases) {
    assert.throws(
      () =>
        operation("Test", 0, () =>
          guarded(
            doc,
            0,
            () => appendContent(doc, doc.findPage(0), ops),
            () => [area],
          ),
        ),
      { message: DAMAGED },
      what,
    );
    assert.deepEqual(table.text({ i: 0 }), before, what);
  }
  // Inside its area the same kind of change counts, as one step.
  operation("Test", 0, () =>
    guarded(
      doc,
      0,
      () => appendContent(doc, doc.findPage(0), "0 0 1 rg 300 20 50 50 re f"),
      () => [[290, 200, 360, 290]],
    ),
  );
  assert.equal(doc.canUndo(), true);
  doc.undo();
  assert.equal(doc.canUndo(), false, "the refused changes left no step");
});
