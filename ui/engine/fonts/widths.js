// @ts-check
// Glyph widths of a PDF font object, in units of the font size.

/**
 * @typedef {object} WidthTable
 * @property {boolean} cid a Type0 font: widths from its descendant's W and DW
 * @property {any[]} w the W array (Type0) or the Widths array (simple fonts), as plain values
 * @property {number} dw the default width, in thousandths (Type0)
 * @property {number | null} first FirstChar (simple fonts)
 * @property {number} scale what a Widths entry is multiplied by (simple fonts)
 */

/**
 * The plain value of an object, indirect references resolved.
 * @param {import("../../mupdf/mupdf.js").PDFObject} obj
 */
function plain(obj) {
  return obj.isNull() ? null : obj.asJS({});
}

/**
 * Reads the widths of a font object once, so that measuring does not go back
 * to the PDF objects for every glyph.
 * @param {import("../../mupdf/mupdf.js").PDFObject} font the font dictionary
 * @param {(obj: any) => any} hold registers MuPDF objects for release
 * @returns {WidthTable}
 */
export function readWidths(font, hold) {
  const subtype = hold(font.get("Subtype"));
  if (subtype.isName() && subtype.asName() === "Type0") {
    const desc = hold(font.get("DescendantFonts", 0));
    const w = plain(hold(desc.get("W")));
    const dw = hold(desc.get("DW"));
    return {
      cid: true,
      w: Array.isArray(w) ? w : [],
      dw: dw.isNumber() ? dw.asNumber() : 1000,
      first: null,
      scale: 0,
    };
  }
  const widths = plain(hold(font.get("Widths")));
  const first = hold(font.get("FirstChar"));
  let scale = 0.001;
  if (subtype.isName() && subtype.asName() === "Type3") {
    const m = hold(font.get("FontMatrix", 0));
    scale = m.isNumber() ? m.asNumber() : 0;
  }
  return {
    cid: false,
    w: Array.isArray(widths) ? widths : [],
    dw: 0,
    first: first.isNumber() ? first.asNumber() : null,
    scale,
  };
}

/**
 * The width of a code in units of the font size, or null when unknown.
 * Type0: the first W entry that covers the code, else DW (1000 when absent).
 * Simple fonts: Widths[code - FirstChar] times the scale, when in range.
 * @param {WidthTable} table
 * @param {number} code
 * @returns {number | null}
 */
export function pdfWidth(table, code) {
  if (table.cid) {
    const w = table.w;
    for (let k = 0; k < w.length;) {
      const start = w[k];
      if (typeof start !== "number") break;
      if (Array.isArray(w[k + 1])) {
        const list = w[k + 1];
        if (code >= start && code < start + list.length && typeof list[code - start] === "number") {
          return list[code - start] / 1000;
        }
        k += 2;
      } else if (typeof w[k + 1] === "number" && typeof w[k + 2] === "number") {
        if (code >= start && code <= w[k + 1]) return w[k + 2] / 1000;
        k += 3;
      } else break;
    }
    return table.dw / 1000;
  }
  if (table.first === null) return null;
  const at = code - table.first;
  if (at < 0 || at >= table.w.length || typeof table.w[at] !== "number") return null;
  return table.w[at] * table.scale;
}
