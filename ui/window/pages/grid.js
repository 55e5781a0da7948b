// @ts-check
// The page grid of Pages mode: one tile per page with its thumbnail, kept by
// page index and reused from one arrangement to the next, so that moving pages
// renders nothing. Thumbnails are rendered one at a time, only for tiles near
// the grid's visible area.

import { $, dpr, el } from "../dom.js";
import { docCall, isStale } from "../document/session.js";
import { S, pagesMode } from "../document/state.js";
import { giveBack, pixelsCanvas } from "../view/pixels.js";
import { showCursor } from "./keyboard.js";

/** Width of a thumbnail in CSS pixels. */
export const THUMB = 150;
/** Tiles this far above or below the grid's visible area get their thumbnails. */
const BAND = 500;

/**
 * A page's tile: the element, its thumbnail box and number label, and whether
 * its thumbnail was asked for (never again while the tile lives).
 * @typedef {{ src: number, el: HTMLElement, thumb: HTMLElement, num: HTMLElement, queued: boolean }} Tile
 */

export const G = {
  /** @type {Map<number, Tile>} page index to its tile */
  tiles: new Map(),
  /** @type {number[]} page indexes waiting for their thumbnail, oldest first */
  queue: [],
  /** the thumbnail pump is running */
  busy: false,
  /** raised by resetGrid: thumbnails asked for before it are thrown away */
  gen: 0,
  /** @type {IntersectionObserver | null} */
  band: null,
  /** @type {number | null} page index of the tile with the keyboard's focus ring */
  cursor: null,
  /** its display position when it was set, for when that page is gone */
  cursorPos: 0,
};

export function wireGrid() {
  // The observer measures from the grid's content box; its padding is part
  // of what the user sees.
  const grid = $("grid");
  const style = getComputedStyle(grid);
  const above = BAND + (parseFloat(style.paddingTop) || 0);
  const below = BAND + (parseFloat(style.paddingBottom) || 0);
  G.band = new IntersectionObserver(onBand, { root: grid, rootMargin: `${above}px 0px ${below}px 0px` });
}

/** @param {IntersectionObserverEntry[]} entries */
function onBand(entries) {
  for (const entry of entries) {
    if (entry.isIntersecting) wantThumb(Number(/** @type {HTMLElement} */ (entry.target).dataset.src));
  }
}

/**
 * The thumbnail's height in CSS pixels: whole device pixels for a page of this size.
 * @param {number} src
 */
function thumbHeight(src) {
  const { w, h } = S.pages[src];
  const ratio = dpr();
  return Math.max(1, Math.round((THUMB * ratio * h) / w)) / ratio;
}

/**
 * The tile of page `src`, made and watched on first use.
 * @param {number} src
 * @returns {Tile}
 */
export function tile(src) {
  const known = G.tiles.get(src);
  if (known) return known;
  const box = el("div", "tile");
  box.dataset.src = String(src);
  box.setAttribute("role", "option");
  box.tabIndex = -1;
  const thumb = el("div", "thumb");
  thumb.setAttribute("aria-hidden", "true");
  thumb.style.width = `${THUMB}px`;
  thumb.style.height = `${thumbHeight(src)}px`;
  const num = el("div", "num");
  num.setAttribute("aria-hidden", "true");
  box.append(thumb, num);
  const made = { src, el: box, thumb, num, queued: false };
  G.tiles.set(src, made);
  G.band?.observe(box);
  return made;
}

/** @param {number} src */
export function wantThumb(src) {
  const t = G.tiles.get(src);
  if (!t || t.queued) return;
  t.queued = true;
  G.queue.push(src);
  pumpThumbs();
}

/** Renders the queued thumbnails one at a time, oldest first. */
export async function pumpThumbs() {
  if (G.busy) return;
  G.busy = true;
  try {
    while (G.queue.length) {
      const src = /** @type {number} */ (G.queue.shift());
      const asking = G.tiles.get(src);
      if (!asking) continue; // forgotten while it waited
      const gen = G.gen;
      const page = S.pages[src];
      const w = Math.round(THUMB * dpr());
      const h = Math.max(1, Math.round((w * page.h) / page.w));
      let image;
      try {
        image = await docCall("render", { i: src, w, h });
      } catch (e) {
        if (!isStale(e)) console.error(`thumbnail of page ${src + 1}:`, e);
        continue;
      }
      // The tile may have been dropped meanwhile (the page changed): its
      // successor asks for a thumbnail of its own.
      if (gen !== G.gen || G.tiles.get(src) !== asking) {
        giveBack(image);
        continue;
      }
      asking.thumb.replaceChildren(pixelsCanvas(image));
    }
  } finally {
    G.busy = false;
  }
}

/** Puts the tiles in display order, numbers them and shows the selection; only in Pages mode. */
export function arrangeGrid() {
  if (!pagesMode()) return;
  const grid = $("grid");
  // Rearranging takes the tiles out of the document, and the focus with them.
  const hadFocus = grid.contains(document.activeElement);
  const tiles = S.order.map((src, k) => {
    const t = tile(src);
    t.num.textContent = String(k + 1);
    t.el.setAttribute("aria-label", `Page ${k + 1}`);
    return t.el;
  });
  grid.replaceChildren(...tiles);
  showSel();
  showCursor(hadFocus);
}

/** Throws the grid away (every load, and a change of pixel density). */
export function resetGrid() {
  G.band?.disconnect();
  G.tiles.clear();
  G.queue.length = 0;
  G.gen++;
  $("grid").replaceChildren();
}

/**
 * Drops one page's tile (its content changed, or its page index was freed);
 * the next arrangement makes a new one.
 * @param {number} src
 */
export function forgetThumb(src) {
  const t = G.tiles.get(src);
  if (!t) return;
  G.band?.unobserve(t.el);
  G.tiles.delete(src);
  const at = G.queue.indexOf(src);
  if (at >= 0) G.queue.splice(at, 1);
}

/** The selected page indexes in display order. */
export function selected() {
  return S.order.filter((src) => S.sel.has(src));
}

/** Shows the selection in the tiles, the count and the buttons that need one. */
export function showSel() {
  for (const [src, t] of G.tiles) {
    t.el.classList.toggle("sel", S.sel.has(src));
    t.el.setAttribute("aria-selected", String(S.sel.has(src)));
  }
  const n = selected().length;
  $("selinfo").textContent = n ? `${n} of ${S.order.length} selected` : "Drag pages to move them";
  for (const id of ["delBtn", "extractBtn", "rotLBtn", "rotRBtn"]) $(id).disabled = n === 0;
}

/**
 * The tile element at display position k, if the grid shows one.
 * @param {number} k
 * @returns {HTMLElement | null}
 */
export function tileAt(k) {
  const box = $("grid").children[k];
  return box instanceof HTMLElement ? box : null;
}
