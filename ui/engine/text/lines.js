// @ts-check
// Lines of text on a page, read from MuPDF's structured text. An edit draws
// its new text at the end of the page's content, where MuPDF reads it as a
// separate line; joining pieces puts such a piece back onto the line it
// continues, so an edited line is one line again.
//
// Geometry here is MuPDF's page space (points, y downwards); only the `text`
// reply is converted to page coordinates.

import { E, cached, page, bounds } from "../document.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").Font} Font
 * @typedef {import("../../mupdf/mupdf.js").PDFPage} PDFPage
 * @typedef {import("../../mupdf/mupdf.js").Page} Page
 */

/**
 * One character of a line.
 * @typedef {object} TextChar
 * @property {string} c the character as MuPDF reports it
 * @property {[number, number]} origin where the glyph starts on its baseline
 * @property {Font} font the glyph's font: within one reading of a page, characters
 *   of the same MuPDF font share one Font object (compare across readings with `fontKey`)
 * @property {number} size font size in points
 * @property {number[]} quad upper-left, upper-right, lower-left, lower-right corners (x, y)
 * @property {[number, number, number]} color fill colour, each from 0 to 1
 */

/**
 * One line of text.
 * @typedef {object} TextLine
 * @property {number[]} bbox [x0, y0, x1, y1]; of a joined line, the union of its pieces
 * @property {number} wmode 0 horizontal writing, 1 vertical
 * @property {[number, number]} dir the line's direction, a unit vector
 * @property {TextChar[]} chars in reading order, never empty
 * @property {Page} page the loaded page the line was read from
 * @property {string} text the characters joined: its code point k is chars[k]
 * @property {TextChar} style the dominant style: the first character with the most common style
 */

/** @typedef {import("../../protocol.js").LineBox} LineBox */

// ---------------------------------------------------------------------------
// Shared definitions.

const BLANKS = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
  0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff,
]);

/**
 * @param {string} c one character
 * @returns {boolean}
 */
export function isBlankChar(c) {
  // Most characters are printable ASCII: answer those without the set.
  const code = c.charCodeAt(0);
  if (code > 0x20 && code < 0x7f) return false;
  return BLANKS.has(/** @type {number} */ (c.codePointAt(0)));
}

/**
 * A text is blank when it is empty or has only blank characters.
 * @param {string} text
 * @returns {boolean}
 */
export function isBlank(text) {
  for (const c of text) if (!isBlankChar(c)) return false;
  return true;
}

/**
 * Where the next glyph would start: the origin plus the quad's bottom edge.
 * @param {TextChar} ch
 * @returns {[number, number]}
 */
export function endOf(ch) {
  const q = ch.quad;
  return [ch.origin[0] + (q[6] - q[4]), ch.origin[1] + (q[7] - q[5])];
}

/**
 * Distance from character a to character b along the line's direction.
 * @param {TextLine} line
 * @param {TextChar} a
 * @param {TextChar} b
 * @returns {number}
 */
export function along(line, a, b) {
  return (b.origin[0] - a.origin[0]) * line.dir[0] + (b.origin[1] - a.origin[1]) * line.dir[1];
}

/**
 * @param {TextLine} line
 * @returns {boolean}
 */
export function isHorizontal(line) {
  return line.wmode === 0 && Math.abs(line.dir[1]) < 0.001 && line.dir[0] > 0;
}

/**
 * The element at index ⌊count / 2⌋ of the sorted numbers (the upper middle for
 * an even count); 0 for none.
 * @param {number[]} numbers
 * @returns {number}
 */
export function median(numbers) {
  if (numbers.length === 0) return 0;
  const sorted = [...numbers].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/**
 * A glyph's position key: its origin with one decimal each, e.g. "72.0,705.3".
 * @param {{ origin: [number, number] }} ch
 * @returns {string}
 */
export function posKey(ch) {
  return `${oneDecimal(ch.origin[0])},${oneDecimal(ch.origin[1])}`;
}

/** @param {number} n */
function oneDecimal(n) {
  const text = n.toFixed(1);
  return text === "-0.0" ? "0.0" : text;
}

/**
 * The identity of a character's font: the same MuPDF font gives the same key,
 * whichever reading of the page the character came from.
 * @param {Font} font
 * @returns {number}
 */
export function fontKey(font) {
  return Number(font.pointer);
}

// ---------------------------------------------------------------------------
// Reading lines.

/**
 * The lines of a loaded page, in order, with continuing pieces joined.
 * The lines hold MuPDF fonts: release them with `dropLines` when done.
 * @param {Page} pg
 * @returns {TextLine[]}
 */
export function readLines(pg) {
  /** @type {Map<number, Font>} one Font object per MuPDF font */
  const fonts = new Map();
  /** @type {Font | null} the shared Font of the previous character: runs of one font are the rule */
  let lastFont = null;
  /** @type {TextLine[]} */
  const lines = [];
  /** @type {TextLine | null} */
  let line = null;
  const stext = pg.toStructuredText("preserve-whitespace");
  try {
    // `walk` makes new arrays for every box, point, quad and colour it reports,
    // so the records keep them rather than copies. It also makes a new Font for
    // every character: all but the first of each MuPDF font are released here.
    walkWhole(stext, {
      beginLine(bbox, wmode, dir) {
        // The style is chosen once the line is complete (`finish`).
        const style = /** @type {TextChar} */ (/** @type {unknown} */ (null));
        line = {
          bbox,
          wmode,
          dir: /** @type {[number, number]} */ (dir),
          chars: [],
          page: pg,
          text: "",
          style,
        };
      },
      onChar(c, origin, font, size, quad, color) {
        let shared = lastFont;
        if (shared !== null && shared.pointer === font.pointer) font.destroy();
        else {
          shared = fonts.get(fontKey(font)) ?? null;
          if (shared) font.destroy();
          else fonts.set(fontKey(font), (shared = font));
          lastFont = shared;
        }
        /** @type {TextLine} */ (line).chars.push({
          c,
          origin: /** @type {[number, number]} */ (origin),
          font: shared,
          size,
          quad,
          color: /** @type {[number, number, number]} */ (color),
        });
      },
      endLine() {
        if (line && line.chars.length > 0) {
          finish(line);
          lines.push(line);
        }
        line = null;
      },
    });
  } catch (e) {
    for (const font of fonts.values()) font.destroy();
    throw e;
  } finally {
    stext.destroy();
  }
  return joinPieces(lines);
}

/**
 * `stext.walk(walker)`, with characters outside the Basic Multilingual Plane
 * reported whole. MuPDF reports every character as its full code point, but
 * MuPDF.js's walker turns it into text with `String.fromCharCode`, which
 * keeps only its low 16 bits; for the length of the walk that conversion
 * reads code points beyond 0xFFFF whole.
 * @param {import("../../mupdf/mupdf.js").StructuredText} stext
 * @param {Parameters<import("../../mupdf/mupdf.js").StructuredText["walk"]>[0]} walker
 */
export function walkWhole(stext, walker) {
  const fromCharCode = String.fromCharCode;
  String.fromCharCode = function (...codes) {
    if (codes.length === 1 && codes[0] > 0xffff && codes[0] <= 0x10ffff)
      return String.fromCodePoint(codes[0]);
    return fromCharCode.apply(String, codes);
  };
  try {
    stext.walk(walker);
  } finally {
    String.fromCharCode = fromCharCode;
  }
}

/**
 * Releases the fonts that lines from one `readLines` hold.
 * @param {TextLine[]} lines
 */
export function dropLines(lines) {
  const fonts = new Set();
  let last = null;
  for (const line of lines) {
    for (const ch of line.chars) {
      if (ch.font !== last) fonts.add((last = ch.font));
    }
  }
  for (const font of fonts) font.destroy();
}

/**
 * Sets the line's text and dominant style from its characters.
 * @param {TextLine} line
 */
function finish(line) {
  let text = "";
  for (const ch of line.chars) text += ch.c;
  line.text = text;
  line.style = dominantStyle(line.chars);
}

/**
 * The first character of the style that most visible characters have; on a
 * tie, of the style that comes first. Without visible characters, the first one.
 * @param {TextChar[]} chars
 * @returns {TextChar}
 */
export function dominantStyle(chars) {
  /** @type {Map<string, { first: TextChar, count: number }>} in order of first appearance */
  const styles = new Map();
  // A line is mostly long runs of one style: the key is made only where the
  // style changes from the previous visible character.
  /** @type {TextChar | null} */
  let prev = null;
  /** @type {{ first: TextChar, count: number } | undefined} */
  let style;
  for (const ch of chars) {
    if (isBlankChar(ch.c)) continue;
    if (prev !== null && style !== undefined && sameStyle(prev, ch)) style.count++;
    else {
      const key = `${fontKey(ch.font)}|${ch.size.toFixed(2)}|${ch.color.join(",")}`;
      style = styles.get(key);
      if (style) style.count++;
      else styles.set(key, (style = { first: ch, count: 1 }));
    }
    prev = ch;
  }
  let best = null;
  for (const style of styles.values()) if (!best || style.count > best.count) best = style;
  return best ? best.first : chars[0];
}

/**
 * Whether two characters certainly have the same style key: the same Font
 * object, size and colour.
 * @param {TextChar} a
 * @param {TextChar} b
 * @returns {boolean}
 */
function sameStyle(a, b) {
  const ca = a.color;
  const cb = b.color;
  return (
    a.font === b.font &&
    a.size === b.size &&
    ca.length === 3 &&
    cb.length === 3 &&
    ca[0] === cb[0] &&
    ca[1] === cb[1] &&
    ca[2] === cb[2]
  );
}

/**
 * The size used for the joining limits: the last character's, or 1 where it is 0.
 * @param {TextChar} last
 */
function limitSize(last) {
  return last.size || 1;
}

/**
 * Whether line `b` continues line `a`: both horizontal-mode, nearly the same
 * direction, and `b` starts on `a`'s baseline close after `a`'s end.
 * @param {TextLine} a
 * @param {TextLine} b
 * @returns {boolean}
 */
export function continues(a, b) {
  if (a.wmode !== 0 || b.wmode !== 0) return false;
  if (a.dir[0] * b.dir[0] + a.dir[1] * b.dir[1] < 0.999) return false;
  // The gap as in `gap`, without its arrays: this runs for every pair of lines.
  const last = a.chars[a.chars.length - 1];
  const s = limitSize(last);
  const q = last.quad;
  const to = b.chars[0].origin;
  const dx = to[0] - (last.origin[0] + (q[6] - q[4]));
  const dy = to[1] - (last.origin[1] + (q[7] - q[5]));
  const across = Math.abs(dx * a.dir[1] - dy * a.dir[0]);
  const ahead = dx * a.dir[0] + dy * a.dir[1];
  return across < 0.15 * s && ahead > -0.5 && ahead < 0.8 * s;
}

/**
 * From the end of `a`'s last character to the origin of `b`'s first.
 * @param {TextLine} a
 * @param {TextLine} b
 * @returns {[number, number]}
 */
function gap(a, b) {
  const e = endOf(a.chars[a.chars.length - 1]);
  const first = b.chars[0];
  return [first.origin[0] - e[0], first.origin[1] - e[1]];
}

/** The side of the cells that line ends are filed under, in points. */
const CELL = 16;

/**
 * Joins each line onto the first earlier line that it continues, with a space
 * between them where MuPDF would have put one.
 *
 * A line can only continue a line whose end is near its start, so the lines
 * kept are filed by the cell of their end: a new line looks at the cells
 * around its start, plus the few lines whose size lets them be continued from
 * further away than a cell. A page of many thousands of pieces costs time in
 * proportion to their number.
 * @param {TextLine[]} lines
 * @returns {TextLine[]}
 */
export function joinPieces(lines) {
  /** @type {TextLine[]} */
  const out = [];
  /** @type {Map<string, Set<number>>} indexes into `out` by the cell of their end */
  const cells = new Map();
  /** @type {Set<number>} indexes into `out` that reach further than a cell */
  const far = new Set();
  /** @type {(string | null)[]} the cell each line of `out` is filed under; null in `far` or nowhere */
  const filed = [];
  /** @type {Set<TextLine>} lines whose text and style must be read again */
  const joined = new Set();
  /** @param {number} x @param {number} y */
  const cellOf = (x, y) => `${Math.floor(x / CELL)},${Math.floor(y / CELL)}`;
  /** @param {number} k */
  const file = (k) => {
    const last = out[k].chars[out[k].chars.length - 1];
    const s = limitSize(last);
    // How far from its end a continuing line can start (see `continues`).
    const reach = Math.max(0.5, 0.8 * s) + 0.15 * s;
    filed[k] = null;
    if (!Number.isFinite(reach)) return; // nothing continues a line of no size
    if (reach > CELL) {
      far.add(k);
      return;
    }
    const [ex, ey] = endOf(last);
    const key = cellOf(ex, ey);
    const set = cells.get(key);
    if (set) set.add(k);
    else cells.set(key, new Set([k]));
    filed[k] = key;
  };
  /** @param {number} k */
  const unfile = (k) => {
    const key = filed[k];
    if (key === null) far.delete(k);
    else cells.get(key)?.delete(k);
  };

  for (const line of lines) {
    const [x, y] = line.chars[0].origin;
    let found = -1;
    /** @param {number} k */
    const consider = (k) => {
      if ((found < 0 || k < found) && continues(out[k], line)) found = k;
    };
    for (const k of far) consider(k);
    const cx = Math.floor(x / CELL);
    const cy = Math.floor(y / CELL);
    for (let dx = -1; dx <= 1; dx++) {
      for (let dy = -1; dy <= 1; dy++) cells.get(`${cx + dx},${cy + dy}`)?.forEach(consider);
    }
    if (found < 0) {
      out.push(line);
      file(out.length - 1);
      continue;
    }
    const a = out[found];
    unfile(found);
    const last = a.chars[a.chars.length - 1];
    const first = line.chars[0];
    const [gx, gy] = gap(a, line);
    const ahead = gx * a.dir[0] + gy * a.dir[1];
    if (last.c !== " " && first.c !== " " && ahead > 0.15 * limitSize(last)) {
      a.chars.push(spaceBetween(last, first));
    }
    for (const ch of line.chars) a.chars.push(ch);
    a.bbox = [
      Math.min(a.bbox[0], line.bbox[0]),
      Math.min(a.bbox[1], line.bbox[1]),
      Math.max(a.bbox[2], line.bbox[2]),
      Math.max(a.bbox[3], line.bbox[3]),
    ];
    joined.add(a);
    file(found);
  }
  // Once per joined line: a line joined many times is not read again each time.
  for (const a of joined) finish(a);
  return out;
}

/**
 * A space from the end of `last` to the start of `first`, in `last`'s style.
 * @param {TextChar} last
 * @param {TextChar} first
 * @returns {TextChar}
 */
function spaceBetween(last, first) {
  const e = endOf(last);
  const f = first.origin;
  const t = last.size;
  return {
    c: " ",
    origin: e,
    font: last.font,
    size: t,
    quad: [e[0], e[1] - 0.8 * t, f[0], f[1] - 0.8 * t, e[0], e[1] + 0.2 * t, f[0], f[1] + 0.2 * t],
    color: last.color,
  };
}

// ---------------------------------------------------------------------------
// The line cache and the `text` request.

/**
 * The cached lines of page `i`, read on first use.
 * @param {number} i
 * @returns {TextLine[]}
 */
export function lines(i) {
  const pg = page(i);
  return cached(E.lines, i, () => {
    const list = readLines(pg);
    return { list, destroy: () => dropLines(list) };
  }).list;
}

/**
 * Request `text`: a LineBox for every line of page `i` whose text is not blank.
 * @param {{ i: number }} args
 * @returns {LineBox[]}
 */
export function text({ i }) {
  const list = lines(i);
  const [x0, y0] = bounds(i);
  /** @type {LineBox[]} */
  const boxes = [];
  list.forEach((line, idx) => {
    if (!isBlank(line.text)) boxes.push(lineBox(line, idx, x0, y0));
  });
  return boxes;
}

/**
 * @param {TextLine} line
 * @param {number} idx
 * @param {number} x0
 * @param {number} y0
 * @returns {LineBox}
 */
function lineBox(line, idx, x0, y0) {
  const { size, font, color } = line.style;
  const [bx0, by0, bx1, by1] = line.bbox;
  const base = line.chars[0].origin[1] - y0;
  const horizontal = isHorizontal(line);
  return {
    idx,
    text: line.text,
    size,
    editable: horizontal,
    x: bx0 - x0,
    w: bx1 - bx0,
    // A horizontal line's box comes from its baseline and size: some fonts
    // report boxes several lines tall.
    y: horizontal ? base - 0.82 * size : by0 - y0,
    h: horizontal ? 1.08 * size : by1 - by0,
    base,
    serif: font.isSerif(),
    bold: font.isBold(),
    italic: font.isItalic(),
    mono: font.isMono(),
    color: [color[0], color[1], color[2]],
  };
}
