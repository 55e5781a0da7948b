// @ts-check
// The document-properties record that the Tidy pop-up shows: what Tidy would remove.

/** The Info dictionary's keys, in the order they are shown. */
export const META_KEYS = [
  "Title",
  "Author",
  "Subject",
  "Keywords",
  "Creator",
  "Producer",
  "CreationDate",
  "ModDate",
];

/** @typedef {import("../protocol.js").Meta} Meta */

/**
 * @param {import("../mupdf/mupdf.js").PDFDocument} doc
 * @returns {Meta}
 */
export function readMeta(doc) {
  /** @type {Record<string, string>} */
  const info = {};
  for (const key of META_KEYS) {
    const value = doc.getMetaData("info:" + key);
    if (value) info[key] = value;
  }
  return { info, xmp: hasXmp(doc) };
}

/**
 * @param {import("../mupdf/mupdf.js").PDFDocument} doc
 * @returns {boolean}
 */
function hasXmp(doc) {
  const trailer = doc.getTrailer();
  // One path lookup: it gives null when the trailer has no Root.
  const metadata = trailer.get("Root", "Metadata");
  const found = !metadata.isNull();
  metadata.destroy();
  trailer.destroy();
  return found;
}
