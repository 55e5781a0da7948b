// @ts-check
// Drawing a mark: a press on a rendered page in Redact mode starts a rubber
// band, held to the page's edges; on release it becomes a mark when it is
// more than 2 points wide and high.

import { isDrawn } from "../view/boxes.js";
import { $ } from "../dom.js";
import { S } from "../document/state.js";
import { modeOn } from "../toolbar/modes.js";
import { CSS_PX } from "../view/geom.js";
import { addMarks, markBox, placeBox, showMarkInfo } from "./marks.js";

/** @typedef {import("./marks.js").Area} Area */

/** A mark must be more than this many points wide and high. */
const MIN_SIZE = 2;

/**
 * The box being drawn.
 * @type {{ page: HTMLElement, k: number, x: number, y: number, band: HTMLElement, x2: number, y2: number, moved: boolean } | null}
 */
let RD = null;

export function wireDrawing() {
  $("pages").addEventListener("pointerdown", onPress);
}

/** @param {PointerEvent} e */
function onPress(e) {
  if (!modeOn("redact") || e.button !== 0 || RD) return;
  const target = /** @type {Element} */ (e.target);
  if (target.closest(".rx")) return;
  const page = /** @type {HTMLElement | null} */ (target.closest(".page"));
  if (!page || !isDrawn(page)) return;
  const k = Number(page.dataset.i);
  const src = S.order[k];
  if (src === undefined) return;
  e.preventDefault();
  const z = S.scale * CSS_PX;
  const r = page.getBoundingClientRect();
  const x = (e.clientX - r.left) / z;
  const y = (e.clientY - r.top) / z;
  const band = markBox([x, y, x, y], z);
  band.classList.add("rband");
  page.append(band);
  page.setPointerCapture(e.pointerId);
  RD = { page, k, x, y, band, x2: x, y2: y, moved: false };

  const size = S.pages[src];
  /** @param {PointerEvent} m */
  const move = (m) => {
    if (!RD) return;
    const now = page.getBoundingClientRect();
    RD.x2 = Math.min(size.w, Math.max(0, (m.clientX - now.left) / z));
    RD.y2 = Math.min(size.h, Math.max(0, (m.clientY - now.top) / z));
    RD.moved = true;
    placeBox(band, normal(RD.x, RD.y, RD.x2, RD.y2), z);
  };
  const end = () => {
    page.removeEventListener("pointermove", move);
    page.removeEventListener("pointerup", end);
    page.removeEventListener("pointercancel", end);
    const drawn = RD;
    RD = null;
    band.remove();
    if (!drawn || !drawn.moved) return;
    const rect = normal(drawn.x, drawn.y, drawn.x2, drawn.y2);
    if (rect[2] - rect[0] > MIN_SIZE && rect[3] - rect[1] > MIN_SIZE) {
      addMarks(src, [rect]);
      showMarkInfo();
    }
  };
  page.addEventListener("pointermove", move);
  page.addEventListener("pointerup", end);
  page.addEventListener("pointercancel", end);
}

/**
 * The rectangle between two corners, smaller coordinates first.
 * @param {number} x
 * @param {number} y
 * @param {number} x2
 * @param {number} y2
 * @returns {Area}
 */
function normal(x, y, x2, y2) {
  return [Math.min(x, x2), Math.min(y, y2), Math.max(x, x2), Math.max(y, y2)];
}
