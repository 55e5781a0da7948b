// @ts-check
// Replacing a line of text and adding text, on PDFs from real producers: what
// is removed, what is drawn and in which font, every failure, and that a
// failed edit changes nothing while a successful one is one undoable step.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { open, undo, operation, page, needDoc } from "../../ui/engine/document.js";
import { lines, endOf, posKey, isBlankChar, along } from "../../ui/engine/text/lines.js";
import { editLine, addTextRequest, PAGE_CHANGED, PENDING } from "../../ui/engine/text/edit.js";
import { measuredSpace } from "../../ui/engine/text/drawtext.js";
import { NOT_CLEAN, TOO_CLOSE, ROTATED } from "../../ui/engine/text/removechars.js";
import { num } from "../../ui/engine/content.js";
import { pdfBytes } from "../support/pdf/index.mjs";

const FIXTURES = new URL("../fixtures/edit/", import.meta.url);

/** @param {string} name */
function openFixture(name) {
  open({ data: readFileSync(new URL(name, FIXTURES)) });
}

/**
 * @param {number} i
 * @param {string} text
 */
function idxOf(i, text) {
  const k = lines(i).findIndex((l) => l.text === text);
  assert.ok(k >= 0, `no line reads ${JSON.stringify(text)}; lines: ${texts(i).join(" | ")}`);
  return k;
}

/** @param {number} i */
function texts(i) {
  return lines(i).map((l) => l.text);
}

/**
 * Replaces the line that reads `old` on page `i`.
 * @param {number} i
 * @param {string} old
 * @param {string} text
 */
function edit(i, old, text) {
  return editLine({ i, idx: idxOf(i, old), old, text });
}

/**
 * The decoded content streams of page `i`, in order.
 * @param {number} i
 * @returns {string[]}
 */
function contents(i) {
  const c = needDoc().findPage(i).get("Contents");
  const list = c.isArray() ? Array.from({ length: c.length }, (_, k) => c.get(k)) : [c];
  return list.map((s) => s.readStream().asString());
}

/** @param {number} i the text drawn by the last edit of page `i` */
function lastFragment(i) {
  const all = contents(i);
  return all[all.length - 1];
}

/**
 * The page's Font resources: name to object number.
 * @param {number} i
 */
function fontNames(i) {
  /** @type {Record<string, number>} */
  const out = {};
  needDoc()
    .findPage(i)
    .getInheritable("Resources")
    .get("Font")
    .forEach((v, k) => (out[k] = v.asIndirect()));
  return out;
}

/**
 * Everything a failed edit must leave as it was: the journal, the page
 * object, its content and its text.
 * @param {number} i
 */
function snapshot(i) {
  return {
    journal: needDoc().getJournal(),
    page: needDoc().findPage(i).toString(),
    contents: contents(i),
    text: texts(i),
  };
}

/**
 * The position keys and characters of the visible glyphs of page `i`, except
 * those of lines for which `skip` is true.
 * @param {number} i
 * @param {(text: string) => boolean} [skip]
 */
function glyphs(i, skip = () => false) {
  const out = [];
  for (const line of lines(i)) {
    if (skip(line.text)) continue;
    for (const ch of line.chars) if (!isBlankChar(ch.c)) out.push(`${posKey(ch)} ${ch.c}`);
  }
  return out.sort();
}

/**
 * The hexadecimal codes of the TJ runs of a fragment, one code per glyph.
 * @param {string} fragment
 * @param {number} digits
 */
function drawnCodes(fragment, digits) {
  const runs = fragment.match(/<([0-9a-f]*)>/g) ?? [];
  return runs.flatMap((r) => r.slice(1, -1).match(new RegExp(`.{${digits}}`, "g")) ?? []);
}

/**
 * Adds a Redact annotation to page `i` as a step of its own.
 * @param {number} i
 * @param {mupdf.Rect} rect
 */
function markForRedaction(i, rect) {
  operation("Mark", i, () => {
    const annot = page(i).createAnnotation("Redact");
    annot.setRect(rect);
    annot.update();
  });
}

// ---------------------------------------------------------------------------

test("typing at the end removes nothing and draws the tail from the end of the last letter, pending redactions or not", () => {
  openFixture("libreoffice.pdf");
  const old = "The quick brown fox jumps over the dog";
  markForRedaction(0, [200, 200, 250, 250]);
  const before = contents(0);
  const last = lines(0)[idxOf(0, old)].chars.at(-1);
  assert.ok(last, "the line has letters");
  const end = endOf(last);
  const kept = glyphs(0);

  const result = edit(0, old, old + " then");
  assert.deepEqual(result, { font: "LiberationSerif", substitute: false, partly: false });
  const now = contents(0);
  assert.deepEqual(now.slice(1, -1), before, "the old content is kept as it was, inside q … Q");
  assert.equal(
    page(0)
      .getAnnotations()
      .filter((a) => a.getType() === "Redact").length,
    1,
    "the mark is still pending",
  );
  const line = lines(0)[idxOf(0, old + " then")];
  const space = line.chars[old.length];
  assert.equal(space.c, " ");
  assert.ok(
    Math.abs(space.origin[0] - end[0]) < 0.01 && Math.abs(space.origin[1] - end[1]) < 0.01,
    "the tail starts where the line ended",
  );
  assert.deepEqual(glyphs(0, (t) => t === old + " then").length + old.replace(/ /g, "").length, kept.length);
  for (const key of kept) assert.ok(glyphs(0).includes(key), `glyph ${key} is untouched`);
});

test("changing the first letter redraws the whole line; changing the last redraws only that letter", () => {
  const cases = [
    // 26 letters; the spaces are gaps (the font has no space glyph).
    { old: "Plain words in Computer Modern", text: "Clain words in Computer Modern", drawn: 26 },
    { old: "Plain words in Computer Modern", text: "Plain words in Computer Moderm", drawn: 1 },
  ];
  for (const c of cases) {
    openFixture("pdftex.pdf");
    const line = lines(0)[idxOf(0, c.old)];
    const p = [...c.old].findIndex((ch, k) => ch !== c.text[k]);
    const prefix = line.chars
      .slice(0, p)
      .filter((ch) => !isBlankChar(ch.c))
      .map((ch) => `${posKey(ch)} ${ch.c}`);
    const others = glyphs(0, (t) => t === c.old);

    const result = edit(0, c.old, c.text);
    assert.equal(result.font, "CMR10", c.text);
    assert.equal(drawnCodes(lastFragment(0), 2).length, c.drawn, `${c.text}: glyphs drawn`);
    assert.ok(texts(0).includes(c.text), `${c.text} reads back as one line: ${texts(0).join(" | ")}`);
    const now = glyphs(0, (t) => t !== c.text);
    for (const key of prefix) assert.ok(now.includes(key), `${c.text}: the unchanged start keeps ${key}`);
    assert.deepEqual(
      glyphs(0, (t) => t === c.text),
      others,
      `${c.text}: other lines untouched`,
    );
  }
});

test("a line emptied, or blank from the first change on, loses its glyphs from there and draws nothing", () => {
  const cases = [
    { text: "", left: null },
    { text: "Plain words", left: "Plain words" },
    { text: "Plain words      ", left: "Plain words" },
  ];
  for (const c of cases) {
    openFixture("pdftex.pdf");
    const old = "Plain words in Computer Modern";
    const others = glyphs(0, (t) => t === old);
    const result = edit(0, old, c.text);
    assert.deepEqual(result, { font: null, substitute: false }, JSON.stringify(c.text));
    assert.equal(
      texts(0)
        .filter((t) => t.startsWith("Plain"))
        .map((t) => t.trim())[0] ?? null,
      c.left,
    );
    assert.deepEqual(
      glyphs(0, (t) => t.startsWith("Plain")),
      others,
      "the other lines are untouched",
    );
    assert.ok(!contents(0).some((s) => s.includes("BT 0 Tr")), "nothing is drawn");
  }
});

test("a tail that starts with spaces keeps them", () => {
  openFixture("libreoffice.pdf");
  const old = "Letter spaced words here";
  const line = lines(0)[idxOf(0, old)];
  const space = /** @type {number} */ (measuredSpace(line));
  const w = line.chars[14].origin[0];
  edit(0, old, "Letter spaced   words here");
  const now = lines(0)[idxOf(0, "Letter spaced   words here")];
  const moved = now.chars[16];
  assert.equal(moved.c, "w");
  assert.ok(
    Math.abs(moved.origin[0] - (w + 2 * space)) < 0.05,
    `w at ${moved.origin[0]}, not ${w + 2 * space}`,
  );
});

test("spaces drawn in justified text take the line's median space", () => {
  const cases = [
    {
      file: "libreoffice.pdf",
      old: "Justified text spreads the words of every line but the last",
      text: "Justified text spreads the words of every row but the last",
    },
    {
      file: "pdftex.pdf",
      old: "edges of the paragraph stay straight, which leaves the spaces",
      text: "edges of the paragraph stay level, which leaves the spaces",
    },
  ];
  for (const c of cases) {
    openFixture(c.file);
    const line = lines(0)[idxOf(0, c.old)];
    const space = /** @type {number} */ (measuredSpace(line));
    edit(0, c.old, c.text);
    const now = lines(0)[idxOf(0, c.text)];
    const p = [...c.old].findIndex((ch, k) => ch !== c.text[k]);
    let pairs = 0;
    for (let k = p; k + 1 < now.chars.length; k++) {
      if (now.chars[k].c !== " " || isBlankChar(now.chars[k + 1].c)) continue;
      pairs++;
      const d = along(now, now.chars[k], now.chars[k + 1]);
      assert.ok(Math.abs(d - space) < 0.05, `${c.file}: a space of ${d}, not ${space}`);
    }
    assert.ok(pairs >= 3, `${c.file}: spaces in the new tail`);
  }
});

test("where the font has no space glyph and the line no space, a space is a gap of a quarter of the size", () => {
  openFixture("libreoffice.pdf");
  const old = "lnopqrstuvw";
  const line = lines(0)[idxOf(0, old)];
  const r = line.chars[5].origin[0];
  const size = line.style.size;
  assert.equal(measuredSpace(line), null);
  edit(0, old, "lnopq rstuvw");
  assert.ok(lastFragment(0).includes(`[${num(-250)} <`), lastFragment(0));
  const now = lines(0)[idxOf(0, "lnopq rstuvw")];
  assert.equal(now.chars[6].c, "r");
  assert.ok(Math.abs(now.chars[6].origin[0] - (r + 0.25 * size)) < 0.05, `r at ${now.chars[6].origin[0]}`);
});

test("a letter that no font has fails the edit naming each such letter once, and changes nothing", () => {
  openFixture("libreoffice.pdf");
  const old = "The quick brown fox jumps over the dog";
  const before = snapshot(0);
  assert.throws(() => edit(0, old, "The quick 中 fox 文 over 中 dog"), {
    message: "No font available for: 中 文, so nothing was changed",
  });
  assert.deepEqual(snapshot(0), before);
});

test("removals that fail change nothing: glyphs no band catches, and neighbours that cannot be drawn back", () => {
  const cases = [
    { i: 2, old: "flat bars", text: "flat", error: NOT_CLEAN },
    { i: 1, old: "bars and bars", text: "bars and", error: TOO_CLOSE },
    { i: 0, old: "Turned words", text: "Turned text", error: ROTATED, file: "ps2pdf.pdf" },
  ];
  for (const c of cases) {
    openFixture(c.file ?? "type3.pdf");
    const before = snapshot(c.i);
    assert.throws(() => edit(c.i, c.old, c.text), { message: c.error });
    assert.deepEqual(snapshot(c.i), before, c.error);
  }
});

test("glyphs of a neighbouring line that every band catches are drawn back in their own font", () => {
  openFixture("type3.pdf");
  const neighbour = glyphs(0, (t) => t !== "zebras graze here");
  assert.equal(neighbour.length, 15);
  const fonts = fontNames(0);
  const result = edit(0, "bars and more bars", "bars and more");
  assert.deepEqual(result, { font: null, substitute: false });
  assert.deepEqual(texts(0), ["zebras graze here", "bars and more"]);
  assert.deepEqual(
    glyphs(0, (t) => t !== "zebras graze here"),
    neighbour,
    "the neighbour is where it was",
  );
  assert.deepEqual(fontNames(0), fonts, "drawn back through the Type 3 font itself");
});

test("a rotated line is replaced whole along its own direction", () => {
  openFixture("ps2pdf.pdf");
  const line = lines(0)[idxOf(0, "Turned words")];
  const [ox, oy] = line.chars[0].origin;
  edit(0, "Turned words", "Other words");
  assert.ok(!texts(0).some((t) => t.includes("Turned")));
  const now = lines(0)[idxOf(0, "Other words")];
  assert.ok(Math.abs(now.dir[0] - line.dir[0]) < 1e-3 && Math.abs(now.dir[1] - line.dir[1]) < 1e-3);
  assert.ok(Math.abs(now.chars[0].origin[0] - ox) < 0.01 && Math.abs(now.chars[0].origin[1] - oy) < 0.01);
});

test("new text lands where the old was on rotated and cropped pages", () => {
  // Text turned with the page, so that it reads horizontally on screen.
  const turned = (/** @type {number} */ deg) => {
    const [c, s] = [Math.cos((deg * Math.PI) / 180), Math.sin((deg * Math.PI) / 180)].map((n) =>
      Math.round(n),
    );
    return `BT /F2 12 Tf ${c} ${s} ${-s} ${c} 300 400 Tm (Turn the page) Tj ET`;
  };
  for (const recipe of [
    { rotate: /** @type {const} */ (90), content: turned(90) },
    {
      rotate: /** @type {const} */ (270),
      crop: /** @type {mupdf.Rect} */ ([50, 40, 500, 700]),
      content: turned(270),
    },
    {
      rotate: /** @type {const} */ (180),
      box: /** @type {mupdf.Rect} */ ([-100, -50, 512, 742]),
      content: turned(180),
    },
  ]) {
    open({ data: pdfBytes([recipe]) });
    const line = lines(0)[idxOf(0, "Turn the page")];
    assert.deepEqual(
      line.dir.map((n) => Math.round(n)),
      [1, 0],
      `rotated ${recipe.rotate}: reads horizontally`,
    );
    const at = line.chars[9].origin;
    edit(0, "Turn the page", "Turn the leaf");
    const now = lines(0)[idxOf(0, "Turn the leaf")];
    const what = `rotated ${recipe.rotate}`;
    assert.ok(Math.abs(now.dir[0] - line.dir[0]) < 1e-3 && Math.abs(now.dir[1] - line.dir[1]) < 1e-3, what);
    assert.ok(
      Math.abs(now.chars[9].origin[0] - at[0]) < 0.01 && Math.abs(now.chars[9].origin[1] - at[1]) < 0.01,
      `${what}: ${now.chars[9].origin} is not ${at}`,
    );
  }
});

test("vertical writing can't be edited", () => {
  const font = new mupdf.Font("Helvetica");
  const doc = new mupdf.PDFDocument();
  const ref = doc.addFont(font);
  // Identity-V: the same font written top to bottom.
  ref.put("Encoding", doc.newName("Identity-V"));
  const gid = (/** @type {string} */ c) => font.encodeCharacter(c).toString(16).padStart(4, "0");
  const content = `BT /V 12 Tf 100 700 Td <${gid("A")}${gid("B")}${gid("C")}> Tj ET`;
  doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, { Font: { V: ref } }, content));
  const buffer = doc.saveToBuffer("");
  open({ data: buffer.asUint8Array().slice() });
  buffer.destroy();
  doc.destroy();
  const line = lines(0)[0];
  assert.equal(line.wmode, 1);
  assert.throws(() => editLine({ i: 0, idx: 0, old: line.text, text: "XYZ" }), {
    message: "Vertical text can't be edited yet",
  });
});

test("the line's own font object is reused without adding a font; glyph encoders add their font once", () => {
  openFixture("libreoffice.pdf");
  const fonts = fontNames(0);
  const objects = needDoc().countObjects();
  edit(0, "The quick brown fox jumps over the dog", "The quick brown fox jumps over the frog");
  assert.deepEqual(fontNames(0), fonts, "no font added");
  for (let n = objects; n < needDoc().countObjects(); n++) {
    const obj = needDoc().newIndirect(n).resolve();
    assert.ok(!obj.isDictionary() || obj.get("Type").toString() !== "/Font", `object ${n} is not a font`);
  }
  assert.match(lastFragment(0), /\/F1 1 Tf \[<[0-9a-f]+>\] TJ/);
  assert.deepEqual(drawnCodes(lastFragment(0), 2).length, 4);

  openFixture("symbol.pdf");
  const own = fontNames(0);
  let result = edit(0, "lnopqrstuvw", "lnopqrstuvwl");
  assert.deepEqual(result, { font: "Wingdings", substitute: false, partly: false });
  // The added font's ToUnicode comes from the font's own character map, so
  // the new symbol reads back as its private-use code point.
  result = edit(0, "lnopqrstuvw\uf06c", "nopqrstuvw");
  assert.equal(result.font, "Wingdings");
  result = edit(0, "Symbols above in Wingdings", "Symbols above in Wingdings fonts");
  assert.equal(result.font, "Helvetica");
  const names = fontNames(0);
  assert.deepEqual(
    Object.keys(names).filter((k) => !(k in own)),
    ["QuF1", "QuF2"],
    "one font added per font used",
  );
  const wingdings = needDoc().newIndirect(names.QuF1).resolve();
  assert.equal(wingdings.get("Subtype").asName(), "Type0");
  assert.match(wingdings.get("BaseFont").asName(), /Wingdings/);
  assert.deepEqual(texts(0).sort(), [
    "Symbols above in Wingdings fonts",
    "\uf06e\uf06f\uf070\uf071\uf072\uf073\uf074\uf075\uf076\uf077",
  ]);
});

test("letters the line's font lacks fall back to the standard font, partly or wholly", () => {
  const cases = [
    // The serif subset has no l, a, z or y.
    {
      text: "The quick brown fox jumps over the lazy dog",
      result: { font: "LiberationSerif", substitute: false, partly: true },
    },
    {
      text: "The quick brown fox jumps over the lazy",
      result: { font: "Times-Roman", substitute: true, partly: false },
    },
  ];
  for (const c of cases) {
    openFixture("libreoffice.pdf");
    assert.deepEqual(edit(0, "The quick brown fox jumps over the dog", c.text), c.result, c.text);
    assert.ok(texts(0).includes(c.text), `${c.text}: ${texts(0).join(" | ")}`);
  }
});

test("letters a subset font's table names but its program lacks are drawn in the standard font", () => {
  // pdfTeX's ToUnicode covers the whole encoding and StandardEncoding every
  // ASCII code, while the subsets hold only the glyphs the document used:
  // these lack S, w and <.
  const cases = [
    {
      file: "pdftex.pdf",
      old: "Plain words in Computer Modern",
      text: "Slain words in Computer Modern",
      result: { font: "CMR10", substitute: false, partly: true },
    },
    {
      file: "pdftex.pdf",
      old: "A bold line of text",
      text: "A bold line of new text",
      result: { font: "CMBX10", substitute: false, partly: true },
    },
    // Typed at the end, < is the only letter: the line's font writes none of the tail.
    {
      file: "pdftex-plain.pdf",
      old: "Plain words in Computer Modern",
      text: "Plain words in Computer Modern <",
      result: { font: "Times-Roman", substitute: true, partly: false },
    },
  ];
  for (const c of cases) {
    openFixture(c.file);
    const result = edit(0, c.old, c.text);
    assert.deepEqual(result, c.result, c.text);
    assert.match(
      lastFragment(0),
      /\/QuF1 1 Tf \[<[0-9a-f]{4}/,
      `${c.text}: the missing letter in the standard font`,
    );
    assert.ok(texts(0).includes(c.text), `${c.text}: ${texts(0).join(" | ")}`);
  }
});

test("letter spacing of the line is given to the new text", () => {
  openFixture("libreoffice.pdf");
  const old = "Letter spaced words here";
  const before = lines(0)[idxOf(0, old)];
  // "h" to "e" in the old "here".
  const spaced = along(before, before.chars[20], before.chars[21]);
  edit(0, old, "Letter spaced words there");
  const tc = Number(/ Tr (\S+) Tc /.exec(lastFragment(0))?.[1]);
  assert.ok(Math.abs(tc * 11 - 0.3) < 0.05, `Tc ${tc}`);
  const line = lines(0)[idxOf(0, "Letter spaced words there")];
  assert.deepEqual([line.chars[21].c, line.chars[22].c], ["h", "e"]);
  assert.ok(
    Math.abs(along(line, line.chars[21], line.chars[22]) - spaced) < 0.05,
    "the new h and e are spaced like the old",
  );
});

test("the page guard and a page with pending redactions stop an edit before anything changes", () => {
  openFixture("pdftex.pdf");
  const old = "Plain words in Computer Modern";
  const idx = idxOf(0, old);
  let before = snapshot(0);
  assert.throws(() => editLine({ i: 0, idx, old: "Plain words", text: "x" }), { message: PAGE_CHANGED });
  assert.throws(() => editLine({ i: 0, idx: 99, old, text: "x" }), { message: PAGE_CHANGED });
  assert.deepEqual(snapshot(0), before);

  markForRedaction(0, [200, 200, 250, 250]);
  before = snapshot(0);
  assert.throws(() => edit(0, old, "Plain words in Computer"), { message: PENDING });
  assert.deepEqual(snapshot(0), before);
});

test("added text starts at its point in black Helvetica; a leading space moves it one space width", () => {
  open({ data: pdfBytes([{ box: [0, 0, 400, 300], crop: [50, 20, 350, 280] }]) });
  const result = addTextRequest({ i: 0, x: 30, y: 100, text: " Added here" });
  assert.deepEqual(result, { font: "Helvetica", substitute: false, partly: false });
  const line = lines(0).find((l) => l.text.trim() === "Added here");
  assert.ok(line, texts(0).join(" | "));
  const a = line.chars.find((ch) => ch.c === "A");
  assert.ok(a, "the line has its A");
  const [x0, y0] = page(0).getBounds();
  assert.ok(Math.abs(a.origin[0] - x0 - (30 + 0.278 * 11)) < 0.01, `A at ${a.origin[0] - x0}`);
  assert.ok(Math.abs(a.origin[1] - y0 - 100) < 0.01);
  assert.equal(a.size, 11);
  assert.deepEqual(a.color, [0, 0, 0]);
  assert.match(lastFragment(0), /^\nQ\nq BT 0 Tr 0 Tc 0 Tw 100 Tz 0 Ts 0 0 0 rg 11 0 0 11 /);
});

test("a font that an undo took away is added again", () => {
  open({ data: pdfBytes([{}]) });
  addTextRequest({ i: 0, x: 72, y: 100, text: "First" });
  undo({});
  addTextRequest({ i: 0, x: 72, y: 200, text: "Second" });
  const names = fontNames(0);
  assert.equal(Object.keys(names).filter((k) => k.startsWith("QuF")).length, 1);
  const font = needDoc().newIndirect(names.QuF1).resolve();
  assert.ok(font.isDictionary(), "the font resource resolves");
  assert.equal(font.get("BaseFont").asName(), "Helvetica");
  assert.deepEqual(texts(0), ["Second"]);
});

test("an edit is one journal step that undo takes back whole", () => {
  openFixture("pdftex.pdf");
  const before = snapshot(0);
  edit(0, "Plain words in Computer Modern", "Plain words in Modern");
  const journal = needDoc().getJournal();
  assert.deepEqual(journal.steps.slice(before.journal.steps.length), ["Edit text"]);
  undo({});
  const after = snapshot(0);
  assert.deepEqual(after.text, before.text);
  assert.deepEqual(after.contents, before.contents);
  assert.equal(after.page, before.page);
});

test("numbers in content streams: 4 decimals, no trailing zeros, never -0 or exponents", () => {
  const cases = [
    [11, "11"],
    [0.5, "0.5"],
    [-250, "-250"],
    [1 / 3, "0.3333"],
    [-0.00004, "0"],
    [-0, "0"],
    [1e-10, "0"],
    [2.00004, "2"],
    [1e-7, "0"],
    [123456789.123456, "123456789.1235"],
    [-0.99999, "-1"],
  ];
  for (const [n, text] of cases) assert.equal(num(/** @type {number} */ (n)), text, String(n));
  assert.equal(num(0.0004, 3), "0");
  assert.equal(num(1.23456, 3), "1.235");
});
