// @ts-check
// Where text still occurs in a document outside its pages' content: bookmark
// titles, document properties, attached files, form fields. A redaction
// removes none of these; the window tells the user where they are.

import { needDoc } from "../document.js";
import { holding } from "../held.js";
import { META_KEYS } from "../meta.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").PDFDocument} PDFDocument
 * @typedef {{ title?: string, down?: Outline[] }} Outline
 */

/**
 * @param {Outline[] | null | undefined} items
 * @returns {string[]}
 */
function outlineTitles(items) {
  return (items ?? []).flatMap((item) => [item.title ?? "", ...outlineTitles(item.down)]);
}

/**
 * The Info entries and the XMP packet.
 * @param {PDFDocument} doc
 * @returns {string[]}
 */
function properties(doc) {
  const texts = META_KEYS.map((key) => doc.getMetaData("info:" + key) ?? "");
  holding((hold) => {
    const xmp = hold(hold(doc.getTrailer()).get("Root", "Metadata"));
    if (xmp.isStream()) texts.push(xmp.readStream().asString());
  });
  return texts;
}

/**
 * Names and descriptions of attached files.
 * @param {PDFDocument} doc
 * @returns {string[]}
 */
function attachments(doc) {
  /** @type {string[]} */
  const texts = [];
  holding((hold) => {
    for (const [name, attachment] of Object.entries(doc.getEmbeddedFiles())) {
      texts.push(name);
      hold(attachment);
      for (const key of ["F", "UF", "Desc"]) {
        const value = hold(attachment.get(key));
        if (value.isString()) texts.push(value.asString());
      }
    }
  });
  return texts;
}

/**
 * Form field values and attached-file annotations, by page number (from 1).
 * @param {PDFDocument} doc
 * @returns {{ fields: Map<number, string[]>, files: string[] }}
 */
function onPages(doc) {
  /** @type {Map<number, string[]>} */
  const fields = new Map();
  /** @type {string[]} */
  const files = [];
  const n = doc.countPages();
  for (let i = 0; i < n; i++) {
    holding((hold) => {
      const pg = hold(doc.loadPage(i));
      const values = pg
        .getWidgets()
        .map(hold)
        .map((w) => w.getValue() ?? "");
      if (values.length) fields.set(i + 1, values);
      for (const annot of pg.getAnnotations().map(hold)) {
        if (annot.getType() !== "FileAttachment") continue;
        const fs = hold(hold(annot.getObject()).get("FS"));
        for (const key of ["F", "UF", "Desc"]) {
          const value = hold(fs.get(key));
          if (value.isString()) files.push(value.asString());
        }
      }
    });
  }
  return { fields, files };
}

/**
 * Request `findElsewhere`: the places outside the pages' content where any of
 * `texts` occurs, ignoring case, named for the user.
 * @param {{ texts: string[] }} args
 * @returns {string[]}
 */
export function findElsewhere({ texts }) {
  const doc = needDoc();
  if (!Array.isArray(texts)) throw new Error("findElsewhere needs a list of texts");
  const wanted = texts.map((t) => String(t).trim().toLowerCase()).filter(Boolean);
  if (!wanted.length) return [];
  const found = (/** @type {string[]} */ list) =>
    list.some((text) => {
      const lower = text.toLowerCase();
      return wanted.some((w) => lower.includes(w));
    });
  const places = [];
  if (found(outlineTitles(doc.loadOutline()))) places.push("bookmark titles");
  if (found(properties(doc))) places.push("document properties");
  const { fields, files } = onPages(doc);
  if (found([...attachments(doc), ...files])) places.push("attached files");
  const fieldPages = [...fields].filter(([, values]) => found(values)).map(([p]) => p);
  if (fieldPages.length) {
    places.push(`form fields on page${fieldPages.length > 1 ? "s" : ""} ${fieldPages.join(", ")}`);
  }
  return places;
}
