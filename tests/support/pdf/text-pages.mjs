// @ts-check
// Documents of plain text pages, one line of Helvetica on each, described by one
// record: the pages' text, their size, a password, Info entries and bookmarks.
// The end-to-end tests open, save and compare these.
import { makeDoc, bytesOf, textAt, writeBytes } from "./build.mjs";
import { addOutline } from "./outline.mjs";

/**
 * @typedef {object} TextPdfRecipe
 * @property {string[]} [pages] one line of text per page; default one page "Page 1"
 * @property {[number, number]} [size] page size in points, default US Letter
 * @property {string} [password] encrypts the file (AES-256) with this user and owner password
 * @property {Record<string, string>} [info] document properties, e.g. { Title: "…", CreationDate: "D:…" }
 * @property {import("./outline.mjs").Bookmark[]} [outline] bookmarks
 */

/** The one font of text pages. */
const TEXT_FONTS = { F1: "Helvetica" };

/**
 * The bytes of a new PDF of text pages.
 * @param {TextPdfRecipe} [recipe]
 */
export function textPdfBytes({
  pages = ["Page 1"],
  size = [612, 792],
  password,
  info = {},
  outline = [],
} = {}) {
  const [w, h] = size;
  const doc = makeDoc(
    pages.map((text) => ({ box: [0, 0, w, h], content: textAt("F1", 24, 72, h - 96, text) })),
    TEXT_FONTS,
  );
  try {
    for (const [key, value] of Object.entries(info)) doc.setMetaData(`info:${key}`, value);
    if (outline.length) addOutline(doc, outline);
    return bytesOf(
      doc,
      password ? `encrypt=aes-256,user-password=${password},owner-password=${password}` : "",
    );
  } finally {
    doc.destroy();
  }
}

/**
 * Writes a new PDF of text pages into `dir` and answers its full path.
 * @param {string} dir
 * @param {string} name file name, e.g. "report.pdf"
 * @param {TextPdfRecipe} [recipe]
 */
export function writeTextPdf(dir, name, recipe) {
  return writeBytes(dir, name, textPdfBytes(recipe));
}
