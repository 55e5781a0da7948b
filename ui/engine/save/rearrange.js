// @ts-check
// The page order of a file being written: keeping only the listed pages, in the
// listed order. Bookmarks of pages that are left out are turned to the next kept
// page, so that saving after deleting pages does not lose them.

/**
 * @typedef {import("../../mupdf/mupdf.js").PDFDocument} PDFDocument
 * @typedef {import("../../mupdf/mupdf.js").PDFObject} PDFObject
 */

export const NO_PAGES = "A PDF needs at least one page";

/**
 * Whether `order` lists every page of an n-page document in file order.
 * @param {number[]} order
 * @param {number} n
 * @returns {boolean}
 */
export function isIdentity(order, n) {
  return order.length === n && order.every((p, k) => p === k);
}

/**
 * Fails with a clear message unless `order` lists existing pages, each once.
 * (MuPDF.js would quietly read anything that is not a number as page 0.)
 * @param {unknown} order
 * @param {number} n the document's page count
 * @returns {asserts order is number[]}
 */
export function checkOrder(order, n) {
  if (!Array.isArray(order)) throw new Error("The page order must be a list of page indexes");
  if (order.length === 0) throw new Error(NO_PAGES);
  const seen = new Set();
  for (const p of order) {
    if (!Number.isInteger(p) || p < 0 || p >= n) throw new Error(`Invalid page index: ${p}`);
    if (seen.has(p)) throw new Error(`Page index ${p} is listed twice`);
    seen.add(p);
  }
}

/**
 * Keeps only the pages of `order`, in that order. With `keepBookmarks`,
 * bookmarks of left-out pages first get the next kept page as their target;
 * without, MuPDF drops them (extracting pages).
 * @param {PDFDocument} doc
 * @param {number[]} order
 * @param {boolean} [keepBookmarks]
 */
export function rearrange(doc, order, keepBookmarks = true) {
  const n = doc.countPages();
  checkOrder(order, n);
  if (isIdentity(order, n)) return;
  for (const p of order) {
    const obj = doc.findPage(p);
    const missing = !obj.isDictionary();
    obj.destroy();
    if (missing)
      throw new Error(
        `Page ${p + 1} of the file is missing its page object, so the pages can't be rearranged`,
      );
  }
  if (keepBookmarks) retargetBookmarks(doc, order);
  if (order.length === n) reorderAll(doc, order);
  else doc.rearrangePages(order);
}

/** What a page may inherit from the nodes above it in the page tree. */
const INHERITED = ["Resources", "MediaBox", "CropBox", "Rotate"];

/**
 * Puts every page in `order`, which lists each page once, as the kids of the
 * root of a flat page tree. Each page first gets what it inherited as its
 * own. MuPDF's rearranging takes time in proportion to the square of the page
 * count (minutes for some thousands of pages); this takes time in proportion
 * to it. The nodes left out of the tree go when the file is written with
 * garbage collection.
 * @param {PDFDocument} doc
 * @param {number[]} order
 */
function reorderAll(doc, order) {
  const trailer = doc.getTrailer();
  const root = trailer.get("Root", "Pages");
  trailer.destroy();
  // Every page is found before anything changes, while MuPDF's map of the tree holds.
  const pages = order.map((p) => doc.findPage(p));
  try {
    if (!root.isIndirect() || pages.some((page) => !page.isIndirect() || !page.isDictionary())) {
      doc.rearrangePages(order);
      return;
    }
    for (const page of pages) {
      for (const key of INHERITED) {
        const own = page.get(key);
        if (own.isNull()) {
          const inherited = page.getInheritable(key);
          if (!inherited.isNull()) page.put(key, inherited);
          inherited.destroy();
        }
        own.destroy();
      }
    }
    const kids = doc.newArray();
    for (const page of pages) {
      page.put("Parent", root);
      kids.push(page);
    }
    root.put("Kids", kids);
    root.put("Count", pages.length);
    kids.destroy();
  } finally {
    for (const page of pages) page.destroy();
    root.destroy();
  }
}

/**
 * Points every bookmark whose page is not in `order` at the smallest kept page
 * after it, or at the last kept page when none follows. Leaves the outline to
 * MuPDF when there is none, or when its dictionaries do not match MuPDF's
 * reading of it.
 * @param {PDFDocument} doc
 * @param {number[]} order
 */
export function retargetBookmarks(doc, order) {
  const trailer = doc.getTrailer();
  const outlines = trailer.get("Root", "Outlines");
  trailer.destroy();
  if (!outlines.isDictionary()) {
    outlines.destroy();
    return;
  }
  const pages = outlinePages(doc);
  const dicts = outlineDicts(outlines);
  outlines.destroy();
  try {
    if (pages.length !== dicts.length) return;
    const kept = new Set(order);
    const sorted = [...kept].sort((a, b) => a - b);
    pages.forEach((p, k) => {
      if (p < 0 || kept.has(p)) return;
      const to = sorted.find((q) => q > p) ?? sorted[sorted.length - 1];
      const dict = dicts[k];
      dict.delete("A");
      const dest = xyzDest(doc, to);
      dict.put("Dest", dest);
      dest.destroy();
    });
  } finally {
    for (const d of dicts) d.destroy();
  }
}

/**
 * The page index of every bookmark as MuPDF reads the outline, depth first
 * (an item, the items under it, then its next sibling); -1 for one without a
 * page in this document, such as a web link.
 * @param {PDFDocument} doc
 * @returns {number[]}
 */
function outlinePages(doc) {
  /** @type {number[]} */
  const pages = [];
  /** @param {{ page?: number, down?: any[] }[]} items */
  const walk = (items) => {
    for (const item of items) {
      pages.push(item.page ?? -1);
      if (item.down) walk(item.down);
    }
  };
  walk(doc.loadOutline() ?? []);
  return pages;
}

/**
 * The outline's item dictionaries in the same order as `outlinePages`: along
 * each chain of Next entries, an item and then the chain under its First. An
 * indirect dictionary met a second time ends the chain it is met in, so a
 * looping outline cannot loop here.
 * @param {PDFObject} outlines
 * @returns {PDFObject[]}
 */
function outlineDicts(outlines) {
  /** @type {PDFObject[]} */
  const list = [];
  const seen = new Set();
  // Chain positions still to walk; the top is walked first.
  const stack = [outlines.get("First")];
  while (stack.length > 0) {
    const item = /** @type {PDFObject} */ (stack.pop());
    const again = item.isIndirect() && seen.has(item.asIndirect());
    if (again || !item.isDictionary()) {
      item.destroy();
      continue;
    }
    if (item.isIndirect()) seen.add(item.asIndirect());
    list.push(item);
    stack.push(item.get("Next"));
    stack.push(item.get("First"));
  }
  return list;
}

/**
 * A destination that opens page `i` keeping the viewer's position and zoom.
 * @param {PDFDocument} doc
 * @param {number} i
 * @returns {PDFObject}
 */
function xyzDest(doc, i) {
  const dest = doc.newArray();
  const page = doc.findPage(i);
  dest.push(page);
  page.destroy();
  const xyz = doc.newName("XYZ");
  dest.push(xyz);
  xyz.destroy();
  for (let k = 0; k < 3; k++) dest.push(null);
  return dest;
}
