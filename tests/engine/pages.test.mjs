// @ts-check
// Turning pages and inserting the pages of other PDFs, one undoable step each,
// on real MuPDF.js.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, undo, needDoc, NO_DOCUMENT, NOT_A_PDF } from "../../ui/engine/document.js";
import { rotate, insert } from "../../ui/engine/pages.js";
import { makeDoc, bytesOf, pdfBytes, numberedPages, pageNumbers } from "../support/pdf/index.mjs";
import { startNodeEngine } from "../support/engine/engine.mjs";

/**
 * The Rotate in page i's own dictionary, or null when it has none.
 * @param {number} i
 */
function ownRotate(i) {
  return needDoc().findPage(i).get("Rotate").valueOf();
}

// Page k of this document is set up as ROTATIONS[k] says; all are 100 × 200 unturned.
const ROTATIONS = [
  { name: "270 turned right", own: 270, by: 90, now: 0 },
  { name: "inherited 90 turned right", own: null, by: 90, now: 180 },
  { name: "45 turned right", own: 45, by: 90, now: 180 },
  { name: "-45 turned right", own: -45, by: 90, now: 90 },
  { name: "0 turned left", own: 0, by: -90, now: 270 },
  { name: "135 turned left", own: 135, by: -90, now: 90 },
  { name: "-135 turned right", own: -135, by: 90, now: 0 },
  { name: "100 turned a full turn", own: 100, by: 360, now: 90 },
];

const TURNED = (() => {
  const doc = makeDoc(
    ROTATIONS.map(() => ({ box: /** @type {[number, number, number, number]} */ ([0, 0, 100, 200]) })),
  );
  const root = doc.findPage(0).get("Parent");
  root.put("Rotate", 90);
  ROTATIONS.forEach((r, k) => {
    const page = doc.findPage(k);
    if (r.own === null) page.delete("Rotate");
    else page.put("Rotate", r.own);
  });
  return bytesOf(doc);
})();

test("rotate turns each page from its rounded rotation and writes the result on the page", () => {
  for (const [k, r] of ROTATIONS.entries()) {
    open({ data: TURNED });
    const sizes = rotate({ pages: [k], by: r.by });
    const upright = r.now % 180 === 0;
    assert.deepEqual(sizes, [upright ? { w: 100, h: 200 } : { w: 200, h: 100 }], r.name);
    assert.equal(ownRotate(k), r.now, r.name);
    assert.equal(needDoc().findPage(k).get("Rotate").isInteger(), true, `${r.name}: an integer`);
    assert.equal(
      needDoc().findPage(k).get("Parent", "Rotate").valueOf(),
      90,
      `${r.name}: the page tree keeps its own`,
    );
    assert.deepEqual(needDoc().getJournal().steps, ["Rotate pages"], r.name);
    undo({});
    assert.equal(ownRotate(k), r.own, `${r.name}: undone`);
  }
});

test("rotating several pages is one step, and the sizes come in the order asked", () => {
  open({ data: TURNED });
  assert.deepEqual(rotate({ pages: [4, 0, 1], by: 90 }), [
    { w: 200, h: 100 },
    { w: 100, h: 200 },
    { w: 100, h: 200 },
  ]);
  assert.deepEqual([4, 0, 1].map(ownRotate), [90, 0, 180]);
  assert.deepEqual(needDoc().getJournal(), { position: 1, steps: ["Rotate pages"] });
  undo({});
  assert.deepEqual([4, 0, 1].map(ownRotate), [0, 270, null]);
});

test("a rotation that cannot be done gets a message and changes nothing", () => {
  const cases = [
    { args: { pages: [0], by: 45 }, error: "Pages turn by multiples of 90 degrees" },
    { args: { pages: [0] }, error: "Pages turn by multiples of 90 degrees" },
    { args: { pages: [0, 8], by: 90 }, error: "Invalid page index: 8" },
    { args: { by: 90 }, error: "rotate needs a list of page indexes" },
  ];
  for (const c of cases) {
    open({ data: TURNED });
    assert.throws(() => rotate(/** @type {any} */ (c.args)), { message: c.error }, JSON.stringify(c.args));
    assert.equal(ownRotate(0), 270);
    assert.equal(needDoc().canUndo(), false);
  }
});

/** Three pages numbered 10, 11 and 12 (see pageNumbers), sharing one font dictionary. */
const OTHER = pdfBytes(
  [10, 11, 12].map((k) => ({
    box: /** @type {[number, number, number, number]} */ ([0, 0, 100 + k, 300]),
    content: "BT /F1 12 Tf 10 10 Td (shared) Tj ET",
  })),
);

test("insert appends every page of the other PDF as one step, copying what they share once", () => {
  open({ data: bytesOf(makeDoc(numberedPages(2))) });
  const sizes = insert({ data: OTHER.slice(), name: "other.pdf" });
  assert.deepEqual(sizes, [
    { w: 110, h: 300 },
    { w: 111, h: 300 },
    { w: 112, h: 300 },
  ]);
  assert.deepEqual(pageNumbers(needDoc()), [0, 1, 10, 11, 12]);
  assert.deepEqual(needDoc().getJournal(), { position: 1, steps: ["Insert pages"] });
  const fonts = [2, 3, 4].map((i) => needDoc().findPage(i).get("Resources", "Font", "F1").asIndirect());
  assert.ok(fonts[0] > 0);
  assert.deepEqual(fonts, [fonts[0], fonts[0], fonts[0]], "one copy of the shared font");

  undo({});
  assert.deepEqual(pageNumbers(needDoc()), [0, 1]);
  // The freed page indexes are used again by the next insert.
  assert.deepEqual(insert({ data: OTHER.slice(), name: "other.pdf" }).length, 3);
  assert.deepEqual(pageNumbers(needDoc()), [0, 1, 10, 11, 12]);
});

test("an insert that cannot be done gets a message naming the file and adds nothing", () => {
  const locked = pdfBytes([{}], "encrypt=aes-256,user-password=pw,owner-password=pw");
  const cases = [
    {
      name: "Budget 2024.pdf",
      data: locked,
      error: "Budget 2024.pdf is password-protected; open it and save a copy without a password first",
    },
    {
      name: "photo.pdf",
      data: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]),
      error: NOT_A_PDF,
    },
    { name: "none", data: undefined, error: "insert needs the file's bytes" },
  ];
  for (const c of cases) {
    open({ data: bytesOf(makeDoc(numberedPages(2))) });
    rotate({ pages: [1], by: 90 });
    assert.throws(() => insert({ data: c.data, name: c.name }), { message: c.error }, c.name);
    assert.deepEqual(pageNumbers(needDoc()), [0, 1], c.name);
    assert.deepEqual(needDoc().getJournal(), { position: 1, steps: ["Rotate pages"] }, c.name);
    // The document is not left inside a step: the next change and its undo work.
    insert({ data: OTHER.slice(), name: "other.pdf" });
    undo({});
    undo({});
    assert.equal(ownRotate(1), 0, c.name);
  }
});

test("through the worker, insert takes moved bytes; without a document it fails", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  await assert.rejects(engine.call("rotate", { pages: [0], by: 90 }), { message: NO_DOCUMENT });
  await engine.call("open", { data: bytesOf(makeDoc(numberedPages(1))) });
  const data = OTHER.slice();
  const sizes = await engine.call("insert", { data, name: "other.pdf" }, [data.buffer]);
  assert.equal(data.byteLength, 0, "the bytes were moved to the engine");
  assert.deepEqual(
    sizes.map((s) => s.w),
    [110, 111, 112],
  );
  assert.deepEqual(await engine.call("rotate", { pages: [3], by: -90 }), [{ w: 300, h: 112 }]);
});
