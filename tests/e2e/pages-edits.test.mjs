// @ts-check
// Pages mode's changes to the document itself, with undo and redo: rotating
// (the tile takes the new shape), inserting the pages of other PDFs from the
// dialog and by dropping them between tiles (refusals included), and
// extracting pages to a new file, read back with MuPDF.

import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import {
  clickTile,
  dragTile,
  enterPages,
  gapBefore,
  inPagesMode,
  pagesState,
  tiles,
  waitForOrder,
} from "../support/e2e/pages-grid.mjs";
import { pdfBytes, readPdf, writeBytes, writeTextPdf } from "../support/pdf/index.mjs";

const LETTER = { w: 612, h: 792 };
const A4 = { w: 595, h: 842 };

/**
 * The pages' text of a PDF file, read with MuPDF.
 * @param {string} path
 */
function pdfTexts(path) {
  return readPdf(readFileSync(path)).pages.map((page) => page.text);
}

/** @param {import("../support/e2e/harness.mjs").App} app */
const pageSizes = (app) =>
  app.run(() =>
    /** @type {any} */ (window).quiltern.S.pages.map((/** @type {any} */ p) => ({ w: p.w, h: p.h })),
  );

/**
 * Waits until the tile of page `src` shows a thumbnail for a page of this size.
 * @param {import("../support/e2e/harness.mjs").App} app
 * @param {number} src
 * @param {{ w: number, h: number }} size
 */
async function waitForThumbOf(app, src, size) {
  const ratio = await app.run(() => devicePixelRatio || 1);
  const w = Math.round(150 * ratio);
  const h = Math.round((w * size.h) / size.w);
  return waitFor(
    async () => {
      const t = (await tiles(app)).find((t) => t.src === src);
      return t && t.canvas?.w === w && t.canvas.h === h && Math.abs(t.thumb.h - h / ratio) < 1 && t;
    },
    { message: `the thumbnail of page ${src + 1} at ${size.w} × ${size.h}` },
  );
}

/**
 * Where the dark pixels of a tile's thumbnail are, as fractions of its width and height.
 * @param {import("../support/e2e/harness.mjs").App} app
 * @param {number} src
 */
function inkAt(app, src) {
  return app.run((/** @type {number} */ src) => {
    const canvas = /** @type {HTMLCanvasElement} */ (
      document.querySelector(`#grid .tile[data-src="${src}"] canvas`)
    );
    const { width: w, height: h } = canvas;
    const px = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d")).getImageData(
      0,
      0,
      w,
      h,
    ).data;
    let n = 0,
      sx = 0,
      sy = 0;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        if (px[(y * w + x) * 4] < 200) {
          n++;
          sx += x;
          sy += y;
        }
      }
    }
    return n ? { x: sx / n / w, y: sy / n / h } : null;
  }, src);
}

describe("rotating and inserting pages", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "five.pdf", { pages: ["1", "2", "3", "4", "5"] });
  const extra = writeTextPdf(dir, "extra.pdf", { pages: ["E1", "E2"], size: [A4.w, A4.h] });
  const square = writeTextPdf(dir, "square.pdf", { pages: ["S"], size: [400, 400] });
  const first = writeTextPdf(dir, "first.pdf", { pages: ["F1", "F2"] });
  const second = writeTextPdf(dir, "second.pdf", { pages: ["G1"] });
  const locked = writeTextPdf(dir, "locked.pdf", { pages: ["L"], password: "pw" });
  const empty = writeBytes(dir, "empty.pdf", pdfBytes([]));
  const notes = join(dir, "notes.txt");
  writeFileSync(notes, "notes");
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("five.pdf");
    await enterPages(app);
  });
  after(() => app?.stop());

  test("rotating left turns a page a quarter counter-clockwise and its tile takes the new shape; undo and redo restore the size", async () => {
    await clickTile(app, 0);
    const top = await inkAt(app, 0);
    assert.ok(top && top.y < 0.5, `the text starts at the top, not at ${JSON.stringify(top)}`);
    await app.click("#rotLBtn");
    await waitForThumbOf(app, 0, { w: LETTER.h, h: LETTER.w });
    assert.deepEqual((await pageSizes(app))[0], { w: LETTER.h, h: LETTER.w });
    // The text line from the top left now runs up the left side, at the bottom.
    const left = await inkAt(app, 0);
    assert.ok(left && left.x < 0.5 && left.y > 0.5, `ink at ${JSON.stringify(left)}`);
    let s = await pagesState(app);
    assert.deepEqual({ undo: s.undo, sel: s.sel }, { undo: 1, sel: [0] });
    await app.waitForTitle("• five.pdf – Quiltern");

    let seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForThumbOf(app, 0, LETTER);
    assert.deepEqual((await pageSizes(app))[0], LETTER);
    await app.waitForTitle("five.pdf – Quiltern");
    await app.press(Key.CONTROL, "y");
    seen = await app.waitForToast("Redone", seen);
    await waitForThumbOf(app, 0, { w: LETTER.h, h: LETTER.w });

    // Right, on another page: the text ends up at the top right.
    await clickTile(app, 1);
    await app.click("#rotRBtn");
    await waitForThumbOf(app, 1, { w: LETTER.h, h: LETTER.w });
    const right = await inkAt(app, 1);
    assert.ok(right && right.x > 0.5 && right.y < 0.5, `ink at ${JSON.stringify(right)}`);
    s = await pagesState(app);
    assert.equal(s.undo, 2);

    // The page view, shown again, is laid out with the new sizes.
    await app.press(Key.ESCAPE);
    await app.press(Key.ESCAPE);
    await waitFor(async () => !(await inPagesMode(app)), { message: "Pages mode to end" });
    const boxes = await app.run(() =>
      [...document.querySelectorAll("#pages .page")]
        .slice(0, 3)
        .map((b) => [
          /** @type {HTMLElement} */ (b).offsetWidth,
          /** @type {HTMLElement} */ (b).offsetHeight,
        ]),
    );
    assert.deepEqual(boxes, [
      [1056, 816],
      [1056, 816],
      [816, 1056],
    ]);
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await app.press(Key.CONTROL, "z");
    await app.waitForToast("Undone", seen);
    await app.waitForTitle("five.pdf – Quiltern");
    assert.deepEqual(await pageSizes(app), [LETTER, LETTER, LETTER, LETTER, LETTER]);
    await enterPages(app);
    await waitForThumbOf(app, 0, LETTER);
  });

  test("Insert… puts a PDF's pages after the selected page and selects them; undo takes them out of the grid and the page list", async () => {
    await clickTile(app, 1);
    const asked = (await app.dialogLog()).length;
    await app.answerDialogs([extra]);
    let seen = (await app.toasts()).length;
    await app.click("#insertBtn");
    seen = await app.waitForToast("Inserted 2 pages · Ctrl+Z to undo", seen);
    const log = (await app.dialogLog()).slice(asked);
    assert.deepEqual(log, [
      { dialog: "open", multiple: true, directory: false, filters: [{ name: "PDF", extensions: ["pdf"] }] },
    ]);
    let s = await pagesState(app);
    assert.deepEqual(
      { order: s.order, sel: s.sel, anchor: s.anchor, undo: s.undo },
      { order: [0, 1, 5, 6, 2, 3, 4], sel: [5, 6], anchor: 5, undo: 1 },
    );
    assert.deepEqual((await pageSizes(app)).slice(5), [A4, A4]);
    await waitForThumbOf(app, 5, A4);
    assert.deepEqual(
      (await tiles(app)).map((t) => t.num),
      ["1", "2", "3", "4", "5", "6", "7"],
    );
    await app.waitForTitle("• five.pdf – Quiltern");

    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForOrder(app, [0, 1, 2, 3, 4]);
    assert.equal((await pageSizes(app)).length, 5);
    s = await pagesState(app);
    assert.deepEqual({ sel: s.sel, tiles: (await tiles(app)).length }, { sel: [], tiles: 5 });
    await app.press(Key.CONTROL, "y");
    seen = await app.waitForToast("Redone", seen);
    await waitForOrder(app, [0, 1, 5, 6, 2, 3, 4]);
    assert.deepEqual((await pageSizes(app)).slice(5), [A4, A4]);
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForOrder(app, [0, 1, 2, 3, 4]);

    // The freed page index goes to the next insert, with a thumbnail of its own.
    await app.answerDialogs([square]);
    await app.click("#insertBtn");
    seen = await app.waitForToast("Inserted 1 page · Ctrl+Z to undo", seen);
    await waitForOrder(app, [0, 1, 2, 3, 4, 5]);
    await waitForThumbOf(app, 5, { w: 400, h: 400 });
    await app.press(Key.CONTROL, "z");
    await app.waitForToast("Undone", seen);
    await waitForOrder(app, [0, 1, 2, 3, 4]);
    await app.waitForTitle("five.pdf – Quiltern");
  });

  test("two PDFs dropped between the second and third tiles: the marker shows the spot, all their pages land there, two history entries", async () => {
    const ratio = await app.run(() => devicePixelRatio || 1);
    const spot = await gapBefore(app, 2);
    const at = { x: spot.x * ratio, y: spot.y * ratio };
    const third = (await tiles(app))[2].box;
    await app.drag("enter", { paths: [first, second], ...at });
    await app.drag("over", { paths: [first, second], ...at });
    const marker = await waitFor(
      () =>
        app.run(() => {
          const m = /** @type {HTMLElement} */ (document.getElementById("marker"));
          if (m.hidden) return null;
          const r = m.getBoundingClientRect();
          return { x: r.left, y: r.top, h: r.height };
        }),
      { message: "the drop marker" },
    );
    assert.deepEqual(marker, { x: third.x - 8, y: third.y + 4, h: third.h - 8 });

    const seen = (await app.toasts()).length;
    await app.drag("drop", { paths: [first, second], ...at });
    await app.waitForToast("Inserted 3 pages · Ctrl+Z to undo", seen);
    assert.equal(
      await app.run(() => /** @type {HTMLElement} */ (document.getElementById("marker")).hidden),
      true,
    );
    const s = await pagesState(app);
    assert.deepEqual(
      { order: s.order, sel: s.sel, anchor: s.anchor, undo: s.undo },
      { order: [0, 1, 5, 6, 7, 2, 3, 4], sel: [5, 6, 7], anchor: 5, undo: 2 },
    );
    assert.deepEqual(await app.dialogLog().then((log) => log.filter((d) => d.dialog === "ask")), []);

    // One entry per file: the second file's page goes first.
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, [0, 1, 5, 6, 2, 3, 4]);
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, [0, 1, 2, 3, 4]);
    await app.press(Key.CONTROL, "y");
    await waitForOrder(app, [0, 1, 5, 6, 2, 3, 4]);
    await app.press(Key.CONTROL, "y");
    await waitForOrder(app, [0, 1, 5, 6, 7, 2, 3, 4]);
    // An undo pressed while one waits for the engine is ignored: one at a time.
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, [0, 1, 5, 6, 2, 3, 4]);
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, [0, 1, 2, 3, 4]);

    // Without a position, dropped pages go after the selected page.
    await clickTile(app, 0);
    await app.dropFiles([second]);
    await waitForOrder(app, [0, 5, 1, 2, 3, 4]);
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, [0, 1, 2, 3, 4]);
  });

  test("files that cannot be inserted are refused one by one, and the others still go in", async () => {
    assert.deepEqual((await pagesState(app)).sel, [], "nothing selected: the pages go at the end");
    const before = await pagesState(app);
    // Each: the files chosen, then the toasts. Refusals made without waiting
    // for anything replace each other at once, so those come one per choice.
    /** @type {[string[], (string | RegExp)[]][]} */
    const cases = [
      [[notes], ["notes.txt is not a PDF"]],
      [[join(dir, "FIVE.pdf")], ["That is the open file"]],
      // Nothing added, so no history entry: the next undo must not take back an older change.
      [[empty], ["empty.pdf has no pages: nothing was inserted"]],
      [
        [join(dir, "missing.pdf"), locked, second],
        [
          /^Could not insert missing\.pdf: No such file or directory/,
          "Could not insert locked.pdf: locked.pdf is password-protected; open it and save a copy without a password first",
          "Inserted 1 page · Ctrl+Z to undo",
        ],
      ],
    ];
    for (const [paths, expected] of cases) {
      const seen = (await app.toasts()).length;
      await app.answerDialogs(paths);
      await app.click("#insertBtn");
      const last = expected[expected.length - 1];
      if (typeof last === "string") await app.waitForToast(last, seen);
      const shown = (await app.toasts()).slice(seen);
      assert.equal(shown.length, expected.length, JSON.stringify(shown));
      expected.forEach((e, k) =>
        typeof e === "string" ? assert.equal(shown[k], e) : assert.match(shown[k], e),
      );
    }
    const s = await pagesState(app);
    assert.deepEqual(
      { order: s.order, sel: s.sel, undo: s.undo },
      { order: [...before.order, 5], sel: [5], undo: before.undo + 1 },
    );
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, before.order);
  });

  test("File › Insert Pages from PDF… while reading: cancelled it changes nothing; with files chosen it switches Pages mode on", async () => {
    await app.press(Key.ESCAPE);
    await waitFor(async () => !(await inPagesMode(app)), { message: "Pages mode to end" });
    const asked = (await app.dialogLog()).length;
    await app.click("#fileBtn");
    await app.click("#miInsert"); // nothing scripted: the dialog is cancelled
    await waitFor(async () => (await app.dialogLog()).length > asked, { message: "the open dialog" });
    assert.equal(await inPagesMode(app), false);
    assert.deepEqual((await pagesState(app)).order, [0, 1, 2, 3, 4]);

    const seen = (await app.toasts()).length;
    await app.answerDialogs([second]);
    await app.click("#fileBtn");
    await app.click("#miInsert");
    await app.waitForToast("Inserted 1 page · Ctrl+Z to undo", seen);
    assert.equal(await inPagesMode(app), true);
    const s = await pagesState(app);
    assert.deepEqual({ order: s.order, sel: s.sel }, { order: [0, 1, 2, 3, 4, 5], sel: [5] });
    await waitForThumbOf(app, 5, LETTER);
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, [0, 1, 2, 3, 4]);
    assert.deepEqual(await app.pageErrors(), []);
  });
});

describe("changing the page list while an undo waits for the engine", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "three.pdf", { pages: ["1", "2", "3"] });
  const extra = writeTextPdf(dir, "extra.pdf", { pages: ["E"] });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("three.pdf");
    await enterPages(app);
  });
  after(() => app?.stop());

  test("moving and deleting are refused until the undo of an insert is done; its redo entry stays", async () => {
    const seen = (await app.toasts()).length;
    await app.answerDialogs([extra]);
    await app.click("#insertBtn");
    await app.waitForToast("Inserted 1 page · Ctrl+Z to undo", seen);
    await waitForOrder(app, [0, 1, 2, 3]);
    // The inserted page is selected: Delete would take it out of the order.
    const during = await app.run(async () => {
      const q = /** @type {any} */ (window).quiltern;
      const undone = q.undo();
      const moved = q.commit([...q.S.order].reverse());
      /** @type {HTMLElement} */ (document.getElementById("delBtn")).click();
      const orderDuring = [...q.S.order];
      await undone;
      return { moved, orderDuring, order: q.S.order, pages: q.S.pages.length, redo: q.S.redo.length };
    });
    assert.deepEqual(during, {
      moved: false,
      orderDuring: [0, 1, 2, 3],
      order: [0, 1, 2],
      pages: 3,
      redo: 1,
    });
    await app.press(Key.CONTROL, "y");
    await waitForOrder(app, [0, 1, 2, 3]);
    assert.deepEqual(await app.pageErrors(), []);
  });
});

describe("extracting pages", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "report.pdf", {
    pages: Array.from({ length: 8 }, (_, k) => `Page ${k + 1}`),
  });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("report.pdf");
    await enterPages(app);
  });
  after(() => app?.stop());

  const PDF_FILTER = [{ name: "PDF", extensions: ["pdf"] }];

  test("the suggested name follows the selected page numbers", async () => {
    // Each: the clicks that select, then the suggested file name.
    /** @type {[[number, string[]][], string][]} */
    const cases = [
      [
        [
          [2, []],
          [4, [Key.SHIFT]],
        ],
        "report p3-5.pdf",
      ],
      [
        [
          [1, []],
          [3, [Key.CONTROL]],
        ],
        "report extract.pdf",
      ],
      [[[6, []]], "report p7.pdf"],
    ];
    for (const [clicks, name] of cases) {
      for (const [k, keys] of clicks) await clickTile(app, k, keys);
      const asked = (await app.dialogLog()).length;
      await app.click("#extractBtn"); // nothing scripted: the dialog is cancelled
      const log = await waitFor(
        async () => {
          const all = await app.dialogLog();
          return all.length > asked && all.slice(asked);
        },
        { message: "the save dialog" },
      );
      assert.deepEqual(log, [{ dialog: "save", defaultPath: join(dir, name), filters: PDF_FILTER }]);
    }
  });

  test("the pages go to the new file in display order; a name without .pdf gets it; the open document stays as it was", async () => {
    // Page 5 moved before page 3 first: display positions 3 to 5 hold pages 5, 3, 4.
    await clickTile(app, 4);
    await dragTile(app, 4, await gapBefore(app, 2));
    await waitForOrder(app, [0, 1, 4, 2, 3, 5, 6, 7]);
    await clickTile(app, 2);
    await clickTile(app, 4, [Key.SHIFT]);
    const before = await app.docState();
    const seen = (await app.toasts()).length;
    await app.answerDialogs(join(dir, "picked"));
    await app.click("#extractBtn");
    await app.waitForToast("Saved 3 pages to picked.pdf", seen);
    assert.deepEqual(pdfTexts(join(dir, "picked.pdf")), ["Page 5", "Page 3", "Page 4"]);
    assert.equal(existsSync(join(dir, "picked")), false);
    const s = await app.docState();
    assert.deepEqual(
      { path: s.path, order: s.order, undo: s.undo, bytes: s.bytes },
      { path: before.path, order: before.order, undo: before.undo, bytes: before.bytes },
    );
    await app.waitForTitle("• report.pdf – Quiltern");
    assert.deepEqual(pdfTexts(path).length, 8);
  });

  test("choosing the open file is refused, whatever its capitalisation or missing extension; a failed write says so", async () => {
    const original = readFileSync(path);
    // The open file itself exists, so the save dialog first asks whether to replace it.
    const cases = [[path, true], [join(dir, "REPORT.PDF")], [join(dir, "Report")]];
    for (const answers of cases) {
      const seen = (await app.toasts()).length;
      await app.answerDialogs(...answers);
      await app.click("#extractBtn");
      await app.waitForToast("Choose a different name: that is the open file", seen);
    }
    const seen = (await app.toasts()).length;
    await app.answerDialogs(join(dir, "no such folder", "out.pdf"));
    await app.click("#extractBtn");
    await waitFor(
      async () => (await app.toasts()).slice(seen).find((t) => t.startsWith("Could not extract: ")),
      {
        message: "the failed write's toast",
      },
    );
    assert.deepEqual(readFileSync(path), original);
    assert.equal(existsSync(join(dir, "REPORT.PDF")), false);
    assert.equal(existsSync(join(dir, "Report.pdf")), false);
    assert.deepEqual(await app.pageErrors(), []);
  });
});
