// @ts-check
// The state of the open document as the window shows it: the record S, made
// once and never replaced, and the predicates that read it.

import { readSetting } from "../store.js";

/** @typedef {import("../../protocol.js").PageSize} PageSize */
/**
 * A page's text, links and comments for the page view, in page coordinates (points).
 * @typedef {object} PageText
 * @property {import("../../protocol.js").LineBox[]} lines
 * @property {import("../../protocol.js").LinkRecord[]} links
 * @property {import("../../protocol.js").CommentRecord[]} comments
 */

/**
 * One change in the history.
 * @typedef {object} HistoryEntry
 * @property {number[]} [order] page-order entry: the order before the change
 * @property {number[]} [edit] one journal step touching these page indexes
 * @property {boolean} [resize] a rotation: the pages changed size
 * @property {{ sizes: PageSize[], before: number[], after: number[] }} [insert] pages appended
 * @property {boolean} [baked] its step is part of the document for good
 * @property {import("../../protocol.js").ArgsOf<"redact">} [redact] a redaction: the request as sent
 * @property {boolean} [comment] a comment step (its page is in `edit`)
 */

export const S = {
  /** @type {string | null} full path of the open file; where Save writes */
  path: null,
  /** last component of `path` */
  name: "",
  /**
   * The file's bytes as read (or as last saved), to open it again after the
   * engine stopped. A Blob: the browser keeps its bytes outside the page's
   * memory, so the only copy in it is the engine's.
   * @type {Blob | null}
   */
  bytes: null,
  /** @type {import("../host.js").DiskState | null} the file on disk when read or last saved */
  disk: null,
  /** @type {PageSize[]} page sizes in points, by page index */
  pages: [],
  /** @type {number[]} page indexes in display order */
  order: [],
  /** @type {HistoryEntry[]} history entries, newest last */
  undo: [],
  /** @type {HistoryEntry[]} */
  redo: [],
  /** @type {Set<number>} page indexes selected in Pages mode */
  sel: new Set(),
  /** @type {number | null} */
  anchor: null,
  scale: 1,
  fit: false,
  tidy: true,
  /** layout generation of the page view */
  gen: 0,
  /** @type {Set<number>} display positions inside the render band */
  shown: new Set(),
  /** @type {number[]} display positions waiting to be rendered, oldest first */
  queue: [],
  /** @type {Map<number, PageText>} page index to its text lines and links */
  text: new Map(),
  viewStale: false,
  /** how many documents have been loaded */
  docGen: 0,
  /**
   * Redaction marks not yet applied: page index → its areas [x0, y0, x1, y1]
   * in page coordinates, pages in the order they were first marked; a list is never empty.
   * @type {Map<number, [number, number, number, number][]>}
   */
  marks: new Map(),
  /** the colour of the boxes that cover redacted areas: "#" and six hexadecimal digits */
  redColor: "#d9d9d9",
};

/** Reads the settings the shell itself uses. */
export function readSettings() {
  const tidy = readSetting("quiltern.tidy");
  S.tidy = tidy === null ? true : tidy === "1";
}

/** A document is open (once one is, one always is). */
export function docOpen() {
  return S.bytes !== null;
}

/** `order` is exactly 0, 1, …, n−1 over the known pages. */
export function orderIsIdentity() {
  return S.order.length === S.pages.length && S.order.every((src, k) => src === k);
}

/** Unsaved changes: the page order moved, or a change was made in the document itself. */
export function dirty() {
  return docOpen() && (!orderIsIdentity() || S.undo.some((entry) => "edit" in entry));
}

const hasClass = (/** @type {string} */ name) => document.body.classList.contains(name);
export const pagesMode = () => hasClass("pagesMode");

/** A document is open and Pages mode is off. */
export const reading = () => docOpen() && !pagesMode();

// Page text is fetched asynchronously; a fetch that started before the page's
// entry was dropped must not store what it got. Each drop moves a stamp on.
let allDropped = 0;
/** @type {Map<number, number>} */
const dropped = new Map();

/**
 * Forgets the cached text of one page, or of every page without an index.
 * @param {number} [src]
 */
export function forgetText(src) {
  if (src === undefined) {
    S.text.clear();
    allDropped++;
    dropped.clear();
    return;
  }
  S.text.delete(src);
  dropped.set(src, (dropped.get(src) ?? 0) + 1);
}

/**
 * A token that changes whenever the page's text entry is dropped.
 * @param {number} src
 */
export function textStamp(src) {
  return `${allDropped}:${dropped.get(src) ?? 0}`;
}
