// @ts-check
// Bookmarks: putting an outline into a new document, and reading back where a
// written file's bookmarks lead, as a list of lines or as title and page records.
// Also numbered pages, which tell pages apart after they were moved.
import * as mupdf from "../../../ui/mupdf/mupdf.js";
import { makeDoc, bytesOf } from "./build.mjs";
import { reopen } from "./read.mjs";

/**
 * A bookmark: to a page index by an explicit destination (`page`), by a GoTo
 * action (`page` with `action`), or a web link (`uri`); `kids` nest under it.
 * @typedef {object} Bookmark
 * @property {string} title
 * @property {number} [page]
 * @property {boolean} [action]
 * @property {string} [uri]
 * @property {Bookmark[]} [kids]
 */

/** @typedef {NonNullable<ReturnType<mupdf.Document["loadOutline"]>>[number]} OutlineItem as MuPDF reads it */

/**
 * Page widths tell pages apart, also when turned: page k's media box is 100 + k points wide.
 * @param {number} n
 * @returns {import("./build.mjs").PageRecipe[]}
 */
export function numberedPages(n) {
  return Array.from({ length: n }, (_, k) => ({ box: [0, 0, 100 + k, 200] }));
}

/**
 * The original page index of every page of a document made from `numberedPages`.
 * @param {mupdf.PDFDocument} doc
 */
export function pageNumbers(doc) {
  return Array.from({ length: doc.countPages() }, (_, i) => {
    const box = doc.findPage(i).getInheritable("MediaBox");
    return box.get(2).asNumber() - box.get(0).asNumber() - 100;
  });
}

/**
 * Puts the outline `items` into `doc`.
 * @param {mupdf.PDFDocument} doc
 * @param {Bookmark[]} items
 */
export function addOutline(doc, items) {
  const root = doc.addObject({ Type: "Outlines" });
  doc.getTrailer().get("Root").put("Outlines", root);
  chain(doc, root, items);
}

/**
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.PDFObject} parent
 * @param {Bookmark[]} items
 */
function chain(doc, parent, items) {
  const dicts = items.map((item) => {
    const dict = doc.addObject({ Title: doc.newString(item.title), Parent: parent });
    if (item.uri !== undefined) {
      dict.put("A", { S: "URI", URI: doc.newString(item.uri) });
    } else if (item.page !== undefined) {
      const dest = [doc.findPage(item.page), "XYZ", null, null, null];
      if (item.action) dict.put("A", { S: "GoTo", D: dest });
      else dict.put("Dest", dest);
    }
    if (item.kids) chain(doc, dict, item.kids);
    return dict;
  });
  dicts.forEach((dict, k) => {
    if (k > 0) dict.put("Prev", dicts[k - 1]);
    if (k < dicts.length - 1) dict.put("Next", dicts[k + 1]);
  });
  if (dicts.length === 0) return;
  parent.put("First", dicts[0]);
  parent.put("Last", dicts[dicts.length - 1]);
  parent.put("Count", dicts.length);
}

/**
 * The bytes of an n-page document (`numberedPages`) with the outline `items`.
 * @param {number} n
 * @param {Bookmark[]} items
 * @param {string} [options] MuPDF's save options
 */
export function outlinedPdf(n, items, options = "") {
  const doc = makeDoc(numberedPages(n));
  try {
    addOutline(doc, items);
    return bytesOf(doc, options);
  } finally {
    doc.destroy();
  }
}

/**
 * Where each bookmark of a written file leads, depth first: its title, indented
 * two spaces per level, then "→" and the page index in the file, or its link.
 * @param {Uint8Array} bytes
 * @param {string} [password]
 * @returns {string[]}
 */
export function bookmarks(bytes, password) {
  const doc = reopen(bytes, password);
  /** @type {string[]} */
  const out = [];
  /** @param {OutlineItem[]} items @param {string} indent */
  const walk = (items, indent) => {
    for (const item of items) {
      out.push(`${indent}${item.title} → ${item.page ?? item.uri}`);
      if (item.down) walk(item.down, indent + "  ");
    }
  };
  walk(doc.loadOutline() ?? [], "");
  doc.destroy();
  return out;
}

/**
 * The bookmarks of a PDF file as a reader lists them, depth first: title and
 * page index (a link inside the file resolved to its page, -1 for none).
 * @param {Uint8Array} bytes
 * @returns {{ title: string, page: number }[]}
 */
export function readOutline(bytes) {
  const doc = reopen(bytes);
  try {
    /** @type {{ title: string, page: number }[]} */
    const found = [];
    /** @param {OutlineItem[] | null | undefined} items */
    const walk = (items) => {
      for (const item of items ?? []) {
        found.push({
          title: item.title ?? "",
          page: item.page ?? (item.uri ? doc.resolveLink(item.uri) : -1),
        });
        walk(item.down);
      }
    };
    walk(doc.loadOutline());
    return found;
  } finally {
    doc.destroy();
  }
}
