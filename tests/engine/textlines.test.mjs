// @ts-check
// Lines of text: reading, joining pieces, dominant style, the `text` reply and
// the line cache, on pages built with MuPDF.js.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { open, forget, operation, E } from "../../ui/engine/document.js";
import {
  lines,
  text,
  joinPieces,
  readLines,
  dropLines,
  dominantStyle,
  isBlank,
  posKey,
} from "../../ui/engine/text/lines.js";
import { makeDoc, bytesOf, pdfBytes } from "../support/pdf/index.mjs";
import { startNodeEngine } from "../support/engine/engine.mjs";

/**
 * Text drawn from (x, y) in PDF user space, turned by `angle` degrees.
 * @param {string} font resource name
 * @param {number} size
 * @param {number} x
 * @param {number} y
 * @param {string} str
 * @param {number} [angle]
 */
function show(font, size, x, y, str, angle = 0) {
  const r = (angle * Math.PI) / 180;
  const [c, s] = [Math.cos(r), Math.sin(r)].map((n) => Number(n.toFixed(6)) + 0);
  return `BT /${font} ${size} Tf ${c} ${s} ${-s + 0} ${c} ${x} ${y} Tm (${str}) Tj ET\n`;
}

/**
 * @param {number} actual
 * @param {number} expected
 * @param {string} [what]
 */
function near(actual, expected, what) {
  assert.ok(Math.abs(actual - expected) < 1e-3, `${what ?? "value"}: ${actual} is not ${expected}`);
}

// Courier at 10 pt advances exactly 6 pt a letter, so "AB" drawn at x 100
// ends at 112. Each case draws "AB", then after other text its second piece "CD".
const JOINS = [
  {
    name: "a gap of 0.15 × size joins without a space",
    y: 740,
    x: 113.5,
    size: 10,
    angle: 0,
    joined: "ABCD",
  },
  { name: "a larger gap joins with a space", y: 720, x: 113.6, size: 10, angle: 0, joined: "AB CD" },
  {
    name: "a gap just under 0.8 × size joins with a space",
    y: 700,
    x: 119.9,
    size: 10,
    angle: 0,
    joined: "AB CD",
  },
  { name: "a gap of 0.8 × size stays apart", y: 680, x: 120, size: 10, angle: 0, joined: null },
  { name: "a piece 0.4 pt back joins", y: 660, x: 111.6, size: 10, angle: 0, joined: "ABCD" },
  { name: "a piece 0.6 pt back stays apart", y: 640, x: 111.4, size: 10, angle: 0, joined: null },
  {
    name: "a piece 0.6 pt back stays apart in a large font too",
    y: 580,
    x: 147.4,
    size: 40,
    angle: 0,
    joined: null,
  },
  { name: "a piece turned by 2 degrees joins", y: 540, x: 113.6, size: 10, angle: 2, joined: "AB CD" },
  { name: "a piece turned by 3 degrees stays apart", y: 520, x: 113.6, size: 10, angle: 3, joined: null },
];

function joinsPage() {
  let content = "";
  for (const c of JOINS) content += show("F1", c.size, 100, c.y, "AB");
  // Two lines that a later piece could both continue.
  content += show("F1", 10, 100, 500, "AB") + show("F1", 10, 100, 499, "EF");
  content += show("F2", 12, 100, 400, "Other text between the pieces");
  content += show("F1", 10, 100, 380, "   ");
  for (const c of JOINS) content += show("F1", c.size, c.x, c.y, "CD", c.angle);
  content += show("F1", 10, 113.6, 499.5, "CD");
  return content;
}

test("pieces are joined onto the first line they continue, within the limits", () => {
  open({ data: pdfBytes([{ content: joinsPage() }]) });
  const list = lines(0);
  const expected = [
    ...JOINS.map((c) => c.joined ?? "AB"),
    "AB CD",
    "EF",
    "Other text between the pieces",
    "   ",
    ...JOINS.filter((c) => !c.joined).map(() => "CD"),
  ];
  assert.deepEqual(
    list.map((l) => l.text),
    expected,
  );
  JOINS.forEach((c, k) => assert.equal(list[k].text, c.joined ?? "AB", c.name));

  // The space put between two pieces runs from the end of one to the start of the next.
  const spaced = list[1];
  const space = spaced.chars[2];
  assert.equal(space.c, " ");
  assert.equal(space.font, spaced.chars[1].font);
  assert.equal(space.size, 10);
  const y = 792 - 720;
  assert.deepEqual(space.origin, [112, y]);
  assert.deepEqual(
    space.quad.map((n) => Math.round(n * 100) / 100),
    [112, y - 8, 113.6, y - 8, 112, y + 2, 113.6, y + 2],
  );
  assert.equal(spaced.chars.length, spaced.text.length);
  // The joined line's box covers both pieces.
  near(spaced.bbox[0], 100, "x0");
  near(spaced.bbox[2], 125.6, "x1");
});

test("the text reply skips blank lines but counts them, with boxes from the baseline", () => {
  open({ data: pdfBytes([{ content: joinsPage() }]) });
  const boxes = text({ i: 0 });
  const list = lines(0);
  const blank = list.findIndex((l) => l.text === "   ");
  assert.ok(blank > 0);
  assert.deepEqual(
    boxes.map((b) => b.idx),
    list.map((_, k) => k).filter((k) => k !== blank),
  );
  assert.ok(boxes.every((b) => b.text === list[b.idx].text));

  const box = boxes[1];
  assert.equal(box.text, "AB CD");
  assert.equal(box.editable, true);
  assert.equal(box.size, 10);
  near(box.base, 792 - 720, "base");
  near(box.y, 792 - 720 - 8.2, "y");
  near(box.h, 10.8, "h");
  near(box.x, 100, "x");
  near(box.w, 25.6, "w");
  assert.deepEqual([box.serif, box.bold, box.italic, box.mono], [false, false, false, true]);
  assert.deepEqual(box.color, [0, 0, 0]);
});

test("line boxes are in page coordinates and carry the dominant style", () => {
  // Crop box [50, 100, 350, 500]: PDF (x, y) is at page coordinates (x - 50, 500 - y).
  const content =
    "0.2 0.4 0.6 rg\n" +
    show("F2", 12, 72, 450, "Hello") +
    "0 0 0 rg\n" +
    show("F3", 12, 72, 420, "Bold") +
    show("F2", 12, 72, 400, "   ") +
    "BT /F2 12 Tf 72 380 Td (ab) Tj /F3 12 Tf (cd) Tj ET\n" +
    "BT /F3 12 Tf 72 360 Td (cd) Tj /F2 12 Tf (ab) Tj ET\n" +
    "BT /F3 12 Tf 72 340 Td (   ) Tj /F2 12 Tf (ab) Tj /F3 12 Tf (c) Tj ET\n" +
    "BT /F2 12 Tf 72 320 Td (ab) Tj /F2 14 Tf (cde) Tj ET\n" +
    show("F2", 12, 300, 200, "Upward", 90);
  open({ data: pdfBytes([{ crop: [50, 100, 350, 500], content }]) });
  const boxes = text({ i: 0 });
  assert.deepEqual(
    boxes.map((b) => [b.idx, b.text]),
    [
      [0, "Hello"],
      [1, "Bold"],
      [3, "abcd"],
      [4, "cdab"],
      [5, "   abc"],
      [6, "abcde"],
      [7, "Upward"],
    ],
  );
  const [hello, bold, helvFirst, timesFirst, spaces, larger, up] = boxes;

  near(hello.x, 22, "x");
  near(hello.base, 50, "base");
  near(hello.y, 50 - 0.82 * 12, "y");
  near(hello.h, 1.08 * 12, "h");
  hello.color.forEach((v, k) => near(v, [0.2, 0.4, 0.6][k], "colour"));
  assert.deepEqual([hello.serif, hello.bold, hello.mono], [false, false, false]);
  assert.deepEqual([bold.serif, bold.bold], [true, true]);

  assert.equal(helvFirst.serif, false, "on a tie the style that comes first wins");
  assert.equal(timesFirst.serif, true, "on a tie the style that comes first wins");
  assert.equal(spaces.serif, false, "spaces never decide the style");
  assert.equal(larger.size, 14, "a size is a style of its own");
  assert.equal(
    lines(0)[5].style,
    lines(0)[5].chars[3],
    "the style is the first character of the winning style",
  );

  assert.equal(up.editable, false);
  const turned = lines(0)[7];
  near(up.x, turned.bbox[0] - 0, "x");
  near(up.y, turned.bbox[1], "y");
  near(up.w, turned.bbox[2] - turned.bbox[0], "w");
  near(up.h, turned.bbox[3] - turned.bbox[1], "h");
  assert.ok(up.h > up.w, "a turned line's box is MuPDF's, tall and narrow");
});

test("vertical writing is never joined nor editable", () => {
  const doc = makeDoc([{}]);
  const font = new mupdf.Font("ja");
  const pageObj = doc.findPage(0);
  pageObj
    .get("Resources")
    .get("Font")
    .put("FV", doc.addCJKFont(font, "ja", 1));
  font.destroy();
  pageObj.put("Contents", doc.addStream("BT /FV 12 Tf 300 700 Td <30423044> Tj ET", {}));
  open({ data: bytesOf(doc) });
  const list = lines(0);
  assert.ok(list.length >= 1);
  assert.ok(list.every((l) => l.wmode === 1));
  assert.equal(list.map((l) => l.text).join(""), "あい");
  for (const box of text({ i: 0 })) {
    const line = list[box.idx];
    assert.equal(box.editable, false);
    assert.deepEqual(
      [box.x, box.y, box.w, box.h],
      [line.bbox[0], line.bbox[1], line.bbox[2] - line.bbox[0], line.bbox[3] - line.bbox[1]],
    );
  }
});

test("a page without text has no lines", () => {
  open({ data: pdfBytes([{ content: "0 0 1 rg 10 10 100 100 re f" }]) });
  assert.deepEqual(lines(0), []);
  assert.deepEqual(text({ i: 0 }), []);
});

test("the line cache keeps one reading per page until the page is forgotten", () => {
  open({
    data: pdfBytes([
      { content: show("F2", 12, 72, 700, "One") },
      { content: show("F2", 12, 72, 700, "Two") },
    ]),
  });
  const first = lines(0);
  const other = lines(1);
  assert.equal(lines(0), first);
  assert.equal(first[0].page, E.pages.get(0), "lines are read from the cached page");

  forget(0);
  assert.equal(first[0].chars[0].font.pointer, 0, "the forgotten lines' fonts were released");
  assert.notEqual(lines(0), first);
  assert.equal(lines(1), other, "other pages keep their lines");

  const before = lines(1);
  operation("Change", 1, () => {});
  assert.notEqual(lines(1), before, "a step on the page drops its lines");
  assert.equal(text({ i: 1 })[0].text, "Two");
});

test("readLines on a page outside the cache, released with dropLines", () => {
  const doc = makeDoc([{ content: show("F2", 12, 72, 700, "Direct") }]);
  const pg = doc.loadPage(0);
  const read = readLines(pg);
  assert.deepEqual(
    read.map((l) => l.text),
    ["Direct"],
  );
  assert.equal(posKey(read[0].chars[0]), "72.0,92.0");
  dropLines(read);
  assert.equal(read[0].chars[0].font.pointer, 0);
  pg.destroy();
  doc.destroy();
});

test("the text request through the worker", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  await engine.call("open", { data: pdfBytes([{ content: show("F3", 20, 72, 700, "Title") }]) });
  const [box] = await engine.call("text", { i: 0 });
  assert.equal(box.text, "Title");
  assert.equal(box.bold, true);
  await assert.rejects(engine.call("text", { i: 3 }), /page/);
});

// ---------------------------------------------------------------------------
// The joining rules on exact numbers.

const FONT = new mupdf.Font("Courier");

/**
 * A character at (x, y) in MuPDF page space, `adv` wide.
 * @param {string} c
 * @param {number} x
 * @param {number} y
 * @param {{ size?: number, adv?: number, font?: mupdf.Font, color?: [number, number, number] }} [style]
 * @returns {import("../../ui/engine/text/lines.js").TextChar}
 */
function ch(c, x, y, { size = 10, adv = 6, font = FONT, color = [0, 0, 0] } = {}) {
  return {
    c,
    origin: [x, y],
    font,
    size,
    quad: [x, y - 0.8 * size, x + adv, y - 0.8 * size, x, y + 0.2 * size, x + adv, y + 0.2 * size],
    color,
  };
}

/**
 * A line of the characters, like one that MuPDF reports.
 * @param {import("../../ui/engine/text/lines.js").TextChar[]} chars
 * @returns {import("../../ui/engine/text/lines.js").TextLine}
 */
function line(chars, { wmode = 0, dir = /** @type {[number, number]} */ ([1, 0]) } = {}) {
  const xs = chars.flatMap((c) => [c.quad[0], c.quad[2]]);
  const ys = chars.flatMap((c) => [c.quad[1], c.quad[5]]);
  return {
    bbox: [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)],
    // Made up, these lines come from no page; joining them never reads it.
    wmode,
    dir,
    chars,
    page: /** @type {any} */ (null),
    text: chars.map((c) => c.c).join(""),
    style: dominantStyle(chars),
  };
}

/** "AB" at x 100 on baseline 50: it ends at x 112. */
function ab(options = {}) {
  return line([ch("A", 100, 50, options), ch("B", 106, 50, options)]);
}

test("joining limits on exact numbers", () => {
  const cases = [
    { name: "gap exactly 0.15 × size", second: [ch("C", 113.5, 50)], texts: ["ABC"] },
    { name: "gap over 0.15 × size", second: [ch("C", 113.50001, 50)], texts: ["AB C"] },
    { name: "gap exactly 0.8 × size", second: [ch("C", 120, 50)], texts: ["AB", "C"] },
    { name: "gap just under 0.8 × size", second: [ch("C", 119.999, 50)], texts: ["AB C"] },
    { name: "exactly 0.5 pt back", second: [ch("C", 111.5, 50)], texts: ["AB", "C"] },
    { name: "just under 0.5 pt back", second: [ch("C", 111.501, 50)], texts: ["ABC"] },
    { name: "across exactly 0.15 × size", second: [ch("C", 114, 51.5)], texts: ["AB", "C"] },
    { name: "across just under 0.15 × size", second: [ch("C", 114, 51.499)], texts: ["AB C"] },
    { name: "a leading space adds none", second: [ch(" ", 114, 50), ch("C", 120, 50)], texts: ["AB C"] },
  ];
  for (const c of cases) {
    assert.deepEqual(
      joinPieces([ab(), line(c.second)]).map((l) => l.text),
      c.texts,
      c.name,
    );
  }
});

test("size 0 counts as 1 for the limits, and the added space keeps size 0", () => {
  const zero = { size: 0, adv: 0.5 };
  // "A" ends at 100.5, "B" starts 0.25 later and ends at 101.25; "C" starts 1 after that.
  const joined = joinPieces([
    line([ch("A", 100, 50, zero)]),
    line([ch("B", 100.75, 50, zero)]),
    line([ch("C", 102.25, 50, zero)]),
  ]);
  assert.deepEqual(
    joined.map((l) => l.text),
    ["A B", "C"],
  );
  const space = joined[0].chars[1];
  assert.equal(space.size, 0);
  assert.deepEqual(space.quad, [100.5, 50, 100.75, 50, 100.5, 50, 100.75, 50]);
});

test("only lines of horizontal-mode writing and nearly the same direction join", () => {
  /** @param {number} cos */
  const tilt = (cos) => /** @type {[number, number]} */ ([cos, Math.sqrt(1 - cos * cos)]);
  const cases = [
    { name: "vertical writing", a: { wmode: 1 }, b: { wmode: 1 }, texts: ["AB", "C"] },
    { name: "directions 0.999 apart", a: {}, b: { dir: tilt(0.999) }, texts: ["AB C"] },
    { name: "directions further apart", a: {}, b: { dir: tilt(0.9989) }, texts: ["AB", "C"] },
  ];
  for (const c of cases) {
    const a = line(ab().chars, c.a);
    const b = line([ch("C", 113.6, 50)], c.b);
    assert.deepEqual(
      joinPieces([a, b]).map((l) => l.text),
      c.texts,
      c.name,
    );
  }
});

test("a piece joins the first earlier line it continues, near or far, across cell edges, chains included", () => {
  const big = { size: 60, adv: 36 };
  const joined = joinPieces([
    // Two lines ending at x 112 on baseline 50 (the first wins), one ending on a cell edge.
    ab(),
    line([ch("X", 100, 50.5), ch("Y", 106, 50.5)]),
    line([ch("P", 4, 15.9), ch("Q", 10, 15.9)]),
    // Large type: a continuation may start up to 48 pt after the end.
    line([ch("G", 200, 300, big)]),
    line([ch("C", 113, 50)]),
    line([ch("R", 16.5, 16)]),
    line([ch("H", 236 + 40, 300, big)]),
    // A chain: each piece continues the line the previous one joined.
    line([ch("D", 119, 50)]),
    line([ch("E", 125, 50)]),
  ]);
  assert.deepEqual(
    joined.map((l) => l.text),
    ["ABCDE", "XY", "PQR", "G H"],
  );
});

test("a joined line takes its style anew from all its characters", () => {
  const red = /** @type {[number, number, number]} */ ([1, 0, 0]);
  const joined = joinPieces([
    ab(),
    line([
      ch("C", 112, 50, { color: red }),
      ch("D", 118, 50, { color: red }),
      ch("E", 124, 50, { color: red }),
    ]),
  ]);
  assert.equal(joined.length, 1);
  assert.equal(joined[0].style, joined[0].chars[2]);
  assert.equal(isBlank(" \u00a0\u2003\u3000\ufeff\t"), true);
  assert.equal(isBlank(" x "), false);
  assert.equal(isBlank(""), true);
});

test("the dominant style counts characters by font, size to two decimals and colour", () => {
  const red = /** @type {[number, number, number]} */ ([1, 0, 0]);
  const blue = /** @type {[number, number, number]} */ ([0, 0, 1]);
  const black = /** @type {[number, number, number]} */ ([0, 0, 0]);
  const HELV = new mupdf.Font("Helvetica");
  // Another Font object for the same MuPDF font as FONT.
  const SAME = new mupdf.Font(FONT.pointer);
  const cases = [
    {
      name: "a style that comes back counts on",
      chars: [
        ["b", { color: blue }],
        ["r", { color: red }],
        ["b", { color: blue }],
        ["r", { color: red }],
        ["b", { color: blue }],
        ["r", { color: red }],
        ["r", { color: red }],
      ],
      style: 1,
    },
    {
      name: "blanks between a style's characters don't split its count",
      chars: [
        ["a", { color: red }],
        [" ", { color: blue }],
        ["b", { color: red }],
        ["c", { color: blue }],
      ],
      style: 0,
    },
    {
      name: "sizes equal to two decimals are one style",
      chars: [
        ["a", { size: 14 }],
        ["b", { size: 12.004 }],
        ["c", { size: 12.001 }],
      ],
      style: 1,
    },
    {
      name: "sizes apart at two decimals are two styles",
      chars: [
        ["a", { size: 12.004 }],
        ["b", { size: 12.006 }],
        ["c", { size: 12.006 }],
      ],
      style: 1,
    },
    {
      name: "one MuPDF font through two Font objects is one style",
      chars: [
        ["a", { font: HELV }],
        ["b", { font: FONT }],
        ["c", { font: SAME }],
      ],
      style: 1,
    },
    {
      name: "colours apart in one component are two styles",
      chars: [
        ["a", { color: black }],
        ["b", { color: blue }],
        ["c", { color: blue }],
      ],
      style: 1,
    },
  ];
  for (const c of cases) {
    const chars = c.chars.map(([text, options], k) =>
      ch(/** @type {string} */ (text), 100 + 6 * k, 50, /** @type {object} */ (options)),
    );
    assert.equal(dominantStyle(chars), chars[c.style], c.name);
  }
  SAME.destroy();
  HELV.destroy();
});
