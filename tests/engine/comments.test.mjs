// @ts-check
// Comment annotations on real MuPDF.js: which annotations are comments, how
// their fields read, selecting letters, and every change as one journal step.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { needDoc, open, undo, redo } from "../../ui/engine/document.js";
import { pdfDate } from "../../ui/engine/comment/read.js";
import { printable } from "../../ui/engine/save/output.js";
import { isTransfer } from "../../ui/protocol.js";
import {
  comments,
  commentCounts,
  commentText,
  deleteComment,
  markup,
  moveNote,
  note,
  select,
} from "../../ui/engine/comment/requests.js";
import { bytesOf, pdfBytes, qpdfAnnots, qpdfText, textAt, writeBytes } from "../support/pdf/index.mjs";

/** @typedef {import("../../ui/protocol.js").Quad} Quad */

/**
 * Annotation dictionaries for a page; each maker gets the document and the
 * references of the ones before it, so replies can point at their comment.
 * @param {((doc: mupdf.PDFDocument, refs: mupdf.PDFObject[]) => Record<string, any>)[]} makers
 */
function withAnnots(makers) {
  /** @param {mupdf.PDFDocument} doc @param {mupdf.PDFObject} pageObj */
  return (doc, pageObj) => {
    const annots = doc.newArray();
    /** @type {mupdf.PDFObject[]} */
    const refs = [];
    for (const make of makers) {
      const ref = doc.addObject({ Type: "Annot", P: pageObj, ...make(doc, refs) });
      refs.push(ref);
      annots.push(ref);
    }
    pageObj.put("Annots", annots);
  };
}

/** @param {string} s a PDF text string, as MuPDF.js writes one from JS */
const str = (s) => `(${s})`;

/** Lines of Courier 12 on a letter page, baselines 20 points apart from PDF y 700. */
const LINES = [
  "Alpha beta gamma delta",
  "Second line of text",
  "        ",
  "Fourth line here",
  "Fifth and last",
];
const linesContent = LINES.map((text, k) => textAt("F1", 12, 72, 700 - 20 * k, text)).join("\n");
/** Page y of the middle of line k (its baseline at 792 − (700 − 20k)). */
const midY = (/** @type {number} */ k) => 92 + 20 * k - 4;

/** The number of steps the journal can undo. */
function undoable() {
  const doc = needDoc();
  let n = 0;
  while (doc.canUndo()) {
    doc.undo();
    n++;
  }
  for (let k = 0; k < n; k++) doc.redo();
  return n;
}

/** @param {Quad} quad */
function box(quad) {
  const xs = [quad[0], quad[2], quad[4], quad[6]];
  const ys = [quad[1], quad[3], quad[5], quad[7]];
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}

test("pdfDate reads PDF dates with offsets and missing parts, and nothing else", () => {
  /** @type {[string, string | null][]} */
  const cases = [
    ["D:20240905202900-04'00'", "2024-09-06T00:29:00.000Z"],
    ["D:20240905202900+05'30'", "2024-09-05T14:59:00.000Z"],
    ["D:20240905202900Z", "2024-09-05T20:29:00.000Z"],
    ["D:20240905202900z00'00", "2024-09-05T20:29:00.000Z"],
    ["D:2024", "2024-01-01T00:00:00.000Z"],
    ["D:202402", "2024-02-01T00:00:00.000Z"],
    ["D:20240229120000 and then anything", "2024-02-29T12:00:00.000Z"],
    ["20240905", null],
    ["D:20241305", null],
    ["D:2024090525", null],
    ["D:20230229", null],
    ["D:20", null],
    ["", null],
  ];
  for (const [text, iso] of cases) {
    const ms = pdfDate(text);
    assert.equal(ms === null ? null : new Date(ms).toISOString(), iso, text);
  }
});

// Page 0: a Link, a Widget, a Popup, a hidden Highlight with a reply, a shown
// Highlight, a note with two replies (one hidden), a reply to a reply, and a
// Square with an odd date and colour. Page 1: nothing. Page 2: one Ink.
const READ_DOC = pdfBytes([
  {
    extra: withAnnots([
      /* 0 */ () => ({ Subtype: "Link", Rect: [10, 10, 50, 30] }),
      /* 1 */ () => ({ Subtype: "Widget", FT: "Tx", T: str("field"), Rect: [10, 40, 50, 60] }),
      /* 2 */ () => ({ Subtype: "Popup", Rect: [300, 300, 400, 400] }),
      /* 3 */ () => ({
        Subtype: "Highlight",
        F: 2,
        Rect: [72, 690, 200, 712],
        QuadPoints: [72, 712, 200, 712, 72, 690, 200, 690],
        Contents: str("hidden"),
      }),
      /* 4 */ (_doc, refs) => ({
        Subtype: "Text",
        IRT: refs[3],
        Rect: [0, 0, 20, 20],
        Contents: str("reply to hidden"),
      }),
      /* 5 */ () => ({
        Subtype: "Highlight",
        Rect: [72, 670, 200, 692],
        QuadPoints: [72, 692, 200, 692, 72, 670, 200, 670],
        Contents: str("shown"),
        T: str("Ann"),
        M: str("D:20240905202900-04'00'"),
        C: [1, 0.75, 0],
      }),
      /* 6 */ () => ({
        Subtype: "Text",
        Rect: [500, 700, 520, 720],
        Contents: str("the note"),
        T: str("Bob"),
        M: str("20240905"),
        CreationDate: str("D:2024"),
        C: [0.5],
      }),
      /* 7 */ (_doc, refs) => ({
        Subtype: "Text",
        IRT: refs[6],
        Rect: [500, 700, 520, 720],
        Contents: str("first reply"),
        T: str("Cy"),
        M: str("D:20240102030405Z"),
      }),
      /* 8 */ (_doc, refs) => ({
        Subtype: "Text",
        IRT: refs[6],
        F: 2,
        Rect: [0, 0, 20, 20],
        Contents: str("hidden reply"),
      }),
      /* 9 */ (_doc, refs) => ({
        Subtype: "Text",
        IRT: refs[7],
        Rect: [0, 0, 20, 20],
        Contents: str("reply to reply"),
      }),
      /* 10 */ (_doc, refs) => ({
        Subtype: "FreeText",
        IRT: refs[6],
        Rect: [0, 0, 20, 20],
        Contents: str("second reply"),
        T: 7,
      }),
      /* 11 */ () => ({ Subtype: "Square", Rect: [100, 100, 150, 150], C: [], M: str("D:20241301") }),
      /* 12 */ () => ({ Subtype: "Circle", Rect: [200, 100, 250, 150], C: [0, 0, 0, 1], Contents: 12, F: 1 }),
      /* 13 */ () => ({ Subtype: "Circle", Rect: [300, 100, 350, 150], C: [0, 0, 0, 1] }),
    ]),
  },
  {},
  {
    extra: withAnnots([() => ({ Subtype: "Ink", Rect: [10, 10, 90, 90], InkList: [[20, 20, 80, 80]] })]),
  },
]);

test("comments lists only comment kinds, shown ones, with their replies and fields as written", () => {
  open({ data: READ_DOC });
  const list = comments({ i: 0 });
  assert.deepEqual(
    list.map((c) => [c.type, c.text]),
    [
      ["Highlight", "shown"],
      ["Text", "the note"],
      ["Square", ""],
      ["Circle", ""],
    ],
  );
  const [highlight, noteRec, square, circle] = list;
  assert.equal(highlight.author, "Ann");
  assert.equal(new Date(/** @type {number} */ (highlight.date)).toISOString(), "2024-09-06T00:29:00.000Z");
  assert.deepEqual(highlight.color, [1, 0.75, 0]);
  assert.deepEqual(highlight.replies, []);
  assert.equal(highlight.quads?.length, 1);
  // Page coordinates: PDF y 692 on a 792-high page is 100 from the top.
  assert.deepEqual(box(/** @type {Quad} */ (highlight.quads?.[0])), [72, 100, 200, 122]);

  // /M without "D:" reads as nothing, so /CreationDate is used; /C [0.5] is grey.
  assert.equal(new Date(/** @type {number} */ (noteRec.date)).toISOString(), "2024-01-01T00:00:00.000Z");
  assert.deepEqual(noteRec.color, [0.5, 0.5, 0.5]);
  assert.equal(noteRec.quads, undefined);
  assert.deepEqual(noteRec.replies, [
    { author: "Cy", date: Date.UTC(2024, 0, 2, 3, 4, 5), text: "first reply" },
    { author: "", date: null, text: "second reply" },
  ]);
  assert.ok(noteRec.id > 0);

  assert.equal(square.color, null, "/C []");
  assert.equal(square.date, null, "month 13");
  assert.equal(circle.color, null, "/C of four numbers");
  assert.deepEqual(circle.rect, [300, 642, 350, 692]);

  assert.deepEqual(comments({ i: 1 }), []);
  assert.deepEqual(commentCounts({}), [
    { i: 0, n: 4 },
    { i: 2, n: 1 },
  ]);
});

// Page 0 for selecting and marking: five lines, the third only spaces.
// Page 1: rotated by 90 degrees. Page 2: a note with a pop-up and two replies with theirs.
const EDIT_DOC = pdfBytes([
  { content: linesContent },
  { rotate: 90, content: linesContent },
  {
    extra: (doc, pageObj) => {
      const annots = doc.newArray();
      const add = (/** @type {Record<string, any>} */ dict) => {
        const ref = doc.addObject({ Type: "Annot", P: pageObj, ...dict });
        annots.push(ref);
        return ref;
      };
      const popupOf = (/** @type {mupdf.PDFObject} */ parent) => {
        const popup = add({ Subtype: "Popup", Rect: [300, 600, 500, 700], Parent: parent });
        parent.put("Popup", popup);
      };
      const main = add({ Subtype: "Text", Rect: [100, 600, 120, 620], Contents: str("main"), T: str("Dee") });
      popupOf(main);
      for (const text of ["one", "two"]) {
        const reply = add({ Subtype: "Text", Rect: [100, 600, 120, 620], Contents: str(text), IRT: main });
        popupOf(reply);
      }
      add({ Subtype: "Text", Rect: [200, 600, 220, 620], Contents: str("no author") });
      pageObj.put("Annots", annots);
    },
  },
]);

/**
 * How many annotations page i's /Annots holds (pop-ups too, which MuPDF
 * leaves out of its list of annotations).
 * @param {number} i
 */
const annotCount = (i) => {
  const doc = needDoc();
  const pageObj = doc.findPage(i);
  const annots = pageObj.get("Annots");
  try {
    return annots.isArray() ? annots.length : 0;
  } finally {
    annots.destroy();
    pageObj.destroy();
  }
};

test("a selection three lines down takes the rest of the first line, whole lines between, the start of the last; spaces give nothing", () => {
  open({ data: EDIT_DOC });
  const quads = select({ i: 0, p: [72 + 7.2 * 6 + 1, midY(0)], q: [72 + 7.2 * 4 - 1, midY(3)] });
  const boxes = quads.map(box);
  assert.equal(boxes.length, 3, JSON.stringify(boxes));
  const [first, second, last] = boxes;
  // "beta gamma delta": from the 7th letter of line 0 to its end.
  assert.ok(
    Math.abs(first[0] - (72 + 7.2 * 6)) < 0.5 && Math.abs(first[2] - (72 + 7.2 * 22)) < 0.5,
    `${first}`,
  );
  assert.ok(Math.abs(second[0] - 72) < 0.5 && Math.abs(second[2] - (72 + 7.2 * 19)) < 0.5, `${second}`);
  // "Four": the start of line 3.
  assert.ok(Math.abs(last[0] - 72) < 0.5 && Math.abs(last[2] - (72 + 7.2 * 4)) < 0.5, `${last}`);
  assert.ok(last[1] > midY(2) && first[3] < midY(1));
});

test("markup marks the selected letters as one step; over empty space or of an unknown kind it leaves no step", () => {
  open({ data: EDIT_DOC });
  const args = { i: 0, author: "Me", color: /** @type {[number, number, number]} */ ([1, 0.75, 0]) };
  assert.throws(() => markup({ ...args, type: "Highlight", p: [300, 400], q: [400, 500] }), {
    message: "There's no text there to mark (scanned pages have none)",
  });
  assert.throws(() => markup({ ...args, type: "Redact", p: [72, midY(0)], q: [200, midY(0)] }), {
    message: "Unknown kind of markup",
  });
  assert.equal(undoable(), 0);

  const id = markup({ ...args, type: "Squiggly", p: [73, midY(0)], q: [72 + 7.2 * 5 - 1, midY(0)] });
  assert.equal(undoable(), 1);
  const [made] = comments({ i: 0 });
  assert.equal(made.id, id);
  assert.equal(made.type, "Squiggly");
  assert.equal(made.author, "Me");
  assert.deepEqual(made.color, [1, 0.75, 0]);
  assert.ok(made.date !== null && Math.abs(made.date - Date.now()) < 5000);
  assert.equal(made.quads?.length, 1);
  const [x0, , x1] = box(/** @type {Quad} */ (made.quads?.[0]));
  assert.ok(Math.abs(x0 - 72) < 0.5 && Math.abs(x1 - (72 + 7.2 * 5)) < 0.5, `${x0} ${x1}`);
  undo({});
  assert.deepEqual(comments({ i: 0 }), []);
  redo();
  assert.equal(comments({ i: 0 })[0].id, id);
});

test("a note near the right edge stays inside the page with its pop-up on the left; on a turned page it is drawn upright around the click", () => {
  open({ data: EDIT_DOC });
  const color = /** @type {[number, number, number]} */ ([1, 0.75, 0]);
  const id = note({ i: 0, at: [612 - 5, 300], text: "edge", author: "Me", color });
  assert.equal(undoable(), 1);
  const made = comments({ i: 0 }).find((c) => c.id === id);
  assert.ok(made);
  const [x0, y0, x1, y1] = made.rect;
  assert.ok(Math.abs(x1 - 612) < 0.01, `touches the right edge: ${made.rect}`);
  assert.ok(Math.abs((y0 + y1) / 2 - 300) < 0.01);
  assert.equal(made.text, "edge");
  assert.equal(made.author, "Me");
  const page = needDoc().loadPage(0);
  try {
    const annot = page.getAnnotations().find((a) => a.getType() === "Text");
    assert.ok(annot);
    const popup = annot.getPopup();
    assert.ok(popup[2] <= x0, `pop-up on the left: ${popup}`);
    assert.ok(annot.getFlags() & mupdf.PDFAnnotation.IS_NO_ROTATE);
  } finally {
    page.destroy();
  }

  // Page 1 is turned by 90 degrees: 792 wide and 612 high.
  const turned = note({ i: 1, at: [400, 200], text: "turned", author: "Me", color });
  const rec = comments({ i: 1 }).find((c) => c.id === turned);
  assert.ok(rec);
  const [a, b, c, d] = rec.rect;
  assert.ok(Math.abs((a + c) / 2 - 400) < 0.01 && Math.abs((b + d) / 2 - 200) < 0.01, `${rec.rect}`);
  assert.ok(c - a > 10 && Math.abs(c - a - (d - b)) < 0.01, "upright: as wide as high");
});

test("moving a note past the page's edge keeps it on the page; its id stays through undo and redo", () => {
  open({ data: EDIT_DOC });
  const id = note({ i: 0, at: [100, 100], text: "x", color: [1, 1, 0] });
  const before = comments({ i: 0 })[0].rect;
  moveNote({ i: 0, id, at: [-50, 900] });
  const [x0, y0, x1, y1] = comments({ i: 0 })[0].rect;
  assert.equal(x0, 0);
  assert.ok(Math.abs(y1 - 792) < 0.01 && Math.abs(x1 - x0 - (before[2] - before[0])) < 0.01);
  moveNote({ i: 0, id, at: [300, 400] });
  assert.deepEqual(comments({ i: 0 })[0].rect.slice(0, 2), [300, 400]);
  assert.equal(undoable(), 3);
  undo({});
  assert.deepEqual(comments({ i: 0 })[0].rect.slice(0, 2), [x0, y0]);
  assert.throws(() => moveNote({ i: 1, id, at: [1, 1] }), {
    message: "That comment is gone; please try again",
  });
  assert.equal(undoable(), 2);
});

test("commentText keeps an author another program wrote and sets one where there is none", () => {
  open({ data: EDIT_DOC });
  const [main, plain] = comments({ i: 2 });
  commentText({ i: 2, id: main.id, text: "changed", author: "Me" });
  commentText({ i: 2, id: plain.id, text: "now mine", author: "Me" });
  const after = comments({ i: 2 });
  assert.deepEqual(
    after.map((c) => [c.text, c.author]),
    [
      ["changed", "Dee"],
      ["now mine", "Me"],
    ],
  );
  assert.ok(after[0].date !== null && Math.abs(after[0].date - Date.now()) < 5000);
  assert.equal(undoable(), 2);
  assert.throws(() => commentText({ i: 2, id: 99999, text: "?", author: "Me" }), {
    message: "That comment is gone; please try again",
  });
  assert.equal(undoable(), 2);
});

test("deleting a note with a pop-up and two replies removes all six annotations; undo brings them back with their ids", () => {
  open({ data: EDIT_DOC });
  const before = comments({ i: 2 });
  assert.equal(annotCount(2), 7);
  assert.equal(before[0].replies.length, 2);
  deleteComment({ i: 2, id: before[0].id });
  assert.equal(annotCount(2), 1);
  assert.deepEqual(
    comments({ i: 2 }).map((c) => c.text),
    ["no author"],
  );
  assert.equal(undoable(), 1);
  undo({});
  assert.equal(annotCount(2), 7);
  assert.deepEqual(comments({ i: 2 }), before);
});

const OTHERS = new URL("../fixtures/comments/others.pdf", import.meta.url);

test("comments another program wrote read as it meant them: replies, a hidden one, odd dates and colours", () => {
  open({ data: readFileSync(OTHERS) });
  const [highlight, noteRec, strike] = comments({ i: 0 });
  assert.deepEqual(
    comments({ i: 0 }).map((c) => c.type),
    ["Highlight", "Text", "StrikeOut"],
  );
  assert.equal(highlight.author, "Reviewer");
  assert.equal(highlight.text, "Check these numbers against Q2.");
  assert.equal(new Date(/** @type {number} */ (highlight.date)).toISOString(), "2023-04-15T07:30:00.000Z");
  assert.deepEqual(box(/** @type {Quad} */ (highlight.quads?.[0])), [70, 76, 400, 97]);
  assert.equal(new Date(/** @type {number} */ (noteRec.date)).toISOString(), "2023-01-01T12:00:00.000Z");
  assert.deepEqual(
    noteRec.replies.map((r) => [r.author, r.text, r.date && new Date(r.date).toISOString()]),
    [
      ["Bob", "Four, since March.", "2023-01-01T00:00:00.000Z"],
      ["Alice", "Thanks!", "2023-04-17T08:15:00.000Z"],
    ],
  );
  assert.equal(strike.author, "");
  assert.ok(strike.color && strike.color.every((c) => Math.abs(c - 0.4) < 1e-6));
  const [carol, square] = comments({ i: 1 });
  assert.equal(new Date(/** @type {number} */ (carol.date)).toISOString(), "2024-01-01T07:59:59.000Z");
  assert.equal(square.color, null);
  assert.deepEqual(commentCounts({}), [
    { i: 0, n: 3 },
    { i: 1, n: 2 },
  ]);

  // Editing one of them keeps its author and its replies.
  commentText({ i: 0, id: noteRec.id, text: "Is headcount up by four?", author: "Me" });
  const edited = comments({ i: 0 })[1];
  assert.equal(edited.author, "Alice");
  assert.equal(edited.replies.length, 2);
});

test("saved comments are standard annotations that qpdf reads with their kind, text, author, dates, colour and pop-up", () => {
  open({ data: EDIT_DOC });
  markup({
    i: 0,
    type: "Highlight",
    p: [73, midY(0)],
    q: [200, midY(0)],
    author: "Ann Author",
    color: [1, 0.75, 0],
  });
  note({ i: 0, at: [300, 300], text: "A note for others", author: "Ann Author", color: [0, 0.5, 1] });
  const dir = mkdtempSync(join(tmpdir(), "quiltern-comments-"));
  try {
    const out = writeBytes(dir, "saved.pdf", bytesOf(needDoc()));
    const [annots] = qpdfAnnots(out);
    const highlight = annots.find((a) => a["/Subtype"] === "/Highlight");
    const text = annots.find((a) => a["/Subtype"] === "/Text");
    assert.ok(highlight && text, JSON.stringify(annots));
    assert.equal(qpdfText(highlight["/T"]), "Ann Author");
    assert.deepEqual(highlight["/C"], [1, 0.75, 0]);
    assert.equal(highlight["/QuadPoints"].length, 8);
    assert.equal(qpdfText(text["/Contents"]), "A note for others");
    assert.equal(qpdfText(text["/T"]), "Ann Author");
    assert.equal(qpdfText(text["/Name"]) ?? text["/Name"], "/Comment");
    for (const a of [highlight, text]) {
      assert.ok(a["/F"] & 4, `printed with the page: /F ${a["/F"]}`);
      for (const key of ["/M", "/CreationDate"]) {
        const date = pdfDate(/** @type {string} */ (qpdfText(a[key])));
        assert.ok(date !== null && Math.abs(date - Date.now()) < 60000, `${key}: ${a[key]}`);
      }
    }
    const popup = annots.find((a) => a.ref === text["/Popup"]);
    assert.ok(popup, "the pop-up is on the page");
    assert.equal(popup["/Subtype"], "/Popup");
    assert.equal(popup["/Parent"], text.ref);

    // The copy handed to printing keeps them, to be printed with the page.
    const printed = printable({ order: [0, 1, 2] });
    const bytes = isTransfer(printed) ? printed.value : printed;
    const [printedAnnots] = qpdfAnnots(writeBytes(dir, "printed.pdf", bytes));
    assert.deepEqual(
      printedAnnots.map((a) => a["/Subtype"]).filter((t) => t !== "/Popup"),
      ["/Highlight", "/Text"],
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
