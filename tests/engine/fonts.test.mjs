// @ts-check
// Fonts for edited text: reading a font's codes and widths from its PDF
// objects, finding the object behind a font, measuring whether a line's font
// can be reused, the standard fallback, and the names of added fonts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { holding } from "../../ui/engine/held.js";
import { readLines, dropLines } from "../../ui/engine/text/lines.js";
import { parseToUnicode } from "../../ui/engine/fonts/tounicode.js";
import { encodingCodes } from "../../ui/engine/fonts/encoding.js";
import { readWidths, pdfWidth } from "../../ui/engine/fonts/widths.js";
import { findFontDict } from "../../ui/engine/fonts/pdffont.js";
import { measureFit, originalFontFit } from "../../ui/engine/fonts/fontfit.js";
import { standardFontFor } from "../../ui/engine/fonts/standard.js";
import { resourceName } from "../../ui/engine/fonts/addedfont.js";

const FIXTURES = new URL("../fixtures/edit/", import.meta.url);

/** @param {string} name */
function fixture(name) {
  return /** @type {mupdf.PDFDocument} */ (
    mupdf.Document.openDocument(readFileSync(new URL(name, FIXTURES)), "application/pdf")
  );
}

/**
 * Runs `fn` on the lines of page `i` of a fixture, then releases everything.
 * @template T
 * @param {string} name
 * @param {number} i
 * @param {(lines: import("../../ui/engine/text/lines.js").TextLine[], page: mupdf.PDFPage, doc: mupdf.PDFDocument) => T} fn
 * @returns {T}
 */
function withLines(name, i, fn) {
  const doc = fixture(name);
  const page = doc.loadPage(i);
  const lines = readLines(page);
  try {
    return fn(lines, page, doc);
  } finally {
    dropLines(lines);
    page.destroy();
    doc.destroy();
  }
}

/**
 * @param {import("../../ui/engine/text/lines.js").TextLine[]} lines
 * @param {string} text
 */
function lineWith(lines, text) {
  const line = lines.find((l) => l.text === text);
  assert.ok(line, `no line reads ${JSON.stringify(text)}; lines: ${lines.map((l) => l.text).join(" | ")}`);
  return line;
}

// ---------------------------------------------------------------------------
// ToUnicode tables read backwards.

const CMAPS = [
  {
    name: "single codes",
    cmap: "2 beginbfchar <01> <0054> <02><0068> endbfchar",
    twoByte: false,
    has: [
      ["T", 1],
      ["h", 2],
    ],
  },
  {
    name: "single codes win over ranges, whichever section comes first",
    cmap: "1 beginbfrange <41> <43> <0041> endbfrange 1 beginbfchar <05> <0042> endbfchar",
    twoByte: false,
    has: [
      ["A", 0x41],
      ["B", 5],
      ["C", 0x43],
    ],
  },
  {
    name: "the first code of a character wins",
    cmap: "2 beginbfchar <07> <0041> <03> <0041> endbfchar",
    twoByte: false,
    has: [["A", 7]],
  },
  {
    name: "a range counts up the last unit of its destination",
    cmap: "1 beginbfrange <0010> <0012> <00200061> endbfrange",
    twoByte: true,
    has: [
      [" a", 0x10],
      [" b", 0x11],
      [" c", 0x12],
    ],
  },
  {
    name: "a range with an array maps only while the array lasts",
    cmap: "1 beginbfrange <20> <24> [<0078> <0079>] endbfrange",
    twoByte: false,
    has: [
      ["x", 0x20],
      ["y", 0x21],
    ],
    none: ["z"],
  },
  {
    name: "codes above one byte are refused for a one-byte font",
    cmap: "1 beginbfchar <0100> <0041> endbfchar",
    twoByte: false,
    none: ["A"],
  },
  {
    name: "codes up to two bytes are taken for a two-byte font",
    cmap: "1 beginbfchar <0100> <0041> endbfchar",
    twoByte: true,
    has: [["A", 0x100]],
  },
  {
    name: "whitespace in strings and leftover digits are ignored; empty destinations skipped",
    cmap: "3 beginbfchar <0 1> <00 41 0> <02> <> <03> <D835DC00> endbfchar",
    twoByte: false,
    has: [
      ["A", 1],
      ["\u{1D400}", 3],
    ],
  },
];

test("ToUnicode tables map each character to the code that shows it", () => {
  for (const c of CMAPS) {
    const table = parseToUnicode(`begincmap ${c.cmap} endcmap`, c.twoByte);
    for (const [ch, code] of c.has ?? [])
      assert.equal(table.get(/** @type {string} */ (ch)), code, `${c.name}: ${ch}`);
    for (const ch of c.none ?? []) assert.equal(table.has(ch), false, `${c.name}: ${ch} has no code`);
  }
});

// ---------------------------------------------------------------------------
// Codes of simple fonts from their encodings.

const ENCODINGS = [
  {
    name: "no Encoding reads as StandardEncoding, with its curly quotes",
    encoding: undefined,
    has: [
      ["A", 0x41],
      ["~", 0x7e],
      ["\u2019", 0x27],
      ["\u2018", 0x60],
    ],
    none: ["'", "`", "\u00e9"],
  },
  {
    name: "WinAnsiEncoding keeps the straight quotes",
    encoding: "WinAnsiEncoding",
    has: [
      ["'", 0x27],
      ["`", 0x60],
      ["A", 0x41],
    ],
  },
  {
    name: "an encoding of another name has no ASCII codes",
    encoding: "Custom",
    none: ["A"],
  },
  {
    name: "Differences replace codes and unknown names remove them",
    encoding: {
      BaseEncoding: "MacRomanEncoding",
      Differences: [0x41, "quoteright", "notaglyph", "uni00E9", "uni00e9"],
    },
    has: [
      ["\u2019", 0x41],
      ["\u00e9", 0x43],
      ["Z", 0x5a],
    ],
    none: ["A", "B", "D"],
  },
  {
    name: "ASCII codes come before codes that Differences added",
    encoding: { BaseEncoding: "WinAnsiEncoding", Differences: [200, "a", "fi"] },
    has: [
      ["a", 0x61],
      ["\ufb01", 201],
    ],
  },
  {
    name: "among added codes the first added wins; a dictionary without a base is StandardEncoding",
    encoding: { Differences: [250, "bullet", 1, "bullet", "eacute"] },
    has: [
      ["\u2022", 250],
      ["\u00e9", 2],
      ["\u2019", 0x27],
    ],
  },
];

test("simple fonts without ToUnicode take their codes from the encoding", () => {
  const doc = new mupdf.PDFDocument();
  try {
    for (const c of ENCODINGS) {
      /** @type {Record<string, any>} */
      const dict = { Type: "Font", Subtype: "Type1", BaseFont: "Test" };
      if (c.encoding !== undefined) dict.Encoding = c.encoding;
      const table = holding((hold) => encodingCodes(hold(doc.addObject(dict)), hold));
      for (const [ch, code] of c.has ?? [])
        assert.equal(table.get(/** @type {string} */ (ch)), code, `${c.name}: ${ch}`);
      for (const ch of c.none ?? []) assert.equal(table.has(ch), false, `${c.name}: ${ch} has no code`);
    }
  } finally {
    doc.destroy();
  }
});

// ---------------------------------------------------------------------------
// Widths.

const WIDTHS = [
  {
    name: "Type0: a list from a code, a range with one width, DW for the rest",
    font: { Subtype: "Type0", DescendantFonts: [{ W: [1, [500, 600], 10, 20, 700, 15, [100]], DW: 300 }] },
    widths: [
      [1, 0.5],
      [2, 0.6],
      [3, 0.3],
      [10, 0.7],
      [15, 0.7],
      [20, 0.7],
      [21, 0.3],
    ],
  },
  {
    name: "Type0 without DW: 1",
    font: { Subtype: "Type0", DescendantFonts: [{ W: [] }] },
    widths: [[5, 1]],
  },
  {
    name: "simple: Widths from FirstChar; outside them unknown",
    font: { Subtype: "TrueType", FirstChar: 32, Widths: [250, 333] },
    widths: [
      [31, null],
      [32, 0.25],
      [33, 0.333],
      [34, null],
    ],
  },
  {
    name: "simple without FirstChar: unknown",
    font: { Subtype: "Type1", Widths: [250] },
    widths: [[0, null]],
  },
  {
    name: "Type 3: Widths scaled by the FontMatrix",
    font: { Subtype: "Type3", FirstChar: 65, Widths: [100, 50], FontMatrix: [0.002, 0, 0, 0.002, 0, 0] },
    widths: [
      [65, 0.2],
      [66, 0.1],
    ],
  },
];

test("widths of codes, in units of the font size", () => {
  const doc = new mupdf.PDFDocument();
  try {
    for (const c of WIDTHS) {
      const table = holding((hold) => readWidths(hold(doc.addObject(c.font)), hold));
      for (const [code, width] of c.widths) {
        const got = pdfWidth(table, /** @type {number} */ (code));
        if (width === null) assert.equal(got, null, `${c.name}: code ${code}`);
        else
          assert.ok(
            got !== null && Math.abs(got - width) < 1e-6,
            `${c.name}: code ${code} is ${got}, not ${width}`,
          );
      }
    }
  } finally {
    doc.destroy();
  }
});

// ---------------------------------------------------------------------------
// The font object behind a MuPDF font.

/**
 * A page whose Resources hold `fonts` and a chain of forms, each holding the
 * next; the fonts of form k are `forms[k]`. Returns the object numbers.
 * @param {mupdf.PDFDocument} doc
 * @param {string[]} page BaseFonts on the page itself
 * @param {string[][]} forms BaseFonts of each nested form
 * @param {boolean} [shared] page and deepest form share one font object
 */
function nestedPage(doc, page, forms, shared = false) {
  /** @type {Map<string, number>} */
  const nums = new Map();
  const fontObj = (/** @type {string} */ base, /** @type {string} */ where) => {
    const obj = doc.addObject({ Type: "Font", Subtype: "Type1", BaseFont: base });
    nums.set(`${where}:${base}`, obj.asIndirect());
    return obj;
  };
  const sharedObj = shared ? fontObj("Helvetica", "shared") : null;
  /** @type {mupdf.PDFObject | null} */
  let inner = null;
  for (let k = forms.length - 1; k >= 0; k--) {
    /** @type {Record<string, any>} */
    const font = {};
    forms[k].forEach((base, j) => (font[`G${j}`] = fontObj(base, `form${k}`)));
    if (shared && k === forms.length - 1) font.S = sharedObj;
    /** @type {Record<string, any>} */
    const res = { Font: font };
    if (inner) res.XObject = { X: inner };
    inner = doc.addStream("", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 10, 10], Resources: res });
  }
  /** @type {Record<string, any>} */
  const font = {};
  page.forEach((base, j) => (font[`F${j}`] = fontObj(base, "page")));
  if (shared) font.S = sharedObj;
  /** @type {Record<string, any>} */
  const res = { Font: font };
  if (inner) res.XObject = { X: inner, Again: inner };
  doc.insertPage(-1, doc.addPage([0, 0, 100, 100], 0, res, ""));
  return nums;
}

test("the font object is found by name in the page and its forms to depth 3, only when unambiguous", () => {
  const helvetica = new mupdf.Font("Helvetica");
  const cases = [
    { name: "on the page", page: ["Times-Roman", "Helvetica"], forms: [], found: "page:Helvetica" },
    { name: "in a form at depth 3", page: [], forms: [[], [], ["Helvetica"]], found: "form2:Helvetica" },
    { name: "not in a form at depth 4", page: [], forms: [[], [], [], ["Helvetica"]], found: null },
    {
      name: "two objects of one name are ambiguous",
      page: ["Helvetica"],
      forms: [["Helvetica"]],
      found: null,
    },
    {
      name: "one object reached twice is one match",
      page: [],
      forms: [[]],
      shared: true,
      found: "shared:Helvetica",
    },
    { name: "a subset name is another name", page: ["ABCDEF+Helvetica"], forms: [], found: null },
  ];
  for (const c of cases) {
    const doc = new mupdf.PDFDocument();
    try {
      const nums = nestedPage(doc, c.page, c.forms, c.shared);
      const page = doc.loadPage(0);
      const got = findFontDict(page, helvetica);
      assert.equal(got, c.found === null ? null : nums.get(c.found), c.name);
      page.destroy();
    } finally {
      doc.destroy();
    }
  }
  helvetica.destroy();
});

test("a Type 3 font is found by the object number in its name", () => {
  withLines("type3.pdf", 0, (lines, page) => {
    const font = lines[0].chars[0].font;
    const match = /\((\d+) 0 R\)$/.exec(font.getName());
    assert.ok(match, `MuPDF names a Type 3 font after its object: ${font.getName()}`);
    assert.equal(findFontDict(page, font), Number(match[1]));
  });
});

// ---------------------------------------------------------------------------
// Measuring a font on a line.

/**
 * What kind of encoder a fit has: the PDF's own font object, or the font
 * program's glyphs found by Unicode or through the symbol range.
 * @param {import("../../ui/engine/fonts/fontfit.js").Fit | null} fit
 * @param {mupdf.Font} font
 * @param {string} c a character of the line
 */
function kindOf(fit, font, c) {
  if (!fit) return null;
  if (!fit.enc.font) return `pdf/${fit.enc.code(c)?.length}`;
  const cp = /** @type {number} */ (c.codePointAt(0));
  const gid = Number.parseInt(/** @type {string} */ (fit.enc.code(c)), 16);
  if (gid === font.encodeCharacter(cp)) return "unicode";
  if (gid === font.encodeCharacter(0xf000 + cp)) return "symbol";
  return "glyph?";
}

const FITS = [
  { file: "libreoffice.pdf", line: "The quick brown fox jumps over the dog", kind: "pdf/2", letter: 0 },
  { file: "libreoffice.pdf", line: "Letter spaced words here", kind: "pdf/2", letter: 0.3 },
  { file: "libreoffice.pdf", line: "lnopqrstuvw", kind: "pdf/2", letter: 0 },
  { file: "pdftex.pdf", line: "Plain words in Computer Modern", kind: "pdf/2", letter: 0 },
  { file: "pdftex-plain.pdf", line: "Plain words in Computer Modern", kind: "pdf/2", letter: 0 },
  { file: "ps2pdf.pdf", line: "Ghostscript writes this line", kind: "pdf/2", letter: 0 },
  { file: "type3.pdf", page: 0, line: "zebras graze here", kind: "pdf/2", letter: 0 },
  { file: "symbol.pdf", line: "lnopqrstuvw", kind: "symbol", letter: 0 },
  { file: "symbol.pdf", line: "Symbols above in Wingdings", kind: "unicode", letter: 0 },
  { file: "type3.pdf", page: 1, line: "z", kind: null },
];

test("a line's font is reused through the first encoder whose advances match the line", () => {
  for (const c of FITS) {
    withLines(c.file, c.page ?? 0, (lines) => {
      const line = lineWith(lines, c.line);
      const font = line.style.font;
      const fit = measureFit(font, line);
      const what = `${c.file}: ${c.line}`;
      assert.equal(kindOf(fit, font, line.style.c), c.kind, what);
      if (fit)
        assert.ok(
          c.letter !== undefined && Math.abs(fit.letter - c.letter) < 0.05,
          `${what}: letter spacing ${fit.letter}`,
        );
    });
  }
});

test("the simple font without ToUnicode or Encoding writes with StandardEncoding's codes", () => {
  withLines("pdftex-plain.pdf", 0, (lines) => {
    const line = lineWith(lines, "Plain words in Computer Modern");
    const fit = measureFit(line.style.font, line);
    assert.deepEqual(
      ["P", "l", "C", "M"].map((c) => fit?.enc.code(c)),
      ["50", "6c", "43", "4d"],
    );
  });
});

test("an original font fits new text only when it can write one of its letters", () => {
  withLines("libreoffice.pdf", 0, (lines) => {
    // The subset holds the letters of its one line: no l, a, z or y.
    const line = lineWith(lines, "The quick brown fox jumps over the dog");
    const font = line.style.font;
    assert.ok(originalFontFit(font, "fox", line));
    assert.ok(originalFontFit(font, "lazy dog", line));
    assert.equal(originalFontFit(font, "lazy", line), null);
    assert.equal(originalFontFit(font, "  ", line), null);
  });
});

test("the standard font for a font keeps its kind, weight and slant", () => {
  const names = [
    "Courier",
    "Courier-Bold",
    "Courier-Oblique",
    "Courier-BoldOblique",
    "Times-Roman",
    "Times-Bold",
    "Times-Italic",
    "Times-BoldItalic",
    "Helvetica",
    "Helvetica-Bold",
    "Helvetica-Oblique",
    "Helvetica-BoldOblique",
  ];
  for (const name of names) {
    const font = new mupdf.Font(name);
    assert.equal(standardFontFor(font), name);
    font.destroy();
  }
  assert.equal(standardFontFor(null), "Helvetica");
  withLines("ps2pdf.pdf", 0, (lines) => {
    assert.equal(standardFontFor(lineWith(lines, "Ghostscript writes this line").style.font), "Times-Roman");
  });
  withLines("symbol.pdf", 0, (lines) => {
    assert.equal(standardFontFor(lineWith(lines, "Symbols above in Wingdings").style.font), "Helvetica");
  });
});

// ---------------------------------------------------------------------------
// Resource names of added fonts.

/**
 * The page's Font resources: name to object number.
 * @param {mupdf.PDFDocument} doc
 * @param {number} i
 */
function fontNames(doc, i) {
  /** @type {Record<string, number>} */
  const out = {};
  doc
    .findPage(i)
    .getInheritable("Resources")
    .get("Font")
    .forEach((v, k) => (out[k] = v.asIndirect()));
  return out;
}

test("added fonts are named QuF1, QuF2, … by the first free number; a font already there keeps its name", () => {
  const doc = new mupdf.PDFDocument();
  try {
    const a = doc.addObject({ Type: "Font" }).asIndirect();
    const b = doc.addObject({ Type: "Font" }).asIndirect();
    const c = doc.addObject({ Type: "Font" }).asIndirect();
    const d = doc.addObject({ Type: "Font" }).asIndirect();
    const res = { Font: { F1: doc.newIndirect(a), QuF2: doc.newIndirect(b) } };
    doc.insertPage(-1, doc.addPage([0, 0, 100, 100], 0, res, ""));
    const page = doc.loadPage(0);
    assert.equal(resourceName(doc, page, a), "F1");
    assert.equal(resourceName(doc, page, c), "QuF1");
    assert.equal(resourceName(doc, page, d), "QuF3");
    assert.equal(resourceName(doc, page, c), "QuF1");
    assert.deepEqual(fontNames(doc, 0), { F1: a, QuF2: b, QuF1: c, QuF3: d });
    page.destroy();
  } finally {
    doc.destroy();
  }
});

test("a page that inherits its Resources gets its own; a Font dictionary it shares is changed in place", () => {
  for (const inheritedFonts of [true, false]) {
    const doc = new mupdf.PDFDocument();
    try {
      const font = doc.addObject({ Type: "Font" }).asIndirect();
      const shared = doc.addObject({ F1: doc.addObject({ Type: "Font" }) });
      const pageObj = doc.addPage([0, 0, 100, 100], 0, {}, "");
      pageObj.delete("Resources");
      doc.insertPage(-1, pageObj);
      const pagesNode = doc.getTrailer().get("Root", "Pages");
      pagesNode.put("Resources", inheritedFonts ? { Font: shared, ProcSet: ["PDF"] } : { ProcSet: ["PDF"] });
      const page = doc.loadPage(0);
      assert.equal(resourceName(doc, page, font), "QuF1");
      const own = doc.findPage(0).get("Resources");
      assert.ok(own.isDictionary(), "the page has Resources of its own");
      assert.equal(own.get("ProcSet").toString(), "[/PDF]");
      const inherited = pagesNode.get("Resources");
      if (inheritedFonts) {
        assert.equal(
          own.get("Font").asIndirect(),
          shared.asIndirect(),
          "the Font dictionary is the same object",
        );
        assert.equal(shared.get("QuF1").asIndirect(), font);
      } else {
        assert.equal(own.get("Font", "QuF1").asIndirect(), font);
        assert.ok(inherited.get("Font").isNull(), "the inherited Resources stay without fonts");
      }
      page.destroy();
    } finally {
      doc.destroy();
    }
  }
});
