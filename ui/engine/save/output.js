// @ts-check
// The bytes of every file the program writes: saved, extracted and shared
// files (`save`) and the copy handed to the printing viewer (`printable`).
// Each is built on a fresh copy of the document, so the open document, its
// pages and its journal stay exactly as they are; the copy is dropped whatever
// happens.

import { E, loadedBytes, needDoc, openPdf } from "../document.js";
import { transfer } from "../../protocol.js";
import { rearrange, isIdentity } from "./rearrange.js";
import { tidy } from "./tidy.js";

/** Every file saved, extracted or shared: objects collected and renumbered, streams compressed and packed. */
export const SAVE_OPTS = "garbage=compact,compress,objstms";
/**
 * The open document written as it stands: no garbage collection, so object
 * numbers stay and its journal still matches it. The open document is never
 * written any other way.
 */
export const LIVE_OPTS = "";
/** The copy for printing: without encryption, so the viewer never asks for a password. */
export const PRINT_OPTS = "decrypt";

/**
 * `doc` written to memory with `options`, as bytes of their own.
 * @param {import("../../mupdf/mupdf.js").PDFDocument} doc
 * @param {string} options
 * @returns {Uint8Array<ArrayBuffer>}
 */
export function written(doc, options) {
  const buffer = doc.saveToBuffer(options);
  try {
    return buffer.asUint8Array().slice();
  } finally {
    buffer.destroy();
  }
}

/**
 * The open document written as it stands, in MuPDF's memory: a source for
 * `buildCopy` that is never copied out. The caller destroys it.
 * @param {import("../../mupdf/mupdf.js").PDFDocument} doc
 */
function writtenLive(doc) {
  return doc.saveToBuffer(LIVE_OPTS);
}

/**
 * Opens `source` as a separate document (unlocked with the kept password),
 * applies `change` to it and writes it with `options`.
 * @param {Uint8Array | import("../../mupdf/mupdf.js").Buffer | Blob} source
 * @param {(copy: import("../../mupdf/mupdf.js").PDFDocument) => void} change
 * @param {string} options
 * @returns {Uint8Array<ArrayBuffer>}
 */
function buildCopy(source, change, options) {
  const copy = openPdf(source);
  try {
    if (copy.needsPassword()) copy.authenticatePassword(E.password ?? "");
    change(copy);
    return written(copy, options);
  } finally {
    copy.destroy();
  }
}

/**
 * @param {Uint8Array<ArrayBuffer>} bytes bytes with a buffer of their own
 */
function moved(bytes) {
  return transfer(bytes, [/** @type {ArrayBuffer} */ (bytes.buffer)]);
}

/**
 * Request `save`: the document as edited, with only the pages of `order` in
 * that order, tidied when `tidy` is set. `extract` lets bookmarks of left-out
 * pages go instead of pointing them at kept pages. With nothing to change, the
 * file exactly as it was loaded.
 * @param {{ tidy?: boolean, order?: number[] | null, extract?: boolean }} args
 */
export function save({ tidy: tidied = false, order = null, extract = false }) {
  const doc = needDoc();
  const changed = order !== null && !(Array.isArray(order) && isIdentity(order, doc.countPages()));
  const edited = doc.canUndo();
  // A copy of the loaded bytes; the engine keeps its own.
  if (!tidied && !changed && !edited) return moved(loadedBytes());
  return moved(
    fromSource(
      doc,
      (copy) => {
        if (changed) rearrange(copy, /** @type {number[]} */ (order), !extract);
        // After rearranging, so that the first page is the output's first page.
        if (tidied) tidy(copy);
      },
      SAVE_OPTS,
    ),
  );
}

/**
 * `buildCopy` on the open document: on the bytes it was loaded from while it
 * has no changes, else on it written as it stands.
 * @param {import("../../mupdf/mupdf.js").PDFDocument} doc
 * @param {(copy: import("../../mupdf/mupdf.js").PDFDocument) => void} change
 * @param {string} options
 */
function fromSource(doc, change, options) {
  if (!doc.canUndo() && E.source) return buildCopy(E.source, change, options);
  const source = writtenLive(doc);
  try {
    return buildCopy(source, change, options);
  } finally {
    source.destroy();
  }
}

/**
 * Request `printable`: the document as edited, in `order`, not tidied, and
 * without encryption.
 * @param {{ order?: number[] | null }} args
 */
export function printable({ order = null }) {
  const doc = needDoc();
  return moved(
    fromSource(
      doc,
      (copy) => {
        if (order !== null) rearrange(copy, order, true);
      },
      PRINT_OPTS,
    ),
  );
}
