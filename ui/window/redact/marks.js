// @ts-check
// Redaction marks not yet applied: areas of pages kept in `S.marks`, drawn
// over their pages in every mode, each with a button that removes it. Marks
// belong to pages of the file, so they follow a page that moves and stay
// (hidden) on a page deleted from the order.

import { $, el } from "../dom.js";
import { S } from "../document/state.js";
import { setTitle } from "../document/title.js";
import { CSS_PX } from "../view/geom.js";
import { pageBox } from "../view/boxes.js";

/** @typedef {[number, number, number, number]} Area */

/** Marks this close (points, on every side) to one already there are the same mark. */
const SAME = 0.5;

/** The number of marked areas over all pages. */
export function markCount() {
  let n = 0;
  for (const list of S.marks.values()) n += list.length;
  return n;
}

/**
 * @param {number} n
 * @param {string} word
 */
export const plural = (n, word) => `${n} ${word}${n > 1 ? "s" : ""}`;

/** The count in the toolbar, Clear and Apply, and the window title. */
export function showMarkInfo() {
  const n = markCount();
  $("redInfo").textContent = n ? `${plural(n, "area")} marked` : "Drag to mark an area";
  for (const id of ["redClear", "redApply"]) /** @type {HTMLButtonElement} */ ($(id)).disabled = n === 0;
  setTitle();
}

/** The zoom factor: CSS pixels per point. */
const zoom = () => S.scale * CSS_PX;

/**
 * A mark's box at zoom z, with its remove button unless it is being drawn.
 * @param {Area} r
 * @param {number} z
 */
export function markBox(r, z) {
  const box = el("div", "rmark");
  placeBox(box, r, z);
  box.style.background = fill();
  return box;
}

/**
 * @param {HTMLElement} box
 * @param {Area} r
 * @param {number} z
 */
export function placeBox(box, r, z) {
  box.style.left = `${r[0] * z}px`;
  box.style.top = `${r[1] * z}px`;
  box.style.width = `${(r[2] - r[0]) * z}px`;
  box.style.height = `${(r[3] - r[1]) * z}px`;
}

/**
 * Draws the marks of page `src` into its page box, replacing those it shows.
 * @param {HTMLElement} box
 * @param {number} src
 */
export function drawMarks(box, src) {
  for (const old of box.querySelectorAll(":scope > .rmark:not(.rband)")) old.remove();
  const z = zoom();
  for (const r of S.marks.get(src) ?? []) {
    const mark = markBox(r, z);
    const x = /** @type {HTMLButtonElement} */ (el("button", "rx"));
    x.type = "button";
    x.textContent = "×";
    x.title = "Remove this mark";
    // The button takes the click for itself: no box is drawn, no text selected.
    x.addEventListener("pointerdown", (e) => e.stopPropagation());
    x.addEventListener("click", (e) => {
      e.stopPropagation();
      removeMark(src, r);
    });
    mark.append(x);
    box.append(mark);
  }
}

/**
 * Shows the marks of the page at display position k.
 * @param {number} k
 */
export function renderMarks(k) {
  const box = pageBox(k);
  const src = S.order[k];
  if (box && src !== undefined) drawMarks(box, src);
}

/**
 * Shows the marks of page `src` wherever it is displayed.
 * @param {number} src
 */
function renderPage(src) {
  const k = S.order.indexOf(src);
  if (k >= 0) renderMarks(k);
}

/** Shows the marks of every displayed page again. */
export function renderAllMarks() {
  S.order.forEach((_, k) => renderMarks(k));
}

/**
 * @param {number} src
 * @param {Area} r
 */
function removeMark(src, r) {
  const list = (S.marks.get(src) ?? []).filter((m) => m !== r);
  if (list.length) S.marks.set(src, list);
  else S.marks.delete(src);
  renderPage(src);
  showMarkInfo();
}

/**
 * Adds areas to page `src`, skipping those already marked (each coordinate
 * within half a point). Does not update the count.
 * @param {number} src
 * @param {Area[]} rects
 */
export function addMarks(src, rects) {
  const list = [...(S.marks.get(src) ?? [])];
  for (const r of rects) {
    if (list.some((m) => m.every((v, c) => Math.abs(v - r[c]) <= SAME))) continue;
    list.push(/** @type {Area} */ ([...r]));
  }
  if (list.length) S.marks.set(src, list);
  if (S.order.includes(src)) renderPage(src);
}

/** Forgets every mark, and shows the pages without them. */
export function clearMarks() {
  // Loading a long document clears too: no walk over its pages when there is nothing to take away.
  const had = S.marks.size > 0;
  S.marks.clear();
  if (had) renderAllMarks();
  showMarkInfo();
}

/** Drops the marks of page indexes that no longer exist (an undone insertion). */
export function dropLostPages() {
  let dropped = false;
  for (const src of [...S.marks.keys()]) {
    if (src >= S.pages.length) {
      S.marks.delete(src);
      dropped = true;
    }
  }
  if (dropped) showMarkInfo();
}

/** A mark's fill: the box colour at 75 %. */
const fill = () => `color-mix(in srgb, ${S.redColor} 75%, transparent)`;

/** Every mark in the current box colour. */
export function recolourMarks() {
  for (const mark of $("pages").querySelectorAll(".rmark")) {
    /** @type {HTMLElement} */ (mark).style.background = fill();
  }
}
