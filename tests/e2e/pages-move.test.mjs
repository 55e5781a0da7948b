// @ts-check
// Moving and deleting pages in the grid with real pointer actions and keys:
// the drag with its badge and drop marker, tiles reused, clicks that start no
// move, undo and redo; and, on a long document, the grid centred on the
// current page, thumbnails only near the visible area, and auto-scrolling.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import {
  clickTile,
  dragTile,
  enterPages,
  gapBefore,
  pagesState,
  pressAndMove,
  release,
  tileMiddle,
  tiles,
  waitForOrder,
  waitForThumbs,
} from "../support/e2e/pages-grid.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

describe("moving and deleting pages", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "five.pdf", { pages: ["1", "2", "3", "4", "5"] });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("five.pdf");
    await enterPages(app);
  });
  after(() => app?.stop());

  /** Right of the last tile, at its height: the end. */
  const pastTheEnd = async () => {
    const last = (await tiles(app)).at(-1)?.box;
    assert.ok(last);
    return { x: Math.round(last.x + last.w + 30), y: Math.round(last.y + last.h / 2) };
  };
  const drag = () =>
    app.run(() => ({
      moving: document.body.classList.contains("movingTiles"),
      badge: /** @type {HTMLElement} */ (document.getElementById("dragBadge")).hidden
        ? null
        : document.getElementById("dragBadge")?.textContent,
      marker: (() => {
        const m = /** @type {HTMLElement} */ (document.getElementById("marker"));
        if (m.hidden) return null;
        const r = m.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
      })(),
    }));

  test("pages 1 and 3 of five dragged to the end: badge and marker while dragging, then one history entry", async () => {
    await clickTile(app, 1);
    await clickTile(app, 3, [Key.CONTROL]);
    // Tiles are kept across arrangements: mark the thumbnails to see them again after the move.
    await app.run(() =>
      document
        .querySelectorAll("#grid .thumb canvas")
        .forEach((c, k) => c.setAttribute("data-mark", String(k))),
    );
    const to = await pastTheEnd();
    await pressAndMove(app, 3, to);
    const during = await drag();
    const last = (await tiles(app))[4].box;
    assert.equal(during.moving, true);
    assert.equal(during.badge, "2 pages");
    assert.deepEqual(during.marker, { x: last.x + last.w + 6, y: last.y + 4, w: 3, h: last.h - 8 });
    await release(app);
    await waitForOrder(app, [0, 2, 4, 1, 3]);
    assert.deepEqual(await drag(), { moving: false, badge: null, marker: null });
    const after = await tiles(app);
    assert.deepEqual(
      after.map((t) => t.num),
      ["1", "2", "3", "4", "5"],
    );
    assert.deepEqual(
      await app.run(() =>
        [...document.querySelectorAll("#grid .thumb canvas")].map((c) => c.getAttribute("data-mark")),
      ),
      ["0", "2", "4", "1", "3"],
    );
    const s = await pagesState(app);
    assert.deepEqual({ sel: s.sel, undo: s.undo, redo: s.redo }, { sel: [1, 3], undo: 1, redo: 0 });
    await app.waitForTitle("• five.pdf – Quiltern");
  });

  test("Ctrl+Z and Ctrl+Y undo and redo the move", async () => {
    let seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForOrder(app, [0, 1, 2, 3, 4]);
    await app.waitForTitle("five.pdf – Quiltern");
    assert.deepEqual(
      (await tiles(app)).map((t) => t.src),
      [0, 1, 2, 3, 4],
    );
    await app.press(Key.CONTROL, "y");
    await app.waitForToast("Redone", seen);
    await waitForOrder(app, [0, 2, 4, 1, 3]);
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, [0, 1, 2, 3, 4]);
  });

  test("a press on a page of the selection: released in place it selects that page alone, dragged it moves them all", async () => {
    await clickTile(app, 0);
    await clickTile(app, 2, [Key.SHIFT]);
    await pressAndMove(app, 1, await gapBefore(app, 4));
    assert.equal((await drag()).badge, "3 pages");
    await release(app);
    await waitForOrder(app, [3, 0, 1, 2, 4]);
    await app.press(Key.CONTROL, "z");
    await waitForOrder(app, [0, 1, 2, 3, 4]);

    await clickTile(app, 2);
    const s = await pagesState(app);
    assert.deepEqual({ sel: s.sel, undo: s.undo }, { sel: [2], undo: 0 });
  });

  test("dragging a page to where it stands adds no history entry and leaves the title", async () => {
    const undo = (await pagesState(app)).undo;
    // Just before its own tile, and just after it: both leave the order as it is.
    await dragTile(app, 1, await gapBefore(app, 1));
    await dragTile(app, 1, await gapBefore(app, 2));
    assert.deepEqual((await pagesState(app)).order, [0, 1, 2, 3, 4]);
    assert.equal((await pagesState(app)).undo, undo);
    await app.waitForTitle("five.pdf – Quiltern");
  });

  test("Ctrl+press on a selected page deselects it and starts no drag", async () => {
    await clickTile(app, 3, [Key.CONTROL]);
    assert.deepEqual((await pagesState(app)).sel, [1, 3]);
    await pressAndMove(app, 3, await pastTheEnd(), [Key.CONTROL]);
    assert.deepEqual(await drag(), { moving: false, badge: null, marker: null });
    await release(app);
    const s = await pagesState(app);
    assert.deepEqual(
      { order: s.order, sel: s.sel, undo: s.undo },
      { order: [0, 1, 2, 3, 4], sel: [1], undo: 0 },
    );
  });

  test("Delete and the Delete button remove the selected pages with a toast; every page selected is refused", async () => {
    let seen = (await app.toasts()).length;
    await clickTile(app, 3, [Key.CONTROL]);
    await app.press(Key.DELETE);
    seen = await app.waitForToast("Deleted 2 pages · Ctrl+Z to undo", seen);
    let s = await pagesState(app);
    assert.deepEqual(
      { order: s.order, sel: s.sel, info: s.selinfo },
      { order: [0, 2, 4], sel: [], info: "Drag pages to move them" },
    );
    assert.deepEqual(
      (await tiles(app)).map((t) => [t.src, t.num]),
      [
        [0, "1"],
        [2, "2"],
        [4, "3"],
      ],
    );
    assert.equal((await app.view()).pcount, "/ 3");

    await clickTile(app, 2);
    await app.click("#delBtn");
    seen = await app.waitForToast("Deleted 1 page · Ctrl+Z to undo", seen);
    await waitForOrder(app, [0, 2]);

    await app.press(Key.CONTROL, "a");
    await app.press(Key.DELETE);
    seen = await app.waitForToast("A PDF needs at least one page", seen);
    s = await pagesState(app);
    assert.deepEqual({ order: s.order, sel: s.sel, undo: s.undo }, { order: [0, 2], sel: [0, 2], undo: 2 });

    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForOrder(app, [0, 2, 4]);
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForOrder(app, [0, 1, 2, 3, 4]);
    await app.waitForTitle("five.pdf – Quiltern");
    await app.press(Key.CONTROL, "y");
    await app.waitForToast("Redone", seen);
    await waitForOrder(app, [0, 2, 4]);
    assert.deepEqual(await app.pageErrors(), []);
  });
});

describe("a long document in the grid", () => {
  const dir = tempDir();
  const COUNT = 60;
  const path = writeTextPdf(dir, "long.pdf", {
    pages: Array.from({ length: COUNT }, (_, k) => `Page ${k + 1}`),
  });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("long.pdf");
  });
  after(() => app?.stop());

  const gridBox = () =>
    app.run(() => {
      const grid = /** @type {HTMLElement} */ (document.getElementById("grid"));
      const r = grid.getBoundingClientRect();
      return {
        top: r.top,
        bottom: r.top + grid.clientHeight,
        scrollTop: grid.scrollTop,
        left: r.left,
        width: grid.clientWidth,
      };
    });

  test("entering centres the current page's tile; only tiles within 500 px of the visible area get thumbnails", async () => {
    // Page 30 current in the page view.
    await app.run(() => {
      const view = /** @type {HTMLElement} */ (document.getElementById("view"));
      const box = /** @type {HTMLElement} */ (document.querySelector('#pages .page[data-i="29"]'));
      view.scrollTop += box.getBoundingClientRect().top - view.getBoundingClientRect().top - 12;
    });
    await waitFor(async () => (await app.view()).pnum === "30", { message: "page 30 current" });
    await enterPages(app);
    const g = await gridBox();
    const tile = (await tiles(app))[29].box;
    assert.ok(
      Math.abs(tile.y + tile.h / 2 - (g.top + g.bottom) / 2) <= 1,
      "tile 30 in the middle of the grid",
    );

    // Once the tiles in the band have their thumbnails, the ones beyond have none.
    const band = (/** @type {{ y: number, h: number }} */ b) =>
      b.y + b.h > g.top - 500 && b.y < g.bottom + 500;
    await waitFor(async () => (await tiles(app)).filter((t) => band(t.box)).every((t) => t.canvas), {
      message: "thumbnails in the band",
    });
    const all = await tiles(app);
    assert.ok(
      all.some((t) => !band(t.box)),
      "the document reaches beyond the band",
    );
    assert.deepEqual(
      all.filter((t) => !band(t.box) && t.canvas).map((t) => t.num),
      [],
    );
  });

  test("holding the dragged pages near the bottom edge scrolls down, faster the deeper; near the top edge up", async () => {
    await app.run(() => {
      /** @type {HTMLElement} */ (document.getElementById("grid")).scrollTop = 0;
    });
    await clickTile(app, 0);
    const g = await gridBox();
    const x = Math.round(g.left + g.width / 2);
    /** Scroll steps of the grid over a few frames while the pointer is held at y. */
    const steps = async (/** @type {number} */ y) => {
      await app.driver.actions({ async: true }).move({ x, y, duration: 50 }).perform();
      return app.run(async () => {
        const grid = /** @type {HTMLElement} */ (document.getElementById("grid"));
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        await frame();
        const seen = [];
        let last = grid.scrollTop;
        for (let k = 0; k < 6; k++) {
          await frame();
          seen.push(grid.scrollTop - last);
          last = grid.scrollTop;
        }
        return seen;
      });
    };
    await pressAndMove(app, 0, { x, y: Math.round((g.top + g.bottom) / 2) });
    assert.deepEqual(await steps(Math.round((g.top + g.bottom) / 2)), [0, 0, 0, 0, 0, 0]);
    // 60 px zones: 15 px and 45 px into the bottom one.
    const shallow = await steps(Math.round(g.bottom - 45));
    const deep = await steps(Math.round(g.bottom - 15));
    const median = (/** @type {number[]} */ a) => [...a].sort((p, q) => p - q)[a.length >> 1];
    assert.ok(median(shallow) > 0, `scrolls down: ${shallow}`);
    assert.ok(median(deep) > median(shallow), `faster deeper: ${shallow} then ${deep}`);
    assert.ok((await gridBox()).scrollTop > 0);
    const up = await steps(Math.round(g.top + 10));
    assert.ok(median(up) < 0, `scrolls up: ${up}`);

    // The drop spot follows the scrolled tiles: released, the page lands
    // where the marker stood, before the tile beside it.
    await app.driver
      .actions({ async: true })
      .move({ x, y: Math.round((g.top + g.bottom) / 2), duration: 50 })
      .perform();
    const marker = await app.run(() => {
      const r = /** @type {HTMLElement} */ (document.getElementById("marker")).getBoundingClientRect();
      return { x: r.left, y: r.top };
    });
    const next = (await tiles(app)).find(
      (t) => Math.abs(t.box.x - 8 - marker.x) < 1 && Math.abs(t.box.y + 4 - marker.y) < 1,
    );
    assert.ok(next, "a tile just right of the marker");
    await release(app);
    const order = (await pagesState(app)).order;
    assert.equal(order.indexOf(0) + 1, order.indexOf(next.src));
  });

  test("inserted pages at the end of a grid scrolled to the top are scrolled into view", async () => {
    await app.press(Key.ESCAPE);
    await app.run(() => {
      /** @type {HTMLElement} */ (document.getElementById("grid")).scrollTop = 0;
    });
    const seen = (await app.toasts()).length;
    await app.answerDialogs([writeTextPdf(dir, "more.pdf", { pages: ["More"] })]);
    await app.click("#insertBtn");
    await app.waitForToast("Inserted 1 page · Ctrl+Z to undo", seen);
    const g = await gridBox();
    const added = (await tiles(app)).find((t) => t.src === COUNT);
    assert.ok(added && added.box.y >= g.top && added.box.y + added.box.h <= g.bottom, "the new tile in view");
    assert.deepEqual(await app.pageErrors(), []);
  });
});
