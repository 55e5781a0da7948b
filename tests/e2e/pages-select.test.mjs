// @ts-check
// Pages mode's grid and selection, on one window whose tests run in order:
// entering and leaving the mode, thumbnails, clicks with Ctrl and Shift,
// Ctrl+A, Escape's order, and the double-click that opens a page.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import {
  clickAt,
  clickTile,
  enterPages,
  inPagesMode,
  pagesState,
  tileMiddle,
  tiles,
} from "../support/e2e/pages-grid.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

const ALL_TOOLS = ["insertBtn", "rotLBtn", "rotRBtn", "delBtn", "extractBtn"];

describe("the page grid", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "five.pdf", { pages: ["1", "2", "3", "4", "5"] });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("five.pdf");
  });
  after(() => app?.stop());

  const shown = (/** @type {string} */ id) =>
    app.run(
      (/** @type {string} */ id) =>
        getComputedStyle(/** @type {Element} */ (document.getElementById(id))).display !== "none",
      id,
    );

  test("the grid takes the page view's place: a numbered tile per page with a thumbnail of whole device pixels", async () => {
    await enterPages(app);
    assert.deepEqual(
      {
        view: await shown("view"),
        nav: await shown("nav"),
        grid: await shown("grid"),
        tools: await shown("pagesTools"),
      },
      { view: false, nav: false, grid: true, tools: true },
    );
    assert.equal(
      await app.run(() => document.getElementById("pagesBtn")?.classList.contains("active")),
      true,
    );
    const ratio = await app.run(() => devicePixelRatio || 1);
    const all = await tiles(app);
    assert.deepEqual(
      all.map((t) => [t.src, t.num]),
      [
        [0, "1"],
        [1, "2"],
        [2, "3"],
        [3, "4"],
        [4, "5"],
      ],
    );
    const w = Math.round(150 * ratio);
    const h = Math.round((w * 792) / 612);
    for (const t of all) {
      assert.deepEqual(t.canvas, { w, h });
      assert.equal(t.thumb.w, 150);
      assert.ok(Math.abs(t.thumb.h - h / ratio) < 1, `thumbnail box ${t.thumb.h} px high`);
    }
    assert.deepEqual(await pagesState(app), {
      order: [0, 1, 2, 3, 4],
      sel: [],
      anchor: null,
      undo: 0,
      redo: 0,
      selinfo: "Drag pages to move them",
      tools: ["insertBtn"],
    });
  });

  test("clicks select: plain, Shift for a range from the anchor, Ctrl to toggle, Ctrl+Shift to add a range", async () => {
    // Each step: the tile clicked, the keys held, then the selection (page
    // indexes in display order) and the anchor. No tile is clicked twice in a
    // row, which would be a double-click.
    /** @type {[number, string[], number[], number][]} */
    const steps = [
      [1, [], [1], 1],
      [3, [Key.SHIFT], [1, 2, 3], 1],
      [0, [Key.SHIFT], [0, 1], 1],
      [4, [Key.CONTROL], [0, 1, 4], 4],
      [2, [Key.CONTROL, Key.SHIFT], [0, 1, 2, 3, 4], 4],
      [1, [Key.CONTROL], [0, 2, 3, 4], 1],
      // A plain click on a page of the selection leaves it alone selected.
      [3, [], [3], 3],
    ];
    for (const [k, keys, sel, anchor] of steps) {
      await clickTile(app, k, keys);
      const s = await pagesState(app);
      assert.deepEqual(
        { sel: s.sel, anchor: s.anchor },
        { sel, anchor },
        `click on tile ${k + 1} with ${keys.length} keys`,
      );
      assert.deepEqual(
        (await tiles(app)).filter((t) => t.sel).map((t) => t.src),
        sel,
      );
      assert.equal(s.selinfo, `${sel.length} of 5 selected`);
      assert.deepEqual(s.tools, ALL_TOOLS);
    }
  });

  test("a click beside the tiles clears the selection, unless Ctrl or Shift is held", async () => {
    const last = (await tiles(app))[4].box;
    const beside = { x: Math.round(last.x + last.w + 60), y: Math.round(last.y + last.h / 2) };
    await clickAt(app, beside, [Key.CONTROL]);
    await clickAt(app, beside, [Key.SHIFT]);
    assert.deepEqual((await pagesState(app)).sel, [3]);
    await clickAt(app, beside);
    const s = await pagesState(app);
    assert.deepEqual(s.sel, []);
    assert.equal(s.selinfo, "Drag pages to move them");
    assert.deepEqual(s.tools, ["insertBtn"]);
  });

  test("Ctrl+A selects every page; with the File menu open, Escape closes the menu, then clears the selection, then leaves the mode", async () => {
    await app.press(Key.CONTROL, "a");
    assert.deepEqual((await pagesState(app)).sel, [0, 1, 2, 3, 4]);
    assert.equal((await pagesState(app)).selinfo, "5 of 5 selected");
    await app.click("#fileBtn");
    const menuShown = () =>
      app.run(() => !(/** @type {HTMLElement} */ (document.getElementById("fileMenu")).hidden));
    assert.equal(await menuShown(), true);

    await app.press(Key.ESCAPE);
    assert.equal(await menuShown(), false);
    assert.deepEqual((await pagesState(app)).sel, [0, 1, 2, 3, 4]);
    await app.press(Key.ESCAPE);
    assert.deepEqual((await pagesState(app)).sel, []);
    assert.equal(await inPagesMode(app), true);
    await app.press(Key.ESCAPE);
    await waitFor(async () => !(await inPagesMode(app)), { message: "Pages mode to end" });
    assert.equal(await shown("view"), true);
    assert.equal(await shown("nav"), true);
  });

  test("Shift+click after the anchor page was deleted acts like a plain click", async () => {
    await enterPages(app);
    await clickTile(app, 2);
    await app.press(Key.DELETE);
    await waitFor(async () => (await pagesState(app)).order.length === 4, { message: "the page to go" });
    assert.equal((await pagesState(app)).anchor, 2);
    await clickTile(app, 3, [Key.SHIFT]);
    const s = await pagesState(app);
    assert.deepEqual({ sel: s.sel, anchor: s.anchor }, { sel: [4], anchor: 4 });
    await app.press(Key.CONTROL, "z");
    await waitFor(async () => (await pagesState(app)).order.length === 5, {
      message: "the page to come back",
    });
  });

  test("the selection survives leaving and entering; a double-click selects its page alone and opens the page view there", async () => {
    await clickTile(app, 0);
    await clickTile(app, 2, [Key.CONTROL]);
    await app.press(Key.ESCAPE); // clears; the next Escape would leave
    await clickTile(app, 1);
    await app.click("#pagesBtn");
    await waitFor(async () => !(await inPagesMode(app)), { message: "Pages mode to end" });
    // One page selected: the page view opens at it.
    assert.equal((await app.view()).pnum, "2");
    await enterPages(app);
    assert.deepEqual((await pagesState(app)).sel, [1]);
    assert.deepEqual(
      (await tiles(app)).filter((t) => t.sel).map((t) => t.src),
      [1],
    );

    await clickTile(app, 2, [Key.CONTROL]);
    const at = await tileMiddle(app, 3);
    await app.driver.actions({ async: true }).move({ x: at.x, y: at.y }).doubleClick().perform();
    await waitFor(async () => !(await inPagesMode(app)), { message: "the double-click to leave Pages mode" });
    assert.deepEqual((await pagesState(app)).sel, [3]);
    await waitFor(async () => (await app.view()).pnum === "4", { message: "the page view at page 4" });
    const top = await app.run(() => {
      const view = /** @type {HTMLElement} */ (document.getElementById("view"));
      const box = /** @type {HTMLElement} */ (document.querySelector('#pages .page[data-i="3"]'));
      return box.getBoundingClientRect().top - view.getBoundingClientRect().top;
    });
    assert.equal(Math.round(top), 12);
    assert.deepEqual(await app.pageErrors(), []);
  });
});

describe("the page grid at two device pixels per CSS pixel", () => {
  const dir = tempDir();
  // 150 px wide thumbnails of this page are 233.1 CSS px high: whole device pixels make it 233.
  const path = writeTextPdf(dir, "odd.pdf", { pages: ["1", "2"], size: [500, 777] });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path, env: { GDK_SCALE: "2" } });
    await app.waitForDocument("odd.pdf");
  });
  after(() => app?.stop());

  test("thumbnails are rendered at the density, into boxes of whole device pixels", async () => {
    assert.equal(await app.run(() => devicePixelRatio), 2);
    await enterPages(app);
    for (const t of await tiles(app)) {
      assert.deepEqual(t.canvas, { w: 300, h: 466 });
      assert.deepEqual(t.thumb, { w: 150, h: 233 });
    }
  });
});
