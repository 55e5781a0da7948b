// @ts-check
// Building the bytes of saved, extracted and printed files, on real MuPDF.js:
// the page order with its bookmarks, tidy, encryption, and the open document
// left as it was. Written files are also checked with qpdf.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { E, open, unlock, undo, redo, needDoc } from "../../ui/engine/document.js";
import { readMeta } from "../../ui/engine/meta.js";
import { rotate } from "../../ui/engine/pages.js";
import { save, printable } from "../../ui/engine/save/output.js";
import { isTransfer } from "../../ui/protocol.js";
import {
  makeDoc,
  bytesOf,
  reopen,
  setCatalogValue,
  outlinedPdf,
  bookmarks,
  numberedPages,
  pageNumbers,
} from "../support/pdf/index.mjs";
import { unlocked } from "../support/engine/replies.mjs";
import { startNodeEngine } from "../support/engine/engine.mjs";

/**
 * The bytes of a `save` or `printable` reply, checking that they are moved.
 * @param {ReturnType<typeof save>} result
 * @returns {Uint8Array}
 */
function bytesMoved(result) {
  assert.ok(isTransfer(result), "the written bytes are moved");
  assert.deepEqual(result.transfer, [result.value.buffer]);
  assert.equal(result.value.byteOffset, 0);
  assert.equal(
    result.value.byteLength,
    result.value.buffer.byteLength,
    "the moved buffer holds the file alone",
  );
  return result.value;
}

/** @param {Parameters<typeof save>[0]} args */
const saved = (args) => bytesMoved(save(args));

/**
 * `qpdf --check` on bytes: fails the test on any error or warning.
 * @param {Uint8Array} bytes
 * @param {string} [password]
 */
function qpdfCheck(bytes, password) {
  const dir = mkdtempSync(join(tmpdir(), "quiltern-save-"));
  try {
    const file = join(dir, "out.pdf");
    writeFileSync(file, bytes);
    const args = ["--check", ...(password === undefined ? [] : [`--password=${password}`]), file];
    const r = spawnSync("qpdf", args, { encoding: "utf8" });
    assert.equal(r.error, undefined, "qpdf runs (scripts/deps.sh installs it)");
    assert.equal(r.status, 0, `qpdf --check: ${r.stdout}${r.stderr}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Pages 1 to 6, with bookmarks to each, nested, by action, and a web link. */
const SIX = outlinedPdf(6, [
  { title: "One", page: 0 },
  { title: "Two", page: 1, kids: [{ title: "Two inside", page: 1 }] },
  {
    title: "Three",
    page: 2,
    kids: [
      { title: "Under three", page: 1 },
      { title: "Four by action", page: 3, action: true },
    ],
  },
  { title: "Web", uri: "https://example.com/" },
  { title: "Five", page: 4 },
  { title: "Six", page: 5 },
]);

const SIX_BOOKMARKS = [
  "One → 0",
  "Two → 1",
  "  Two inside → 1",
  "Three → 2",
  "  Under three → 1",
  "  Four by action → 3",
  "Web → https://example.com/",
  "Five → 4",
  "Six → 5",
];

test("with nothing to change, save gives exactly the loaded bytes, also after undoing every change", () => {
  open({ data: SIX });
  const identity = [0, 1, 2, 3, 4, 5];
  for (const args of [{}, { tidy: false }, { order: identity }, { order: identity, extract: true }]) {
    const bytes = saved(args);
    assert.deepEqual(bytes, SIX, JSON.stringify(args));
    assert.equal(bytes.buffer.byteLength, bytes.length, "a copy of their own: the engine keeps its bytes");
  }

  rotate({ pages: [0, 2], by: 90 });
  rotate({ pages: [1], by: -90 });
  assert.notDeepEqual(saved({ order: identity }), SIX, "a change is saved");
  undo({});
  undo({});
  assert.equal(needDoc().canRedo(), true);
  assert.deepEqual(saved({ order: identity }), SIX, "only redo steps left: nothing to change");

  // Tidy, or another order, still writes a new file, without the undone steps.
  assert.notDeepEqual(saved({ tidy: true }), SIX);
  const moved = reopen(saved({ order: [1, 0, 2, 3, 4, 5] }));
  assert.deepEqual(pageNumbers(moved), [1, 0, 2, 3, 4, 5]);
  assert.deepEqual(
    [0, 1, 2].map((i) => moved.findPage(i).get("Rotate").valueOf()),
    [0, 0, 0],
  );
});

test("pages come out in the saved order and bookmarks follow their pages", () => {
  open({ data: SIX });
  const bytes = saved({ order: [5, 2, 0, 1, 4, 3] });
  qpdfCheck(bytes);
  assert.deepEqual(pageNumbers(reopen(bytes)), [5, 2, 0, 1, 4, 3]);
  assert.deepEqual(bookmarks(bytes), [
    "One → 2",
    "Two → 3",
    "  Two inside → 3",
    "Three → 1",
    "  Under three → 3",
    "  Four by action → 5",
    "Web → https://example.com/",
    "Five → 4",
    "Six → 0",
  ]);
});

test("bookmarks of deleted pages open the next kept page, or the last when none follows; extracting drops them", () => {
  const cases = [
    {
      name: "pages 3 and 4 deleted",
      args: { order: [0, 1, 4, 5] },
      pages: [0, 1, 4, 5],
      // Pages 3 and 4 (indexes 2 and 3) now open what was page 5, output index 2.
      bookmarks: [
        "One → 0",
        "Two → 1",
        "  Two inside → 1",
        "Three → 2",
        "  Under three → 1",
        "  Four by action → 2",
        "Web → https://example.com/",
        "Five → 2",
        "Six → 3",
      ],
    },
    {
      name: "the last pages deleted",
      args: { order: [0, 1, 2, 3] },
      pages: [0, 1, 2, 3],
      bookmarks: [
        "One → 0",
        "Two → 1",
        "  Two inside → 1",
        "Three → 2",
        "  Under three → 1",
        "  Four by action → 3",
        "Web → https://example.com/",
        "Five → 3",
        "Six → 3",
      ],
    },
    {
      name: "the first pages deleted, the rest moved",
      args: { order: [5, 3] },
      pages: [5, 3],
      // One, Two and Three's kin (indexes 0–2) open the smallest kept page after them: index 3, now at 1.
      bookmarks: [
        "One → 1",
        "Two → 1",
        "  Two inside → 1",
        "Three → 1",
        "  Under three → 1",
        "  Four by action → 1",
        "Web → https://example.com/",
        "Five → 0",
        "Six → 0",
      ],
    },
    {
      name: "pages 1 and 2 extracted",
      args: { order: [0, 1], extract: true },
      pages: [0, 1],
      // Three's page is gone, but a bookmark to a kept page is nested under it:
      // MuPDF keeps it as a heading without a page.
      bookmarks: [
        "One → 0",
        "Two → 1",
        "  Two inside → 1",
        "Three → undefined",
        "  Under three → 1",
        "Web → https://example.com/",
      ],
    },
  ];
  for (const c of cases) {
    open({ data: SIX });
    const bytes = saved(c.args);
    qpdfCheck(bytes);
    assert.deepEqual(pageNumbers(reopen(bytes)), c.pages, c.name);
    assert.deepEqual(bookmarks(bytes), c.bookmarks, c.name);
    // The open document keeps all its pages and its outline.
    assert.equal(needDoc().countPages(), 6, c.name);
  }
});

test("a retargeted bookmark opens the kept page at the viewer's position and zoom, its action gone", () => {
  open({ data: SIX });
  const doc = reopen(saved({ order: [0, 1, 4, 5] }));
  const three = doc.getTrailer().get("Root", "Outlines", "First", "Next", "Next");
  assert.equal(three.get("Title").asString(), "Three");
  const byAction = three.get("First", "Next");
  assert.equal(byAction.get("Title").asString(), "Four by action");
  assert.equal(byAction.get("A").isNull(), true);
  const dest = byAction.get("Dest");
  assert.equal(dest.get(0).asIndirect(), doc.findPage(2).asIndirect());
  assert.deepEqual(
    [1, 2, 3, 4].map((k) => dest.get(k).toString()),
    ["/XYZ", "null", "null", "null"],
  );
});

test("a save that fails leaves the open document as it was", () => {
  // An outline that loops: MuPDF refuses to rearrange its pages.
  const doc = makeDoc(numberedPages(3));
  const root = doc.addObject({ Type: "Outlines" });
  const a = doc.addObject({ Title: "(A)", Parent: root, Dest: [doc.findPage(1), "Fit"] });
  const b = doc.addObject({ Title: "(B)", Parent: root, Dest: [doc.findPage(2), "Fit"], Prev: a });
  a.put("Next", b);
  b.put("Next", a);
  root.put("First", a);
  root.put("Last", b);
  setCatalogValue(doc, "Outlines", root);
  open({ data: bytesOf(doc) });
  rotate({ pages: [2], by: 90 });
  const before = bytesOf(needDoc());
  for (const args of [{ order: [0, 2] }, { order: [2, 1], extract: true }]) {
    assert.throws(() => save(args), { message: "Cycle detected in outlines" });
  }
  assert.throws(() => printable({ order: [1, 0] }), { message: "Cycle detected in outlines" });
  assert.deepEqual(bytesOf(needDoc()), before);
  assert.deepEqual(needDoc().getJournal(), { position: 1, steps: ["Rotate pages"] });
  // What MuPDF can write still saves: the loop is no trouble for tidy.
  const tidied = saved({ tidy: true });
  assert.equal(reopen(tidied).findPage(2).get("Rotate").valueOf(), 90);
});

test("extracting every page in its own order gives the whole document, bookmarks unchanged", () => {
  open({ data: SIX });
  const order = [0, 1, 2, 3, 4, 5];
  assert.deepEqual(saved({ order, extract: true }), SIX);
  const tidied = saved({ order, extract: true, tidy: true });
  assert.deepEqual(pageNumbers(reopen(tidied)), order);
  assert.deepEqual(bookmarks(tidied), SIX_BOOKMARKS);
});

/**
 * Gives `doc` a file ID, as most producers write one.
 * @param {import("../../ui/mupdf/mupdf.js").PDFDocument} doc
 */
function withId(doc) {
  doc.getTrailer().put("ID", [doc.newByteString([1, 2, 3, 4]), doc.newByteString([5, 6, 7, 8])]);
  return doc;
}

/**
 * A document with properties everywhere tidy looks: Info, XMP on the catalog
 * and on a form's stream, PieceInfo on the catalog and a page, an ID.
 */
function propertiesPdf() {
  const doc = withId(makeDoc(numberedPages(3)));
  doc.setMetaData("info:Title", "Plans");
  doc.setMetaData("info:Author", "Ann");
  setCatalogValue(doc, "Metadata", doc.addStream("<x:xmpmeta/>", { Type: "Metadata", Subtype: "XML" }));
  setCatalogValue(doc, "PieceInfo", { Quiltern: { Private: "(x)" } });
  const page = doc.findPage(1);
  page.put("PieceInfo", { App: { Private: "(y)" } });
  const form = doc.addStream("q Q", { Type: "XObject", Subtype: "Form", BBox: [0, 0, 1, 1] });
  form.put("Metadata", doc.addStream("<x:xmpmeta/>", { Type: "Metadata", Subtype: "XML" }));
  page.get("Resources").put("XObject", { Fm1: form });
  return bytesOf(doc, "garbage,compress");
}

test("tidy removes properties, XMP, app data and the ID, and opens the first page at 100%", () => {
  const cases = [
    { name: "a file with every kind of property", data: propertiesPdf(), order: [2, 0, 1] },
    {
      name: "a file without Info or XMP",
      data: bytesOf(withId(makeDoc(numberedPages(3)))),
      order: undefined,
    },
  ];
  for (const c of cases) {
    assert.equal(reopen(c.data).getTrailer().get("ID").isArray(), true, `${c.name} has an ID before`);
    open({ data: c.data });
    const bytes = saved({ tidy: true, order: c.order });
    qpdfCheck(bytes);
    const doc = reopen(bytes);
    const trailer = doc.getTrailer();
    assert.equal(trailer.get("Info").isNull(), true, c.name);
    assert.equal(trailer.get("ID").isNull(), true, c.name);
    const catalog = trailer.get("Root");
    assert.equal(catalog.get("PieceInfo").isNull(), true, c.name);
    const action = catalog.get("OpenAction");
    assert.equal(
      action.get(0).asIndirect(),
      doc.findPage(0).asIndirect(),
      `${c.name}: the output's first page`,
    );
    assert.deepEqual(
      [1, 2, 3, 4].map((k) => action.get(k).toString()),
      ["/XYZ", "null", "null", "1"],
      c.name,
    );
    for (let i = 0; i < doc.countPages(); i++) {
      const page = doc.findPage(i);
      assert.equal(page.get("PieceInfo").isNull(), true, c.name);
      const form = page.get("Resources", "XObject", "Fm1");
      if (!form.isNull()) assert.equal(form.get("Metadata").isNull(), true, `${c.name}: XMP of a form`);
    }
    assert.deepEqual(readMeta(doc), { info: {}, xmp: false }, c.name);
    // Reopened in the engine, the document-properties record is empty too.
    assert.deepEqual(unlocked(open({ data: bytes })).meta, { info: {}, xmp: false }, c.name);
  }
});

test("tidy leaves what it does not own: pages, outline, and the Info of the open document", () => {
  open({ data: propertiesPdf() });
  const tidied = saved({ tidy: true });
  assert.deepEqual(pageNumbers(reopen(tidied)), [0, 1, 2]);
  assert.deepEqual(readMeta(needDoc()), { info: { Title: "Plans", Author: "Ann" }, xmp: true });
  assert.deepEqual(needDoc().getJournal().steps, []);
});

/** @param {string} method */
const protectedPdf = (method) =>
  bytesOf(makeDoc(numberedPages(3)), `encrypt=${method},user-password=user pw,owner-password=owner pw`);

/**
 * Opens saved bytes, checking that they need the password and that it opens them.
 * @param {Uint8Array} bytes
 */
function openedWithPassword(bytes) {
  const doc = reopen(bytes);
  assert.equal(doc.needsPassword(), true);
  assert.equal(doc.authenticatePassword("wrong"), 0);
  assert.notEqual(doc.authenticatePassword("user pw"), 0);
  qpdfCheck(bytes, "user pw");
  return doc;
}

test("a protected document is saved with its password, also tidied or rearranged, and printed without one", () => {
  for (const method of ["aes-256", "aes-128", "rc4-128"]) {
    assert.deepEqual(open({ data: protectedPdf(method) }), { locked: true });
    unlocked(unlock({ pw: "user pw" }));

    for (const args of [{}, { order: [2, 0, 1] }, { tidy: true }]) {
      const doc = openedWithPassword(saved(args));
      assert.deepEqual(pageNumbers(doc), args.order ?? [0, 1, 2], `${method} ${JSON.stringify(args)}`);
    }
    rotate({ pages: [1], by: 90 });
    const edited = openedWithPassword(saved({}));
    assert.equal(edited.findPage(1).get("Rotate").valueOf(), 90, method);

    const printed = reopen(bytesMoved(printable({ order: [2, 1] })));
    assert.equal(printed.needsPassword(), false, `${method}: printing needs no password`);
    assert.deepEqual(pageNumbers(printed), [2, 1]);
    assert.equal(printed.findPage(1).get("Rotate").valueOf(), 90, `${method}: printed as edited`);
  }
});

// RC4 and AES-128 make the file's key from its ID: a tidied file without it
// could not be opened even with the password; and an encrypted file needs an ID anyway.
test("tidy keeps the file ID of an encrypted file", () => {
  for (const method of ["aes-256", "aes-128", "rc4-40"]) {
    open({ data: protectedPdf(method) });
    unlock({ pw: "user pw" });
    const doc = openedWithPassword(saved({ tidy: true }));
    assert.equal(doc.getTrailer().get("ID").isArray(), true, method);
    assert.equal(doc.getTrailer().get("Info").isNull(), true, method);
    assert.deepEqual(pageNumbers(doc), [0, 1, 2], method);
  }
});

test("saving, extracting and printing leave the open document and its journal as they were", () => {
  open({ data: SIX });
  rotate({ pages: [0], by: 90 });
  rotate({ pages: [1], by: 180 });
  undo({});
  const before = needDoc().getJournal();
  saved({ tidy: true, order: [3, 2, 1] });
  saved({ tidy: false, order: [4, 5], extract: true });
  saved({});
  bytesMoved(printable({ order: [5, 0] }));
  assert.deepEqual(needDoc().getJournal(), before);
  assert.equal(needDoc().countPages(), 6);
  assert.deepEqual(bookmarks(saved({ order: [0, 1, 2, 3, 4, 5] })), SIX_BOOKMARKS);

  // The step made before saving can still be undone and redone.
  redo();
  assert.equal(needDoc().findPage(1).get("Rotate").valueOf(), 180);
  undo({});
  undo({});
  assert.equal(needDoc().findPage(0).get("Rotate").valueOf(), 0);
  assert.equal(needDoc().canUndo(), false);
});

test("a page order that is not one gets a clear message and changes nothing", () => {
  open({ data: SIX });
  rotate({ pages: [0], by: 90 });
  const cases = [
    { order: [], error: "A PDF needs at least one page" },
    { order: [0, 6], error: "Invalid page index: 6" },
    { order: [-1, 0], error: "Invalid page index: -1" },
    { order: ["1", 0], error: "Invalid page index: 1" },
    { order: [1, 0, 1], error: "Page index 1 is listed twice" },
    { order: "0,1", error: "The page order must be a list of page indexes" },
  ];
  for (const c of cases) {
    assert.throws(
      () => save({ order: /** @type {any} */ (c.order) }),
      { message: c.error },
      JSON.stringify(c.order),
    );
    assert.throws(
      () => printable({ order: /** @type {any} */ (c.order) }),
      { message: c.error },
      JSON.stringify(c.order),
    );
  }
  assert.deepEqual(needDoc().getJournal(), { position: 1, steps: ["Rotate pages"] });
});

test("through the worker, saved bytes arrive whole and the engine goes on", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  await engine.call("open", { data: SIX });
  const same = await engine.call("save", { tidy: false });
  assert.ok(same instanceof Uint8Array);
  assert.deepEqual(same, SIX);
  const moved = await engine.call("save", { tidy: false, order: [1, 0] });
  assert.deepEqual(pageNumbers(reopen(moved)), [1, 0]);
  const printed = await engine.call("printable", { order: [2] });
  assert.deepEqual(pageNumbers(reopen(printed)), [2]);
  await assert.rejects(engine.call("save", { order: [9] }), { message: "Invalid page index: 9" });
  assert.deepEqual(await engine.call("sizes", { pages: [0] }), [{ w: 100, h: 200 }]);
});
