// @ts-check
// Text that is hard to read: characters outside the Basic Multilingual Plane,
// very long lines, and font tables far larger than usual. Each is read whole
// and correctly; the large ones in time proportional to their size.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open } from "../../ui/engine/document.js";
import { text } from "../../ui/engine/text/lines.js";
import { editLine } from "../../ui/engine/text/edit.js";
import { parseToUnicode } from "../../ui/engine/fonts/tounicode.js";
import { encodingCodes } from "../../ui/engine/fonts/encoding.js";
import { holding } from "../../ui/engine/held.js";
import {
  makeDoc,
  bytesOf,
  astralPdfBytes,
  ASTRAL_TEXT,
  textAt,
  type3PdfBytes,
  TYPE3_TEXT,
} from "../support/pdf/index.mjs";
import { unlocked } from "../support/engine/replies.mjs";

test("characters outside the BMP come back whole in the text and serve as the edit guard", () => {
  unlocked(open({ data: astralPdfBytes() }));
  const [line] = text({ i: 0 });
  assert.equal(line.text, ASTRAL_TEXT);
  assert.doesNotMatch(
    line.text,
    /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/,
    "no lone surrogates",
  );
  // The edit guard compares with the text as read; the unchanged prefix keeps its glyphs.
  editLine({ i: 0, idx: line.idx, old: ASTRAL_TEXT, text: "x = \u{1D400} + 1" });
  assert.equal(text({ i: 0 })[0].text, "x = \u{1D400} + 1");
  assert.equal(String.fromCharCode(0x1d400), "\uD400", "the conversion is put back after reading");
});

test("a piece of more than 100 000 characters joins the line it continues", () => {
  const n = 150000;
  const long = "ab".repeat(n / 2);
  // The long piece comes after another line in the content, so MuPDF reads it
  // as a line of its own that continues the first.
  const content = [
    textAt("F1", 1, 10, 700, "Start "),
    textAt("F1", 1, 10, 600, "Other line"),
    `BT /F1 0.001 Tf ${10 + 6 * 0.6} 700 Td (${long}) Tj ET`,
  ].join("\n");
  const doc = makeDoc([{ box: [0, 0, 612, 792], content }], { F1: "Courier" });
  unlocked(open({ data: bytesOf(doc) }));
  doc.destroy();
  const lines = text({ i: 0 });
  const joined = lines.find((l) => l.text.startsWith("Start"));
  assert.ok(joined);
  assert.equal(joined.text.length, "Start ".length + n);
});

test("ToUnicode: a code defined once keeps that character; overlapping full ranges read as the first", () => {
  const table = parseToUnicode(
    `begincmap 1 beginbfchar <0041> <0058> endbfchar
     2 beginbfrange <0000> <FFFF> <0000> <0000> <FFFF> <1000> endbfrange endcmap`,
    true,
  );
  assert.equal(table.get("X"), 0x41, "bfchar's character");
  assert.equal(table.get("A"), undefined, "the range does not give code 0x41 a second character");
  assert.equal(table.get("B"), 0x42);
  assert.equal(table.get("\u1000"), 0x1000, "the first range wins over the second");
  assert.equal(table.size, 0xffff, "every character but A");
});

test("ToUnicode: thousands of full two-byte ranges give the table of the first one", () => {
  const range = "<0000> <FFFF> <0000>\n";
  const many = `begincmap 4000 beginbfrange ${range.repeat(4000)} endbfrange endcmap`;
  const table = parseToUnicode(many, true);
  assert.equal(table.size, 0x10000);
  assert.equal(table.get("\uFFFF"), 0xffff);
  const long = parseToUnicode(
    `begincmap 1 beginbfchar <01> <${"0041".repeat(200000)}> endbfchar endcmap`,
    false,
  );
  assert.equal(long.get("A".repeat(200000)), 1, "a destination too long to spread into one call");
});

test("Differences: a long array is read whole, codes added in order once", () => {
  const doc = makeDoc([{}]);
  const names = [];
  for (let k = 0; k < 60000; k++) names.push(k % 2 ? "/agrave" : "/eacute");
  const dict = doc.newDictionary();
  dict.put("Type", doc.newName("Font"));
  const enc = doc.newDictionary();
  enc.put("BaseEncoding", doc.newName("WinAnsiEncoding"));
  const diffs = doc.newArray();
  diffs.push(200);
  for (const name of names) diffs.push(doc.newName(name.slice(1)));
  enc.put("Differences", diffs);
  dict.put("Encoding", enc);
  const table = holding((hold) => encodingCodes(hold(doc.addObject(dict)), hold));
  assert.equal(table.get("é"), 200);
  assert.equal(table.get("à"), 201);
  doc.destroy();
});

test("a line in a Type 3 font, which has no font program, is edited in the standard font", () => {
  unlocked(open({ data: type3PdfBytes() }));
  const [line] = text({ i: 0 });
  assert.equal(line.text, TYPE3_TEXT);
  const result = editLine({ i: 0, idx: line.idx, old: line.text, text: "abcabd" });
  assert.equal(result.font, "Helvetica");
  assert.equal(text({ i: 0 })[0].text, "abcabd");
});
