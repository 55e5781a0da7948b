// @ts-check
// Redaction on real MuPDF.js, on PDFs from several producers and on documents
// made to show each fault: what goes (letters under an area, image pixels,
// drawings, comments and fields on top), what stays (neighbouring letters,
// drawn back or counted as lost; lines crossing an area; what only touches
// it), refusals that change nothing, and finding text. Every redaction is then
// saved and the saved file checked as a reviewer would.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { open, undo, page, bounds, needDoc } from "../../ui/engine/document.js";
import { lines, posKey, isBlankChar } from "../../ui/engine/text/lines.js";
import { find } from "../../ui/engine/redact/find.js";
import { redact, FOREIGN_MARKS } from "../../ui/engine/redact/redact.js";
import { findElsewhere } from "../../ui/engine/redact/elsewhere.js";
import { glyphBox } from "../../ui/engine/redact/geometry.js";
import { render } from "../../ui/engine/render.js";
import { save } from "../../ui/engine/save/output.js";
import { redactionFaults } from "../support/redaction/check.mjs";
import {
  annotatedPdf,
  findPdf,
  foreignMarksPdf,
  photoPdf,
  scannedPdf,
  contractPdf,
  CONTRACT_NAME,
  CONTRACT_ACCOUNT,
} from "../support/redaction/fixtures.mjs";
import { outlinedPdf } from "../support/pdf/index.mjs";

/** @typedef {[number, number, number, number]} Area */

const FIXTURES = new URL("../fixtures/edit/", import.meta.url);

/** @param {string} name */
const fixture = (name) => new Uint8Array(readFileSync(new URL(name, FIXTURES)));

/**
 * The area over characters from..to of the line reading `text` on page i,
 * in page coordinates: the union of their visible boxes.
 * @param {number} i
 * @param {string} text
 * @param {string} part the characters, found in the line
 * @returns {Area}
 */
function areaOver(i, text, part) {
  const line = lines(i).find((l) => l.text === text);
  assert.ok(line, `no line reads ${JSON.stringify(text)}`);
  const from = line.text.indexOf(part);
  assert.ok(from >= 0);
  const [x0, y0] = bounds(i);
  /** @type {number[]} */
  let box = [Infinity, Infinity, -Infinity, -Infinity];
  for (let k = from; k < from + part.length; k++) {
    const b = glyphBox(line.chars[k], line);
    box = [Math.min(box[0], b[0]), Math.min(box[1], b[1]), Math.max(box[2], b[2]), Math.max(box[3], b[3])];
  }
  return [box[0] - x0, box[1] - y0, box[2] - x0, box[3] - y0];
}

/**
 * The visible glyphs of page i by position key, with their characters.
 * @param {number} i
 */
function glyphs(i) {
  /** @type {Map<string, string>} */
  const out = new Map();
  for (const line of lines(i)) for (const ch of line.chars) if (!isBlankChar(ch.c)) out.set(posKey(ch), ch.c);
  return out;
}

/** The document as saved: not tidied, pages as they are. */
function saved() {
  return /** @type {Uint8Array} */ (/** @type {any} */ (save({ tidy: false, order: null })).value);
}

/**
 * Redacts, then checks both the counts against the page (every glyph that
 * is neither hit nor counted as lost is still there, at its place) and the
 * saved file against the reviewer's check.
 * @param {Uint8Array} original
 * @param {{ i: number, rects: Area[] }[]} areas
 * @param {string[]} words what was under the areas
 * @param {[number, number, number] | null} [color]
 */
function redactChecked(original, areas, words, color = [0, 0, 0]) {
  const before = areas.map(({ i }) => glyphs(i));
  const totals = redact({ areas, color });
  let missing = 0;
  areas.forEach(({ i }, k) => {
    const now = glyphs(i);
    for (const key of before[k].keys()) if (!now.has(key)) missing++;
    for (const key of now.keys()) assert.ok(before[k].has(key), `a glyph appeared at ${key}`);
  });
  assert.equal(missing, totals.glyphs + totals.lost, "every glyph gone was hit or is counted as lost");
  const faults = redactionFaults(saved(), { words, areas, original });
  assert.deepEqual(faults, []);
  return totals;
}

describe("redacting text from several producers", () => {
  const CASES = [
    {
      file: "libreoffice.pdf",
      line: "The quick brown fox jumps over the dog",
      part: "brown",
      words: ["brown"],
    },
    {
      file: "libreoffice.pdf",
      line: "The quick brown fox jumps over the dog",
      part: "ump",
      words: ["jumps", "ump"],
    },
    { file: "libreoffice.pdf", line: "Second tight line", part: "Second", words: ["Second"] },
    { file: "pdftex.pdf", line: "Plain words in Computer Modern", part: "Computer", words: ["Computer"] },
    { file: "pdftex-plain.pdf", line: "A bold line of text", part: "bold", words: ["bold"] },
    { file: "ps2pdf.pdf", line: "Ghostscript writes this line", part: "writes", words: ["writes"] },
    { file: "type3.pdf", line: "bars and more bars", part: "more", words: ["more"] },
    { file: "symbol.pdf", line: "Symbols above in Wingdings", part: "Symbols", words: ["Symbols"] },
  ];
  for (const c of CASES) {
    test(`${c.file}: "${c.part}" of "${c.line}"`, () => {
      const original = fixture(c.file);
      open({ data: original });
      const rect = areaOver(0, c.line, c.part);
      const totals = redactChecked(original, [{ i: 0, rects: [rect] }], c.words);
      assert.equal(totals.glyphs, c.part.length);
      // Partial words keep their other letters, drawn back or counted.
      const after = lines(0)
        .map((l) => l.text)
        .join("\n");
      for (const other of c.line.replace(c.part, " ").split(/\s+/).filter(Boolean)) {
        if (totals.lost === 0) assert.ok(after.includes(other), `"${other}" stays: ${after}`);
      }
    });
  }

  test("letters of the line above that the redaction takes are drawn back and counted", () => {
    const original = fixture("type3.pdf");
    open({ data: original });
    const rect = areaOver(0, "bars and more bars", "more");
    const totals = redactChecked(original, [{ i: 0, rects: [rect] }], ["more"]);
    assert.ok(totals.restored + totals.lost > 0, "the Type 3 boxes reach the line above");
    assert.ok(lines(0).some((l) => l.text.includes("zebras")) || totals.lost > 0);
  });
});

describe("images, drawings, annotations", () => {
  test("part of a photo: only the pixels under the area go; a drawing inside goes, a line across stays", () => {
    const original = photoPdf();
    open({ data: original });
    /** @type {Area[]} */
    const rects = [
      [150, 420, 250, 480], // the middle of the photo
      [120, 190, 170, 240], // the blue square, and the table line crossing it
    ];
    const totals = redactChecked(original, [{ i: 0, rects }], [], null);
    assert.equal(totals.glyphs, 0);
    const pixels = /** @type {any} */ (render({ i: 0, scale: 1 })).value;
    const at = (/** @type {number} */ x, /** @type {number} */ y) => {
      const k = (y * pixels.w + x) * 4;
      return [...pixels.data.subarray(k, k + 3)];
    };
    // The blue square is gone; the table line still crosses the area.
    assert.deepEqual(at(145, 200), [255, 255, 255]);
    assert.ok(at(145, 215)[0] < 80, `the line stays: ${at(145, 215)}`);
    assert.ok(at(60, 215)[0] < 80);
  });

  test("a comment, a form field and a link over the area go; one touching its edge stays; other pages keep theirs", () => {
    const original = annotatedPdf();
    open({ data: original });
    const rect = areaOver(0, "Account 4711 Secret", "4711 Secret");
    rect[1] = 80; // the area's top is the touching comment's bottom edge
    // Page 2's field keeps "Secret Owner": only what lay under the area must go.
    redactChecked(original, [{ i: 0, rects: [rect] }], ["4711", "Hidden Treasure"]);
    const pg = page(0);
    assert.deepEqual(
      pg.getAnnotations().map((a) => a.getContents()),
      ["Kept beside"],
    );
    assert.equal(pg.getWidgets().length, 0);
    assert.equal(pg.getLinks().length, 0);
    assert.equal(page(1).getWidgets().length, 1);
  });

  test("a page with Redact annotations from another program is refused with the whole request", () => {
    const original = foreignMarksPdf();
    open({ data: original });
    const first = areaOver(0, "First page secret", "secret");
    const second = areaOver(1, "Second page secret", "secret");
    const before = [glyphs(0), glyphs(1)];
    assert.throws(
      () =>
        redact({
          areas: [
            { i: 0, rects: [first] },
            { i: 1, rects: [second] },
          ],
          color: [0, 0, 0],
        }),
      { message: FOREIGN_MARKS },
    );
    assert.deepEqual([glyphs(0), glyphs(1)], before);
    assert.equal(needDoc().canUndo(), false);
  });

  test("colour null draws nothing over the areas; white draws white boxes", () => {
    for (const [color, expect] of /** @type {const} */ ([
      [null, null],
      [[1, 1, 1], "1 1 1 rg"],
    ])) {
      const original = findPdf();
      open({ data: original });
      const rect = areaOver(0, "aaaa", "aaaa");
      redactChecked(original, [{ i: 0, rects: [rect] }], ["aaaa"], color ? [...color] : null);
      const contents = needDoc().findPage(0).get("Contents");
      const last = (contents.isArray() ? contents.get(contents.length - 1) : contents)
        .readStream()
        .asString();
      if (expect) assert.match(last, / re f Q/);
      else assert.doesNotMatch(last, / re f Q/);
    }
  });

  test("one request is one step: undo with reload gives back every page; areas are checked first", () => {
    const original = contractPdf();
    open({ data: original });
    const before = [0, 1, 2].map(glyphs);
    const areas = find({ text: CONTRACT_NAME });
    assert.equal(areas.length, 3);
    const totals = redactChecked(original, areas, [CONTRACT_NAME]);
    // Twice a page; the comma after the name lies within the half point that
    // a found box reaches past its last letter.
    assert.equal(totals.glyphs, 3 * (2 * CONTRACT_NAME.replace(/ /g, "").length + 1));
    assert.ok(lines(0).some((l) => l.text.startsWith("Between Quiltern Ltd and")));
    undo({ reload: true });
    assert.deepEqual([0, 1, 2].map(glyphs), before);
    assert.throws(
      () => redact({ areas: [{ i: 7, rects: [[0, 0, 1, 1]] }], color: null }),
      /Invalid page index/,
    );
    assert.throws(() => redact({ areas: [{ i: 0, rects: [[5, 5, 1, 1]] }], color: null }), /Invalid areas/);
  });
});

describe("find", () => {
  test("any case, hyphenated across two lines with a box on each, matches that don't overlap", () => {
    open({ data: findPdf() });
    const found = find({ text: "  Consumers " });
    assert.equal(found.length, 1);
    const rects = found[0].rects;
    // con- / sumers (two boxes), then CONSUMERS and Consumers on the second line.
    assert.equal(rects.length, 4);
    const [head, tail, upper, mixed] = rects;
    assert.ok(head[3] < tail[3], "the head is on the line above");
    assert.ok(Math.abs(upper[1] - mixed[1]) < 0.01 && upper[0] < mixed[0]);
    // Order: the first line's hyphenated match, then the second line's own matches.
    assert.deepEqual(rects, [head, tail, upper, mixed]);
    const aa = find({ text: "aa" })[0].rects;
    assert.equal(aa.length, 2);
    assert.ok(aa[0][2] <= aa[1][0] + 1.01, "positions 0 and 2, not overlapping");
  });

  test("blank text and a scanned page find nothing", () => {
    open({ data: findPdf() });
    assert.deepEqual(find({ text: " \u00a0 " }), []);
    open({ data: scannedPdf() });
    assert.deepEqual(find({ text: "a" }), []);
  });

  test("a scanned page redacted: the pixels under the box are erased", () => {
    const original = scannedPdf();
    open({ data: original });
    redactChecked(original, [{ i: 0, rects: [[100, 100, 300, 200]] }], []);
  });
});

describe("outside the pages", () => {
  test("bookmark titles, document properties and form fields on other pages are named", () => {
    open({ data: annotatedPdf() });
    assert.deepEqual(findElsewhere({ texts: ["owner"] }), ["form fields on pages 1, 2"]);
    open({ data: contractPdf(true) });
    assert.deepEqual(findElsewhere({ texts: [CONTRACT_NAME, CONTRACT_ACCOUNT] }), ["document properties"]);
    open({ data: outlinedPdf(2, [{ title: "About Jane", page: 1 }]) });
    assert.deepEqual(findElsewhere({ texts: ["jane"] }), ["bookmark titles"]);
    assert.deepEqual(findElsewhere({ texts: ["nobody"] }), []);
  });
});

test("the check itself catches text that is only hidden", () => {
  // A black box drawn over the text hides it from the eye but not from tools.
  const original = findPdf();
  open({ data: original });
  const rect = areaOver(0, "aaaa", "aaaa");
  const doc = needDoc();
  const pg = page(0);
  const annot = pg.createAnnotation("Square");
  annot.setRect([rect[0], rect[1], rect[2], rect[3]]);
  annot.setInteriorColor([0, 0, 0]);
  annot.update();
  annot.destroy();
  void mupdf;
  const bytes = /** @type {any} */ (save({ tidy: false, order: null })).value;
  const faults = redactionFaults(bytes, { words: ["aaaa"], areas: [{ i: 0, rects: [rect] }], original });
  assert.ok(faults.some((f) => f.startsWith("pdftotext")));
  assert.ok(faults.some((f) => f.includes("plain text")));
  assert.ok(faults.some((f) => f.includes("annotation is over an area")));
  void doc;
});
