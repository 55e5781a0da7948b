// @ts-check
// The contract between the window and the document engine: every request the
// engine answers, with its argument record and the value of its reply, and the
// messages that carry them. Both halves import this module and nothing of each
// other. Coordinates are page coordinates unless a field says otherwise:
// points from the top-left corner of the page's bounds, y downwards.

// ---------------------------------------------------------------------------
// Records shared by several requests.

/** @typedef {{ w: number, h: number }} PageSize */

/** @typedef {[number, number, number]} RGB a colour, each component from 0 to 1 */

/**
 * The document properties that Tidy would remove.
 * @typedef {object} Meta
 * @property {Record<string, string>} info the Info entries present with a non-empty value
 *   (MuPDF cuts a value to 499 bytes); dates as stored, in the PDF date form
 * @property {boolean} xmp the catalog has a Metadata entry
 */

/**
 * The reply of an `open` or `unlock` that unlocked the document.
 * @typedef {{ pages: PageSize[], meta: Meta }} Info
 */

/** @typedef {{ locked: true }} Locked the document needs its password */

/**
 * A link on a page.
 * @typedef {object} LinkRecord
 * @property {number} x
 * @property {number} y
 * @property {number} w
 * @property {number} h
 * @property {string} [uri] a link that leaves the document, its URI unchanged
 * @property {number} [page] a link inside the document: the destination's page index
 * @property {number} [destY] the destination's y on that page, when it names one
 */

/**
 * One line of a page's text.
 * @typedef {object} LineBox
 * @property {number} idx index of the line in the page's line list
 * @property {string} text
 * @property {number} size
 * @property {boolean} editable the line is horizontal
 * @property {number} x
 * @property {number} y
 * @property {number} w
 * @property {number} h
 * @property {number} base the baseline's y
 * @property {boolean} serif
 * @property {boolean} bold
 * @property {boolean} italic
 * @property {boolean} mono
 * @property {RGB} color
 */

/**
 * The reply of an edit.
 * @typedef {object} EditResult
 * @property {string | null} font the font drawn with, without a subset prefix; null when nothing was drawn
 * @property {boolean} substitute a line's own font could not write any letter
 * @property {boolean} [partly] the line's own font was used and some letter is in the standard font
 */

/**
 * Eight numbers: the upper-left, upper-right, lower-left and lower-right corners.
 * @typedef {[number, number, number, number, number, number, number, number]} Quad
 */

/** @typedef {[number, number]} Point */

/**
 * A reply to a comment, shown under it.
 * @typedef {object} ReplyRecord
 * @property {string} author
 * @property {number | null} date milliseconds since 1970 UTC
 * @property {string} text
 */

/**
 * A comment annotation of a page (replies excluded: they hang under their comment).
 * @typedef {object} CommentRecord
 * @property {number} id the object number of its dictionary; -1 for a direct object
 * @property {string} type its subtype: "Text", "Highlight", …
 * @property {[number, number, number, number]} rect its box as drawn
 * @property {Quad[]} [quads] markup only: the marked pieces
 * @property {string} text
 * @property {string} author
 * @property {number | null} date milliseconds since 1970 UTC, when it reads as a date
 * @property {RGB | null} color
 * @property {ReplyRecord[]} replies
 */

/**
 * Rendered pixels: rows of red, green, blue and alpha, without gaps. `data`
 * may view the start of a longer buffer; once painted, the buffer goes back
 * to the engine with `recycle`.
 * @typedef {{ w: number, h: number, data: Uint8Array<ArrayBuffer> }} Pixels
 */

/**
 * Areas of one page: `i` its page index, `rects` its areas [x0, y0, x1, y1].
 * @typedef {{ i: number, rects: [number, number, number, number][] }} PageAreas
 */

/**
 * What a redaction removed, summed over its pages.
 * @typedef {object} RedactTotals
 * @property {number} glyphs visible letters removed because they lay under an area
 * @property {number} restored letters next to them that the redaction also took and that were drawn back
 * @property {number} lost such letters that couldn't be drawn back, gone too
 */

// ---------------------------------------------------------------------------
// The requests.

/**
 * A rectangle of whole pixels in a page's image: `x`, `y` from its top-left corner.
 * @typedef {{ x: number, y: number, w: number, h: number }} PixelRect
 */

/**
 * Every engine request: its argument record and the value of its reply.
 * @typedef {object} Requests
 * @property {{ args: { data: Uint8Array | ArrayBuffer | Blob, keepPassword?: boolean }, value: Info | Locked }} open
 *   closes the current document and opens these bytes; with `keepPassword`, a
 *   protected file is unlocked with the password of the document it replaces.
 *   The engine reads a Blob's bytes itself and holds no other copy of them
 * @property {{ args: { pw: string }, value: Info | Locked }} unlock tries a password on the locked document
 * @property {{ args: { reload?: boolean }, value: void }} undo takes back the newest journal step;
 *   with `reload`, the document is then opened again from its own bytes, which empties the journal
 * @property {{ args: {}, value: void }} redo
 * @property {{ args: { i: number, w?: number, h?: number, scale?: number, clip?: PixelRect }, value: Pixels }} render
 *   page `i` drawn into exactly `w` × `h` pixels, or at `scale` pixels per point (pixels moved);
 *   with `clip`, only that part of the page so drawn: a tile of a large page
 * @property {{ args: { buffers: ArrayBuffer[] }, value: void }} recycle pixel buffers of earlier
 *   renders, painted and moved back for the next renders (moved, not copied)
 * @property {{ args: { i: number }, value: LinkRecord[] }} links
 * @property {{ args: { pages: number[] }, value: PageSize[] }} sizes the sizes of the listed pages, in order
 * @property {{ args: { i: number }, value: LineBox[] }} text the lines of page `i` that are not blank
 * @property {{ args: { i: number, idx: number, old: string, text: string }, value: EditResult }} editLine
 *   replaces line `idx` of page `i`, whose text must still be `old`
 * @property {{ args: { i: number, x: number, y: number, text: string, size?: number }, value: EditResult }} addText
 *   new text with its baseline's start at (`x`, `y`)
 * @property {{ args: { pages: number[], by: number }, value: PageSize[] }} rotate
 *   turns pages by a multiple of 90 degrees clockwise; their new sizes, in order
 * @property {{ args: { data: Uint8Array | ArrayBuffer, name?: string }, value: PageSize[] }} insert
 *   appends the pages of another PDF; the sizes of the pages added
 * @property {{ args: { tidy?: boolean, order?: number[] | null, extract?: boolean }, value: Uint8Array<ArrayBuffer> }} save
 *   the bytes of the file to write, pages in `order` (bytes moved)
 * @property {{ args: { order?: number[] | null }, value: Uint8Array<ArrayBuffer> }} printable
 *   the bytes handed to printing: pages in `order`, no password (bytes moved)
 * @property {{ args: { i: number, png: Uint8Array | ArrayBuffer, rect: number[] }, value: void }} sign
 *   draws the PNG picture into box `rect` [x0, y0, x1, y1] of page `i`, as part of the page's content
 * @property {{ args: { text: string }, value: PageAreas[] }} find every match of `text`, ignoring
 *   case, on every page of the file: the pages with matches, in page index order
 * @property {{ args: { areas: PageAreas[], color: RGB | null }, value: RedactTotals }} redact
 *   removes everything under the areas for good and covers them with boxes of `color`; one step
 * @property {{ args: { texts: string[] }, value: string[] }} findElsewhere where the texts still
 *   occur outside the pages' content (bookmarks, properties, attached files, form fields)
 * @property {{ args: { i: number }, value: CommentRecord[] }} comments the comments of page `i`
 * @property {{ args: {}, value: { i: number, n: number }[] }} commentCounts
 *   how many comments each page has; pages without any left out
 * @property {{ args: { i: number, p: Point, q: Point }, value: Quad[] }} select
 *   the letters a text selection from `p` to `q` covers
 * @property {{ args: { i: number, at: Point, text: string, author?: string, color: RGB }, value: number }} note
 *   a new note centred on `at`; its id
 * @property {{ args: { i: number, type: string, p: Point, q: Point, author?: string, color: RGB }, value: number }} markup
 *   marks the letters from `p` to `q` ("Highlight", "Underline", "StrikeOut" or "Squiggly"); its id
 * @property {{ args: { i: number, id: number, text: string, author?: string }, value: void }} commentText
 *   new text for a comment; `author` is put on it only when it has none
 * @property {{ args: { i: number, id: number, at: Point }, value: void }} moveNote
 *   the note's icon to `at` (its top-left corner), kept on the page
 * @property {{ args: { i: number, id: number }, value: void }} deleteComment a comment with its replies and pop-ups
 */

/** @typedef {keyof Requests} RequestName */

/**
 * @template {RequestName} K
 * @typedef {Requests[K]["args"]} ArgsOf
 */

/**
 * @template {RequestName} K
 * @typedef {Requests[K]["value"]} ValueOf
 */

/** The names of every request, as the engine's table of handlers holds them. */
export const REQUESTS = /** @type {const} */ ([
  "open",
  "unlock",
  "undo",
  "redo",
  "render",
  "links",
  "sizes",
  "text",
  "editLine",
  "addText",
  "rotate",
  "insert",
  "save",
  "printable",
  "recycle",
  "sign",
  "find",
  "redact",
  "findElsewhere",
  "comments",
  "commentCounts",
  "select",
  "note",
  "markup",
  "commentText",
  "moveNote",
  "deleteComment",
]);

// ---------------------------------------------------------------------------
// The messages.

/**
 * One request as sent to the engine.
 * @typedef {object} Request
 * @property {number} id numbers the requests 1, 2, 3, … in the order they are sent
 * @property {string} cmd
 * @property {Record<string, any>} [args]
 */

/**
 * One reply, in the order of the requests. A failure marked `fatal` means the
 * engine stopped: its MuPDF can't be trusted any more (a WebAssembly trap),
 * this and every later request fail with `fatal`, and the worker closes
 * itself; a fresh engine is needed to go on. A message that is not a request
 * (no usable id) is answered with `id` null.
 * @typedef {{ id: number, ok: true, value?: any } | { id: number | null, ok: false, error: string, fatal?: true }} Reply
 */

/**
 * What the engine posts once, before any reply: ready, or why it could not load.
 * @typedef {{ ready: true } | { loadError: string }} Hello
 */

const TRANSFER = Symbol("Transfer");

/**
 * A reply value whose byte buffers are moved to the other side, not copied.
 * @template T
 * @typedef {{ value: T, transfer: ArrayBuffer[], [TRANSFER]: true }} Transfer
 */

/**
 * Marks a handler's result so that `buffers` are moved with the reply.
 * @template T
 * @param {T} value
 * @param {ArrayBuffer[]} buffers
 * @returns {Transfer<T>}
 */
export function transfer(value, buffers) {
  return { [TRANSFER]: true, value, transfer: buffers };
}

/**
 * @param {unknown} result
 * @returns {result is Transfer<unknown>}
 */
export function isTransfer(result) {
  return typeof result === "object" && result !== null && TRANSFER in result;
}

/**
 * The handler of one request: takes its argument record and answers its
 * value (or a Transfer of it), or throws.
 * @template {RequestName} K
 * @typedef {(args: ArgsOf<K>) => ValueOf<K> | Transfer<ValueOf<K>>} Handler
 */

/**
 * The engine's one table of request handlers: a request without a handler
 * here is a type error.
 * @typedef {{ [K in RequestName]: Handler<K> }} HandlerTable
 */
