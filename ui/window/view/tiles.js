// @ts-check
// Large pages in tiles. At a high zoom one page's pixels run to hundreds of
// megabytes (a Letter page at 800 % on a 2× screen: 880 MB), so a page larger
// than TILED_ABOVE device pixels is drawn as tiles of TILE × TILE device pixels,
// only those near the visible part of the view, and tiles far from it are let
// go. The tiles sit in one element (`.tiles`) that stands where a page's canvas
// would, so the layers over the page don't know the difference.

import { $, dpr, el } from "../dom.js";
import { pageBox, releaseCanvases } from "./boxes.js";
import { docCall, isStale } from "../document/session.js";
import { S } from "../document/state.js";
import { giveBack, pixelsCanvas } from "./pixels.js";
import { notFlinging } from "./motion.js";

/** Tile side in device pixels. */
export const TILE = 1024;
/** Pages with more device pixels than this are drawn in tiles. */
export const TILED_ABOVE = 4096 * 4096;
/** Tiles this many CSS px beyond the view are drawn… */
const NEAR = 300;
/** …and kept until they are this far. */
const KEEP = 1200;

/** @typedef {import("../../protocol.js").PixelRect} PixelRect */

/**
 * @param {number} w page width in device pixels
 * @param {number} h page height in device pixels
 */
export function isTiled(w, h) {
  return w * h > TILED_ABOVE;
}

/**
 * The element holding a page box's tiles, if it has one.
 * @param {HTMLElement} box
 * @returns {HTMLElement | null}
 */
export function tilesOf(box) {
  return box.querySelector(":scope > .tiles");
}

/**
 * An empty tile holder for a `w` × `h` page image.
 * @param {number} w
 * @param {number} h
 */
export function newTiles(w, h) {
  const ratio = dpr();
  const holder = el("div", "tiles");
  holder.style.width = `${w / ratio}px`;
  holder.style.height = `${h / ratio}px`;
  return holder;
}

/**
 * The tiles of a `w` × `h` page image in box `box` within `margin` CSS px of
 * the visible part of the view, the ones nearest the view's centre first.
 * @param {HTMLElement} box
 * @param {number} w
 * @param {number} h
 * @param {number} [margin]
 * @returns {PixelRect[]}
 */
export function tilesNear(box, w, h, margin = NEAR) {
  const ratio = dpr();
  const view = $("view").getBoundingClientRect();
  const page = box.getBoundingClientRect();
  const x0 = Math.max(0, Math.floor((view.left - margin - page.left) * ratio));
  const y0 = Math.max(0, Math.floor((view.top - margin - page.top) * ratio));
  const x1 = Math.min(w, Math.ceil((view.right + margin - page.left) * ratio));
  const y1 = Math.min(h, Math.ceil((view.bottom + margin - page.top) * ratio));
  const cx = ((view.left + view.right) / 2 - page.left) * ratio;
  const cy = ((view.top + view.bottom) / 2 - page.top) * ratio;
  /** @type {PixelRect[]} */
  const tiles = [];
  for (let y = Math.floor(y0 / TILE) * TILE; y < y1; y += TILE) {
    for (let x = Math.floor(x0 / TILE) * TILE; x < x1; x += TILE) {
      tiles.push({ x, y, w: Math.min(TILE, w - x), h: Math.min(TILE, h - y) });
    }
  }
  const distance = (/** @type {PixelRect} */ t) => Math.hypot(t.x + t.w / 2 - cx, t.y + t.h / 2 - cy);
  return tiles.sort((a, b) => distance(a) - distance(b));
}

/** @param {PixelRect} t */
const keyOf = (t) => `${t.x},${t.y}`;

/**
 * The tiles near the view that `holder` lacks.
 * @param {HTMLElement} box
 * @param {HTMLElement} holder
 * @param {number} w
 * @param {number} h
 */
export function missingTiles(box, holder, w, h) {
  const have = new Set([...holder.children].map((c) => /** @type {HTMLElement} */ (c).dataset.tile));
  return tilesNear(box, w, h).filter((t) => !have.has(keyOf(t)));
}

/**
 * Puts a drawn tile's canvas into its holder, at its place in the page image.
 * @param {HTMLElement} holder
 * @param {HTMLCanvasElement} canvas the tile's pixels, one canvas pixel per device pixel
 * @param {PixelRect} tile
 */
export function placeTile(holder, canvas, tile) {
  const ratio = dpr();
  canvas.dataset.tile = keyOf(tile);
  canvas.style.left = `${tile.x / ratio}px`;
  canvas.style.top = `${tile.y / ratio}px`;
  canvas.style.width = `${tile.w / ratio}px`;
  canvas.style.height = `${tile.h / ratio}px`;
  holder.append(canvas);
}

/**
 * Draws the tiles of page k near the view into `holder`, nearest first, one
 * request at a time. Stops when the layout or the shown pages change.
 * @param {number} k display position
 * @param {HTMLElement} box
 * @param {HTMLElement} holder
 * @param {{ w: number, h: number }} size the page image in device pixels
 * @returns {Promise<boolean>} every tile near the view was drawn
 */
export async function drawTiles(k, box, holder, { w, h }) {
  const gen = S.gen;
  const src = S.order[k];
  for (const tile of missingTiles(box, holder, w, h)) {
    await notFlinging();
    if (gen !== S.gen || !S.shown.has(k) || pageBox(k) !== box) return false;
    let image;
    try {
      image = await docCall("render", { i: src, w, h, clip: tile });
    } catch (e) {
      if (!isStale(e)) console.error(`rendering page ${src + 1}:`, e);
      return false;
    }
    if (gen !== S.gen || !S.shown.has(k) || pageBox(k) !== box) {
      giveBack(image);
      return false;
    }
    placeTile(holder, pixelsCanvas(image), tile);
  }
  return true;
}

/**
 * Lets go of the tiles of `holder` that are far from the view.
 * @param {HTMLElement} box
 * @param {HTMLElement} holder
 * @param {number} w
 * @param {number} h
 */
export function dropFarTiles(box, holder, w, h) {
  const keep = new Set(tilesNear(box, w, h, KEEP).map(keyOf));
  for (const c of [...holder.children]) {
    if (keep.has(/** @type {HTMLElement} */ (c).dataset.tile ?? "")) continue;
    releaseCanvases(c);
    c.remove();
  }
}
