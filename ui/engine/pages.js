// @ts-check
// Requests that change the set of pages of the open document, one undoable
// step each: turning pages, and appending the pages of another PDF. Moving and
// deleting pages never touch the document: the page order is applied when a
// file is written (rearrange.js).

import { needDoc, operation, openPdf, pageSize, needPageDict } from "./document.js";
import { holding } from "./held.js";

/**
 * @param {number} i
 * @param {number} n
 */
function checkIndex(i, n) {
  if (!Number.isInteger(i) || i < 0 || i >= n) throw new Error(`Invalid page index: ${i}`);
}

/**
 * The page's rotation after turning it `by` degrees clockwise from `now`:
 * `now` is first reduced modulo 360 and rounded to a quarter turn (halves upwards), and the result is
 * always 0, 90, 180 or 270.
 * @param {number} now
 * @param {number} by
 * @returns {number}
 */
export function turned(now, by) {
  // Reduced first: a huge rotation divided by 90 loses its low digits.
  const within = ((now % 360) + 360) % 360;
  return (((Math.round(within / 90) * 90 + by) % 360) + 360) % 360;
}

/**
 * Request `rotate`: turns the listed pages by `by` degrees clockwise, writing
 * the new Rotate on each page itself even when the old one was inherited.
 * @param {{ pages?: number[], by?: number }} args
 * @returns {{ w: number, h: number }[]} the new sizes of `pages`, in the same order
 */
export function rotate({ pages, by }) {
  const doc = needDoc();
  if (!Array.isArray(pages)) throw new Error("rotate needs a list of page indexes");
  if (typeof by !== "number" || !Number.isInteger(by) || by % 90 !== 0) {
    throw new Error("Pages turn by multiples of 90 degrees");
  }
  const turn = by;
  const n = doc.countPages();
  for (const i of pages) checkIndex(i, n);
  for (const i of pages) holding((hold) => needPageDict(hold(doc.findPage(i))));
  operation("Rotate pages", null, () => {
    for (const i of pages) {
      const obj = doc.findPage(i);
      const old = obj.getInheritable("Rotate");
      const now = old.isNumber() ? old.asNumber() : 0;
      old.destroy();
      const value = doc.newInteger(turned(now, by));
      obj.put("Rotate", value);
      value.destroy();
      obj.destroy();
    }
  });
  return pages.map((i) => pageSize(i));
}

/**
 * @param {unknown} data
 * @returns {Uint8Array}
 */
function fileBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  throw new Error("insert needs the file's bytes");
}

/**
 * Request `insert`: appends every page of the PDF in `data` to the end of the
 * open document.
 * @param {{ data?: Uint8Array | ArrayBuffer, name?: string }} args
 * @returns {{ w: number, h: number }[]} the sizes of the added pages
 */
export function insert({ data, name }) {
  const doc = needDoc();
  const other = openPdf(fileBytes(data));
  try {
    if (other.needsPassword()) {
      throw new Error(`${name} is password-protected; open it and save a copy without a password first`);
    }
    const first = doc.countPages();
    const n = other.countPages();
    operation("Insert pages", null, () => {
      // One graft map for all pages, so that fonts and images they share are copied once.
      const map = doc.newGraftMap();
      try {
        for (let k = 0; k < n; k++) map.graftPage(-1, other, k);
      } finally {
        map.destroy();
      }
    });
    return Array.from({ length: n }, (_, k) => pageSize(first + k));
  } finally {
    other.destroy();
  }
}
