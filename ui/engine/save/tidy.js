// @ts-check
// Tidy: removes the document properties, hidden XMP metadata, application data
// (PieceInfo) and the file ID from a copy about to be written, and makes it
// open on its first page at 100% zoom. Pages, text, images and links stay, and
// so does the ID of an encrypted file, which its encryption needs.

/**
 * @typedef {import("../../mupdf/mupdf.js").PDFDocument} PDFDocument
 * @typedef {import("../../mupdf/mupdf.js").PDFObject} PDFObject
 */

/**
 * Tidies `doc` in place. What is no longer referenced (the XMP streams, the
 * Info dictionary) goes when the document is written with garbage collection.
 * @param {PDFDocument} doc
 */
export function tidy(doc) {
  const trailer = doc.getTrailer();
  stripReachable(trailer.get("Root"));
  const catalog = trailer.get("Root");
  trailer.destroy();
  const action = openAtFirstPage(doc);
  catalog.put("OpenAction", action);
  action.destroy();
  catalog.destroy();

  // Taken again: MuPDF copies the trailer on the first change, so the one
  // taken above no longer is the document's.
  const now = doc.getTrailer();
  now.delete("Info");
  if (!encrypted(now)) now.delete("ID");
  now.destroy();
}

/**
 * Deletes Metadata and PieceInfo from every dictionary reachable from `start`
 * (stream dictionaries included). The walk follows references from the
 * catalog and never probes object numbers one by one: resolving numbers
 * missing from the cross-reference table, followed by compacting garbage
 * collection, corrupted page content streams. Parent and P lead back up the
 * tree and are not followed.
 * @param {PDFObject} start
 */
function stripReachable(start) {
  const seen = new Set();
  const stack = [start];
  while (stack.length > 0) {
    let obj = /** @type {PDFObject} */ (stack.pop());
    if (obj.isIndirect()) {
      const num = obj.asIndirect();
      if (seen.has(num)) {
        obj.destroy();
        continue;
      }
      seen.add(num);
      const target = obj.resolve();
      obj.destroy();
      obj = target;
    }
    if (obj.isDictionary()) {
      obj.delete("Metadata");
      obj.delete("PieceInfo");
      obj.forEach((value, key) => {
        if (key === "Parent" || key === "P") value.destroy();
        else stack.push(value);
      });
    } else if (obj.isArray()) {
      obj.forEach((value) => stack.push(value));
    }
    obj.destroy();
  }
}

/**
 * [first page, /XYZ, null, null, 1]: the first page at 100% zoom.
 * @param {PDFDocument} doc
 * @returns {PDFObject}
 */
function openAtFirstPage(doc) {
  const action = doc.newArray();
  const page = doc.findPage(0);
  action.push(page);
  page.destroy();
  const xyz = doc.newName("XYZ");
  action.push(xyz);
  xyz.destroy();
  action.push(null);
  action.push(null);
  action.push(1);
  return action;
}

/**
 * Whether the document is encrypted. An encrypted file must keep its ID: RC4
 * and AES-128 make the file's key from it, so without it the file could not be
 * decrypted even with the right password, and the format requires it beside
 * Encrypt in any case.
 * @param {PDFObject} trailer
 * @returns {boolean}
 */
function encrypted(trailer) {
  const encrypt = trailer.get("Encrypt");
  const found = !encrypt.isNull();
  encrypt.destroy();
  return found;
}
