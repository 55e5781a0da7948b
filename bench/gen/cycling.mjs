// @ts-check
// Big benchmark documents that stay small on disk: pages that cycle through a few
// distinct page contents, each still a page object of its own.

/**
 * One distinct page: its resources and its content stream.
 * @typedef {{ resources: import("../../ui/mupdf/mupdf.js").PDFObject, contents: string | Uint8Array }} DistinctPage
 */

/**
 * Adds `total` pages that cycle through the distinct page contents given: page k
 * shares the content stream and resources of distinct page k mod n. The fonts
 * are cut down to the glyphs used once the distinct pages are in, so that the
 * repeats are not read again for it.
 * @param {import("../../ui/mupdf/mupdf.js").PDFDocument} doc
 * @param {number[]} mediabox
 * @param {DistinctPage[]} distinct
 * @param {number} total
 */
export function addCyclingPages(doc, mediabox, distinct, total) {
  const shared = distinct.map((p) => ({
    resources: p.resources,
    contents: doc.addStream(p.contents, {}),
  }));
  for (let k = 0; k < total; k++) {
    if (k === shared.length) doc.subsetFonts();
    const p = shared[k % shared.length];
    const page = doc.addObject({
      Type: "Page",
      MediaBox: mediabox,
      Resources: p.resources,
      Contents: p.contents,
    });
    doc.insertPage(-1, page);
  }
  if (total <= shared.length) doc.subsetFonts();
}
