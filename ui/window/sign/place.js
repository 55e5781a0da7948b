// @ts-check
// Where a signature box goes on a page, in page coordinates (points): its
// first size and place, moving it and resizing it, always within the page.

/** @typedef {{ x: number, y: number, w: number, h: number }} Box */

export const FIRST_WIDTH = 160;
export const FIRST_MAX_HEIGHT = 54;
export const MIN_WIDTH = 20;

/**
 * The box dropped by a press at `at` on a page of `page` size, for a picture of
 * `pic` pixels: 160 points wide at most 54 tall, no wider than the page,
 * centred on the pointer and kept on the page.
 * @param {{ w: number, h: number }} pic
 * @param {{ w: number, h: number }} page
 * @param {{ x: number, y: number }} at
 * @returns {Box}
 */
export function firstBox(pic, page, at) {
  let w = FIRST_WIDTH;
  let h = (w * pic.h) / pic.w;
  if (h > FIRST_MAX_HEIGHT) {
    h = FIRST_MAX_HEIGHT;
    w = (h * pic.w) / pic.h;
  }
  w = Math.min(w, page.w);
  h = (w * pic.h) / pic.w;
  return {
    x: Math.min(page.w - w, Math.max(0, at.x - w / 2)),
    y: Math.min(page.h - h, Math.max(0, at.y - h / 2)),
    w,
    h,
  };
}

/**
 * The box moved by (dx, dy) from where it was at the press, kept on the page.
 * @param {Box} from
 * @param {{ w: number, h: number }} page
 * @param {number} dx
 * @param {number} dy
 * @returns {Box}
 */
export function movedBox(from, page, dx, dy) {
  return {
    ...from,
    x: Math.min(page.w - from.w, Math.max(0, from.x + dx)),
    y: Math.min(page.h - from.h, Math.max(0, from.y + dy)),
  };
}

/**
 * The box resized from its bottom-right corner by (dx, dy), keeping its
 * top-left corner and its shape, stopping at the page's right and bottom
 * edges but never narrower than 20 points.
 * @param {Box} from
 * @param {{ w: number, h: number }} page
 * @param {number} dx
 * @param {number} dy
 * @returns {Box}
 */
export function resizedBox(from, page, dx, dy) {
  const ratio = from.h / from.w;
  const w = Math.max(
    MIN_WIDTH,
    Math.min(from.w + Math.max(dx, dy / ratio), page.w - from.x, (page.h - from.y) / ratio),
  );
  return { ...from, w, h: w * ratio };
}
