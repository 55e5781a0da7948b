// @ts-check
// Dragging selected pages to another place in the grid: the press becomes a
// drag after 6 px; a badge follows the pointer, the drop marker shows where
// the pages would land, and the grid scrolls when the pointer nears or passes
// its top or bottom edge.

import { $ } from "../dom.js";
import { moveSelected } from "./edits.js";
import { selectOnly } from "./select.js";
import { selected } from "./grid.js";

/** A press turns into a drag beyond this distance. */
const DRAG_START = 6;
/** Depth of the zones along the grid's top and bottom edge that scroll it. */
const EDGE = 60;

/**
 * The drag in progress, from a press on a selected tile until release.
 * @typedef {{ x: number, y: number, cx: number, cy: number, src: number, collapse: boolean,
 *   moving: boolean, at: number, pointer: number, frame: number }} Drag
 */

/**
 * The drag in progress, and the latest press on a tile: a double-click counts
 * only on the tile pressed, and not after a press that moved pages.
 * @type {{ drag: Drag | null, press: { src: number, moved: boolean } | null }}
 */
const D = { drag: null, press: null };

/**
 * A press on the tile of page `src`, whether or not it starts a drag.
 * @param {number} src
 */
export function notePress(src) {
  D.press = { src, moved: false };
}

/** The latest press on a tile, if any. */
export function lastPress() {
  return D.press;
}

/**
 * Starts the drag record for a press on the selected tile of page `src`.
 * @param {PointerEvent} e
 * @param {number} src
 * @param {boolean} collapse the press was a plain click on an already selected page
 * @param {number} pos the tile's display position
 */
export function startDrag(e, src, collapse, pos) {
  D.drag = {
    x: e.clientX,
    y: e.clientY,
    cx: e.clientX,
    cy: e.clientY,
    src,
    collapse,
    moving: false,
    at: pos,
    pointer: e.pointerId,
    frame: 0,
  };
  try {
    $("grid").setPointerCapture(e.pointerId);
  } catch {
    // The pointer is already gone; its release ends the drag all the same.
  }
}

/** @param {PointerEvent} e */
export function onDragMove(e) {
  const d = D.drag;
  if (!d || e.pointerId !== d.pointer) return;
  d.cx = e.clientX;
  d.cy = e.clientY;
  if (!d.moving) {
    if (Math.hypot(d.cx - d.x, d.cy - d.y) < DRAG_START) return;
    d.moving = true;
    if (D.press) D.press.moved = true;
    document.body.classList.add("movingTiles");
    const n = selected().length;
    $("dragBadge").textContent = n > 1 ? `${n} pages` : "1 page";
    $("dragBadge").hidden = false;
    $("marker").hidden = false;
    d.frame = requestAnimationFrame(autoScroll);
  }
  track();
}

/** Follows the pointer with the badge, the drop position and the marker. */
function track() {
  const d = D.drag;
  if (!d) return;
  const badge = $("dragBadge");
  badge.style.left = `${d.cx + 14}px`;
  badge.style.top = `${d.cy + 14}px`;
  d.at = dropSpot(d.cx, d.cy);
}

/** Once per frame while moving: near or past the top or bottom edge, scroll, faster the deeper. */
function autoScroll() {
  const d = D.drag;
  if (!d || !d.moving) return;
  const grid = $("grid");
  const r = grid.getBoundingClientRect();
  let depth = 0;
  if (d.cy < r.top + EDGE) depth = d.cy - (r.top + EDGE);
  else if (d.cy > r.bottom - EDGE) depth = d.cy - (r.bottom - EDGE);
  if (depth !== 0) {
    grid.scrollTop += depth / 3;
    track();
  }
  d.frame = requestAnimationFrame(autoScroll);
}

/**
 * Ends the drag on release, or with `cancel` when the system took the pointer away.
 * @param {PointerEvent | null} e null ends whatever drag there is, as cancelled
 * @param {boolean} cancel
 */
export function endDrag(e, cancel) {
  const d = D.drag;
  if (!d || (e && e.pointerId !== d.pointer)) return;
  D.drag = null;
  cancelAnimationFrame(d.frame);
  document.body.classList.remove("movingTiles");
  hideMarker();
  $("dragBadge").hidden = true;
  if (cancel) return;
  if (d.moving) moveSelected(d.at);
  else if (d.collapse && !(e && (e.ctrlKey || e.metaKey || e.shiftKey))) selectOnly(d.src);
}

/**
 * The display position for a drop at window point (cx, cy): the first tile
 * that the point is above, or left of the middle of on the same height; the
 * end when none is. Places the drop marker there, when there are tiles.
 * @param {number} cx
 * @param {number} cy
 * @param {boolean} [place] place the marker (false: only the position)
 */
export function dropSpot(cx, cy, place = true) {
  const boxes = [...$("grid").children].map((tile) => tile.getBoundingClientRect());
  let at = boxes.findIndex((r) => cy < r.top || (cy <= r.bottom && cx < r.left + r.width / 2));
  if (at < 0) at = boxes.length;
  if (!boxes.length || !place) return at;
  const before = boxes[at - 1];
  const here = boxes[at];
  // After the tile before when the spot ends a row (the pointer beside that
  // tile, the next tile starting a lower row), else before the tile here.
  const afterBefore =
    before && (!here || (cy >= before.top && cy <= before.bottom && here.top >= before.bottom));
  const beside = afterBefore ? before : here;
  const marker = $("marker");
  marker.style.left = `${afterBefore ? beside.right + 6 : beside.left - 8}px`;
  marker.style.top = `${beside.top + 4}px`;
  marker.style.height = `${Math.max(0, beside.height - 8)}px`;
  return at;
}

/**
 * Files dragged over the grid from another program: shows where they would land.
 * @param {{ x: number, y: number }} at window coordinates
 */
export function showDropSpot(at) {
  if (!$("grid").children.length) return;
  dropSpot(at.x, at.y);
  $("marker").hidden = false;
}

export function hideMarker() {
  $("marker").hidden = true;
}

/** A drag is in progress. */
export function dragging() {
  return D.drag !== null;
}
