// @ts-check
// Looking at and working the page grid of Pages mode with real pointer
// actions, for the pages-*.test.mjs files.

import { Key, waitFor } from "./harness.mjs";

/** @typedef {import("./harness.mjs").App} App */
/** @typedef {{ x: number, y: number, w: number, h: number }} Box */

/**
 * What the grid shows, tile by tile in display order.
 * @param {App} app
 * @returns {Promise<{ src: number, num: string, sel: boolean, box: Box,
 *   thumb: { w: number, h: number }, canvas: { w: number, h: number } | null }[]>}
 */
export function tiles(app) {
  return app.run(() =>
    [...document.querySelectorAll("#grid .tile")].map((tile) => {
      const r = tile.getBoundingClientRect();
      const thumb = /** @type {HTMLElement} */ (tile.querySelector(".thumb"));
      const canvas = thumb.querySelector("canvas");
      return {
        src: Number(/** @type {HTMLElement} */ (tile).dataset.src),
        num: tile.querySelector(".num")?.textContent ?? "",
        sel: tile.classList.contains("sel"),
        box: { x: r.left, y: r.top, w: r.width, h: r.height },
        thumb: { w: thumb.offsetWidth, h: thumb.offsetHeight },
        canvas: canvas ? { w: canvas.width, h: canvas.height } : null,
      };
    }),
  );
}

/**
 * The state of Pages mode: page order, selection (page indexes in display
 * order), anchor, history lengths, the count text and the tools that are enabled.
 * @param {App} app
 */
export function pagesState(app) {
  return app.run(() => {
    const S = /** @type {any} */ (window).quiltern.S;
    const $ = (/** @type {string} */ id) => /** @type {any} */ (document.getElementById(id));
    return {
      order: /** @type {number[]} */ ([...S.order]),
      sel: /** @type {number[]} */ (S.order.filter((/** @type {number} */ src) => S.sel.has(src))),
      anchor: /** @type {number | null} */ (S.anchor),
      undo: /** @type {number} */ (S.undo.length),
      redo: /** @type {number} */ (S.redo.length),
      selinfo: /** @type {string} */ ($("selinfo").textContent),
      tools: ["insertBtn", "rotLBtn", "rotRBtn", "delBtn", "extractBtn"].filter((id) => !$(id).disabled),
    };
  });
}

/** @param {App} app */
export const inPagesMode = (app) => app.run(() => document.body.classList.contains("pagesMode"));

/**
 * Switches Pages mode on with its button, and waits until every tile in view has its thumbnail.
 * @param {App} app
 */
export async function enterPages(app) {
  if (!(await inPagesMode(app))) await app.click("#pagesBtn");
  await waitFor(() => inPagesMode(app), { message: "Pages mode" });
  await waitForThumbs(app);
}

/**
 * Waits until the tiles within the grid's visible area have their thumbnails.
 * @param {App} app
 */
export function waitForThumbs(app) {
  return waitFor(
    () =>
      app.run(() => {
        const grid = /** @type {HTMLElement} */ (document.getElementById("grid"));
        const g = grid.getBoundingClientRect();
        const visible = [...grid.querySelectorAll(".tile")].filter((t) => {
          const r = t.getBoundingClientRect();
          return r.bottom > g.top && r.top < g.bottom;
        });
        return visible.length > 0 && visible.every((t) => t.querySelector(".thumb canvas"));
      }),
    { message: "thumbnails of the tiles in view" },
  );
}

/**
 * The middle of the tile at display position k, in window coordinates.
 * @param {App} app
 * @param {number} k
 */
export async function tileMiddle(app, k) {
  const all = await tiles(app);
  const { box } = all[k];
  return { x: Math.round(box.x + box.w / 2), y: Math.round(box.y + box.h / 2) };
}

/**
 * Holds modifier keys around a sequence of pointer actions.
 * @param {App} app
 * @param {string[]} modifiers
 * @param {(a: import("selenium-webdriver").Actions) => import("selenium-webdriver").Actions} pointer
 */
async function withKeys(app, modifiers, pointer) {
  // The driver gives pointer events the modifiers only of keys pressed in an
  // earlier batch of actions, so the keys go down and up in batches of their own.
  if (modifiers.length) {
    let down = app.driver.actions({ async: true });
    for (const k of modifiers) down = down.keyDown(k);
    await down.perform();
  }
  try {
    await pointer(app.driver.actions({ async: true })).perform();
  } finally {
    if (modifiers.length) {
      let up = app.driver.actions({ async: true });
      for (const k of [...modifiers].reverse()) up = up.keyUp(k);
      await up.perform();
    }
  }
}

/**
 * A click (press and release without moving) at a window point, with modifier keys held.
 * @param {App} app
 * @param {{ x: number, y: number }} at
 * @param {string[]} [modifiers] e.g. [Key.CONTROL, Key.SHIFT]
 */
export function clickAt(app, at, modifiers = []) {
  return withKeys(app, modifiers, (a) => a.move({ x: at.x, y: at.y }).press().release());
}

/**
 * Clicks the tile at display position k.
 * @param {App} app
 * @param {number} k
 * @param {string[]} [modifiers]
 */
export async function clickTile(app, k, modifiers = []) {
  await clickAt(app, await tileMiddle(app, k), modifiers);
}

/**
 * Presses on the tile at display position k and moves the pointer past the
 * drag threshold and on to `to`, keeping the button down.
 * @param {App} app
 * @param {number} k
 * @param {{ x: number, y: number }} to
 * @param {string[]} [modifiers] held during the press
 */
export async function pressAndMove(app, k, to, modifiers = []) {
  const from = await tileMiddle(app, k);
  await withKeys(app, modifiers, (a) =>
    a
      .move({ x: from.x, y: from.y })
      .press()
      .move({ x: from.x + 8, y: from.y + 8, duration: 50 })
      .move({ x: to.x, y: to.y, duration: 150 }),
  );
}

/** @param {App} app */
export async function release(app) {
  await app.driver.actions({ async: true }).release().perform();
}

/**
 * Drags the selection from the tile at display position k to a window point, and releases there.
 * @param {App} app
 * @param {number} k
 * @param {{ x: number, y: number }} to
 */
export async function dragTile(app, k, to) {
  await pressAndMove(app, k, to);
  await release(app);
}

/**
 * A point in the gap just before the tile at display position k (its left
 * half would do too, but the gap is the drop spot as users see it).
 * @param {App} app
 * @param {number} k
 */
export async function gapBefore(app, k) {
  const { box } = (await tiles(app))[k];
  return { x: Math.round(box.x - 7), y: Math.round(box.y + box.h / 2) };
}

/**
 * Waits until the page order is `expected`.
 * @param {App} app
 * @param {number[]} expected
 */
export function waitForOrder(app, expected) {
  return waitFor(async () => JSON.stringify((await pagesState(app)).order) === JSON.stringify(expected), {
    message: `order ${JSON.stringify(expected)}`,
  });
}

export { Key };
