// @ts-check
// The engine's state: the one open document, the bytes it came from, the
// password that unlocked it, and the per-page caches of loaded pages, lines
// and structured text. Every change to the document goes through `operation`,
// so it is one named step of MuPDF's undo journal or nothing at all.

import * as mupdf from "../mupdf/mupdf.js";
import { readMeta } from "./meta.js";

/**
 * @typedef {object} EngineState
 * @property {mupdf.PDFDocument | null} doc the open document, or null
 * @property {boolean} locked the document needs a password that was not given yet
 * @property {Uint8Array | mupdf.Buffer | Blob | null} source the bytes the document was
 *   last loaded from, which the document reads where they are: given bytes, MuPDF's own
 *   buffer, or the window's Blob, read part by part as MuPDF asks for them
 * @property {string | null} password the password that unlocked `doc`
 * @property {Map<number, mupdf.PDFPage>} pages loaded pages by page index
 * @property {Map<number, { list: import("./text/lines.js").TextLine[], destroy(): void }>} lines
 *   lines of text by page index, with the release of the fonts they hold (textlines.js)
 * @property {Map<number, mupdf.StructuredText>} stext structured text by page index
 * @property {Map<number, mupdf.DisplayList>} lists display lists of the pages drawn last,
 *   by page index, least recently drawn first (render.js)
 */

/** @type {EngineState} */
export const E = {
  doc: null,
  locked: false,
  source: null,
  password: null,
  pages: new Map(),
  lines: new Map(),
  stext: new Map(),
  lists: new Map(),
};

export const NO_DOCUMENT = "No document is open";
export const LOCKED = "The document is locked: its password is needed first";
export const NOT_A_PDF = "Not a PDF";
export const NOT_LOCKED = "The document is not locked";
export const DAMAGED_PAGE = "This page can't be changed: its page object is missing from the file";
export const NO_PAGES_READ = "No pages could be read from this PDF: its page tree is damaged or empty";

// ---------------------------------------------------------------------------
// The document and its pages.

/**
 * The open, unlocked document; fails when there is none.
 * @returns {mupdf.PDFDocument}
 */
export function needDoc() {
  if (!E.doc) throw new Error(NO_DOCUMENT);
  if (E.locked) throw new Error(LOCKED);
  return E.doc;
}

/**
 * The cached entry under `i`, made by `make` on first use.
 * @template T
 * @param {Map<number, T>} cache
 * @param {number} i
 * @param {() => T} make
 * @returns {T}
 */
export function cached(cache, i, make) {
  let entry = cache.get(i);
  if (entry === undefined) {
    entry = make();
    cache.set(i, entry);
  }
  return entry;
}

/**
 * The entry under `i` from a cache of the entries used last, made by `make`
 * when missing. The cache keeps its entries in the order of their last use;
 * beyond `limit` entries the one unused longest is let go through `release`.
 * @template T
 * @param {Map<number, T>} cache
 * @param {number} i
 * @param {() => T} make
 * @param {number} limit
 * @param {(entry: T) => void} release
 * @returns {T}
 */
export function cachedRecent(cache, i, make, limit, release) {
  let entry = cache.get(i);
  if (entry === undefined) {
    entry = make();
    while (cache.size >= limit) {
      const [oldest, old] = /** @type {[number, T]} */ (cache.entries().next().value);
      cache.delete(oldest);
      release(old);
    }
  } else {
    cache.delete(i); // to the end: used most recently
  }
  cache.set(i, entry);
  return entry;
}

/**
 * `i` when it is the index of a page of `doc`. (MuPDF.js would quietly wrap
 * an index of 2^32 or more to a small one.)
 * @param {mupdf.PDFDocument} doc
 * @param {unknown} i
 * @returns {number}
 */
export function pageIndex(doc, i) {
  if (
    !Number.isInteger(i) ||
    /** @type {number} */ (i) < 0 ||
    /** @type {number} */ (i) >= doc.countPages()
  ) {
    throw new Error(`Invalid page index: ${i}`);
  }
  return /** @type {number} */ (i);
}

/**
 * Page `i` of the document (index in file order), loaded once and cached.
 * @param {number} i
 * @returns {mupdf.PDFPage}
 */
export function page(i) {
  const doc = needDoc();
  return cached(E.pages, pageIndex(doc, i), () => doc.loadPage(i));
}

/**
 * Fails with a clear message when a page's object is no dictionary (a page
 * tree that names an object the file lacks): nothing can be written on it.
 * @param {mupdf.PDFObject} obj the page's object
 */
export function needPageDict(obj) {
  if (!obj.isDictionary()) throw new Error(DAMAGED_PAGE);
}

/**
 * The page's bounds in MuPDF's page space: its crop box with rotation applied.
 * @param {number} i
 * @returns {mupdf.Rect}
 */
export function bounds(i) {
  return page(i).getBounds();
}

/**
 * @param {number} i
 * @returns {{ w: number, h: number }}
 */
export function pageSize(i) {
  const [x0, y0, x1, y1] = bounds(i);
  return { w: x1 - x0, h: y1 - y0 };
}

/**
 * The page's structured text, used for selecting text.
 * @param {number} i
 * @returns {mupdf.StructuredText}
 */
export function stext(i) {
  const p = page(i);
  return cached(E.stext, i, () => p.toStructuredText("preserve-whitespace"));
}

/**
 * @template T
 * @param {Map<number, T & { destroy(): void }>} cache
 * @param {number} [i]
 */
function drop(cache, i) {
  if (i === undefined || i === null) {
    for (const entry of cache.values()) entry.destroy();
    cache.clear();
    return;
  }
  const entry = cache.get(i);
  if (entry === undefined) return;
  entry.destroy();
  cache.delete(i);
}

/**
 * Drops page `i` from all caches, or every page when `i` is absent, and
 * releases their MuPDF objects. Lines and structured text go before the page
 * they were read from.
 * @param {number} [i]
 */
export function forget(i) {
  // Pages may share content streams and resources, so a change to one page
  // can change how others look: every display list goes.
  drop(E.lists);
  drop(E.lines, i);
  drop(E.stext, i);
  for (const [k, p] of E.pages) if (i === undefined || i === null || k === i) releaseAnnots(p);
  drop(E.pages, i);
}

/**
 * Releases the annotation objects MuPDF.js keeps with a loaded page once its
 * annotations were asked for (`getAnnotations`); they go with the page.
 * @param {mupdf.PDFPage} p
 */
function releaseAnnots(p) {
  const list = /** @type {{ _annots?: mupdf.PDFAnnotation[] }} */ (/** @type {unknown} */ (p))._annots;
  if (list) for (const annot of list) annot.destroy();
}

// ---------------------------------------------------------------------------
// Changes as journal steps.

/**
 * Runs `fn` as one undoable step named `name`. If it fails, everything it
 * changed is discarded and the journal gets no step. The caches of page `i`
 * (of every page when `i` is absent) are dropped either way.
 * @template T
 * @param {string} name
 * @param {number | undefined | null} i
 * @param {() => T} fn
 * @returns {T}
 */
export function operation(name, i, fn) {
  const doc = needDoc();
  const which = i ?? undefined;
  doc.beginOperation(name);
  let result;
  try {
    result = fn();
  } catch (e) {
    try {
      doc.abandonOperation();
    } finally {
      forget(which);
    }
    throw e;
  }
  try {
    doc.endOperation();
  } finally {
    forget(which);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Opening, unlocking, undo and redo.

/**
 * Opens PDF bytes as a separate document; fails with "Not a PDF" when MuPDF
 * opens them as something else. The document reads the bytes where they are,
 * as long as it lives (they must not change meanwhile): a file of hundreds of
 * megabytes is not copied into MuPDF's memory as well.
 * @param {Uint8Array | mupdf.Buffer | Blob} bytes
 * @returns {mupdf.PDFDocument}
 */
export function openPdf(bytes) {
  if (bytes instanceof mupdf.Buffer) return asPdf(mupdf.Document.openDocument(bytes, "application/pdf"));
  const size = bytes instanceof Uint8Array ? bytes.length : bytes.size;
  const part = bytes instanceof Uint8Array ? bytes.subarray.bind(bytes) : blobParts(bytes);
  const stream = new mupdf.Stream({
    fileSize: () => size,
    read(memory, offset, length, position) {
      const n = Math.max(0, Math.min(length, size - position));
      if (n > 0) memory.set(part(position, position + n), offset);
      return n;
    },
    close() {},
  });
  try {
    return asPdf(mupdf.Document.openDocument(stream, "application/pdf"));
  } finally {
    // The document holds the stream as long as it needs it.
    stream.destroy();
  }
}

/**
 * @param {mupdf.Document} doc
 * @returns {mupdf.PDFDocument}
 */
function asPdf(doc) {
  const pdf = doc.asPDF();
  if (!pdf) {
    doc.destroy();
    throw new Error(NOT_A_PDF);
  }
  return pdf;
}

/**
 * For a document whose page tree gives no pages and that MuPDF did not repair
 * on opening: the same bytes with their cross-reference pointer taken away,
 * which makes MuPDF rebuild the file's structure by reading it whole, and
 * the document opened from them, when that finds pages. Null otherwise.
 * @param {mupdf.PDFDocument} doc
 * @param {Uint8Array | Blob} source
 * @returns {{ doc: mupdf.PDFDocument, source: Uint8Array } | null}
 */
function withoutPagesRepaired(doc, source) {
  if (doc.countPages() > 0 || doc.wasRepaired()) return null;
  const bytes = source instanceof Uint8Array ? source : blobBytes(source);
  const at = lastIndexOf(bytes, "startxref");
  if (at < 0) return null;
  const copy = bytes.slice();
  copy.set(new TextEncoder().encode("startxrex"), at);
  let again = null;
  try {
    again = openPdf(copy);
    if (!again.needsPassword() && again.countPages() > 0) return { doc: again, source: copy };
  } catch {
    // The repair found nothing better: the document is refused as it stands.
  }
  again?.destroy();
  return null;
}

/**
 * The position of the last `word` (ASCII) in `bytes`, or -1.
 * @param {Uint8Array} bytes
 * @param {string} word
 */
function lastIndexOf(bytes, word) {
  const codes = Array.from(word, (c) => c.charCodeAt(0));
  outer: for (let at = bytes.length - codes.length; at >= 0; at--) {
    for (let k = 0; k < codes.length; k++) if (bytes[at + k] !== codes[k]) continue outer;
    return at;
  }
  return -1;
}

/** Drops the current document and every cache entry; keeps bytes and password. */
export function closeDoc() {
  forget();
  if (E.doc) E.doc.destroy();
  E.doc = null;
  E.locked = false;
}

/**
 * The file's bytes as given, or the Blob they are in: the browser keeps a
 * Blob's bytes outside the page's memory, and the document reads them part by
 * part as it needs them (`blobParts`), so no whole copy of the file is made.
 * @param {unknown} data
 * @returns {Uint8Array | Blob}
 */
function fileBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (typeof Blob === "function" && data instanceof Blob && typeof FileReaderSync === "function") return data;
  throw new Error("open needs the file's bytes");
}

/** A Blob is read in parts of this size… */
const BLOB_PART = 256 << 10;
/** …and this many of the parts read last are kept. */
const BLOB_PARTS_KEPT = 16;

/**
 * Lets go of a buffer's memory at once where the browser can: the garbage
 * collector would free it only later, after many more parts were read.
 * @param {ArrayBufferLike} buffer
 */
function release(buffer) {
  /** @type {{ transfer?: (length: number) => ArrayBuffer }} */ (/** @type {unknown} */ (buffer)).transfer?.(
    0,
  );
}

/**
 * Reads bytes `from`..`to` of a Blob, through a few parts of it kept from
 * earlier reads: MuPDF reads a file in many small pieces, mostly near each other.
 * @param {Blob} blob
 * @returns {(from: number, to: number) => Uint8Array}
 */
function blobParts(blob) {
  const reader = new FileReaderSync();
  /** @type {Map<number, Uint8Array>} parts by index, least recently used first */
  const kept = new Map();
  /** @param {number} k */
  const partAt = (k) =>
    cachedRecent(
      kept,
      k,
      () => new Uint8Array(reader.readAsArrayBuffer(blob.slice(k * BLOB_PART, (k + 1) * BLOB_PART))),
      BLOB_PARTS_KEPT,
      (old) => release(old.buffer),
    );
  return (from, to) => {
    const first = Math.floor(from / BLOB_PART);
    const last = Math.floor((to - 1) / BLOB_PART);
    if (first === last) return partAt(first).subarray(from - first * BLOB_PART, to - first * BLOB_PART);
    const out = new Uint8Array(to - from);
    for (let k = first; k <= last; k++) {
      const start = Math.max(from, k * BLOB_PART);
      const end = Math.min(to, (k + 1) * BLOB_PART);
      out.set(partAt(k).subarray(start - k * BLOB_PART, end - k * BLOB_PART), start - from);
    }
    return out;
  };
}

/** Bytes read from a Blob at a time when it is read whole. */
const BLOB_SLICE = 8 << 20;

/**
 * A Blob's bytes, read part by part straight into their place: nothing but
 * the result and one part is held at any time.
 * @param {Blob} blob
 * @returns {Uint8Array<ArrayBuffer>}
 */
function blobBytes(blob) {
  const bytes = new Uint8Array(blob.size);
  const reader = new FileReaderSync();
  for (let at = 0; at < blob.size; at += BLOB_SLICE) {
    const part = reader.readAsArrayBuffer(blob.slice(at, at + BLOB_SLICE));
    bytes.set(new Uint8Array(part), at);
    release(part);
  }
  return bytes;
}

/** @typedef {import("../protocol.js").Info} Info */

/**
 * The page sizes and document properties of the open document. Turns on the
 * journal and leaves every page loaded in the page cache.
 * @returns {Info}
 */
export function info() {
  const doc = needDoc();
  doc.enableJournal();
  const pages = [];
  const n = doc.countPages();
  if (n === 0) throw new Error(NO_PAGES_READ);
  for (let i = 0; i < n; i++) pages.push(pageSize(i));
  return { pages, meta: readMeta(doc) };
}

/**
 * `info()`, or no document at all when it fails.
 * @returns {Info}
 */
function infoOrClose() {
  try {
    return info();
  } catch (e) {
    closeDoc();
    dropSource();
    throw e;
  }
}

/** Lets go of the bytes the document was loaded from (the document may still hold them). */
function dropSource() {
  if (E.source instanceof mupdf.Buffer) E.source.destroy();
  E.source = null;
}

/**
 * The bytes the document was last loaded from, as a copy of their own.
 * @returns {Uint8Array<ArrayBuffer>}
 */
export function loadedBytes() {
  if (!E.source) throw new Error(NO_DOCUMENT);
  if (E.source instanceof mupdf.Buffer) return E.source.asUint8Array().slice();
  return E.source instanceof Uint8Array ? E.source.slice() : blobBytes(E.source);
}

/**
 * Request `open`: closes the current document and opens `data`.
 * With `keepPassword`, a protected file is unlocked with the password of the
 * document it replaces (the reopening of a file that was just saved).
 * The document reads the bytes where they are: the engine holds no other copy.
 * @param {{ data?: Uint8Array | ArrayBuffer | Blob, keepPassword?: boolean }} args
 * @returns {Info | { locked: true }}
 */
export function open({ data, keepPassword }) {
  const pw = keepPassword ? E.password : null;
  closeDoc();
  dropSource();
  E.password = null;
  const bytes = fileBytes(data);
  E.doc = openPdf(bytes);
  E.source = bytes;
  const repaired = E.doc.needsPassword() ? null : withoutPagesRepaired(E.doc, bytes);
  if (repaired) {
    E.doc.destroy();
    E.doc = repaired.doc;
    E.source = repaired.source;
  }
  if (E.doc.needsPassword()) {
    if (pw === null || E.doc.authenticatePassword(pw) === 0) {
      E.locked = true;
      return { locked: /** @type {const} */ (true) };
    }
    E.password = pw;
  }
  return infoOrClose();
}

/**
 * Request `unlock`: tries `pw` on the locked document.
 * @param {{ pw?: string }} args
 * @returns {Info | { locked: true }}
 */
export function unlock({ pw }) {
  if (!E.doc) throw new Error(NO_DOCUMENT);
  // Authenticating an unlocked document again, even with a wrong password,
  // changes the key MuPDF writes it with.
  if (!E.locked) throw new Error(NOT_LOCKED);
  const text = pw ?? "";
  if (E.doc.authenticatePassword(text) === 0) return { locked: /** @type {const} */ (true) };
  E.locked = false;
  E.password = text;
  return infoOrClose();
}

/**
 * Request `undo`. With `reload`, the document is then written out as it stands
 * and opened again from those bytes, which empties the journal (redacting an
 * image again after undoing its redaction otherwise draws a blank page).
 * @param {{ reload?: boolean }} args
 */
export function undo({ reload }) {
  const doc = needDoc();
  if (doc.canUndo()) doc.undo();
  forget();
  if (reload) {
    const buffer = doc.saveToBuffer("");
    closeDoc();
    dropSource();
    E.source = buffer;
    const again = openPdf(buffer);
    E.doc = again;
    if (again.needsPassword()) again.authenticatePassword(E.password ?? "");
    again.enableJournal();
  }
}

/** Request `redo`. */
export function redo() {
  const doc = needDoc();
  if (doc.canRedo()) doc.redo();
  forget();
}
