// @ts-check
// Reading a ToUnicode CMap backwards: from a character to the code that shows it.

/**
 * The hexadecimal digits of a string token, without brackets and whitespace.
 * @param {string} token
 */
function hexOf(token) {
  return token.slice(1, -1).replace(/\s+/g, "");
}

/**
 * A destination string's hexadecimal digits as UTF-16 code units, four digits
 * each (whitespace ignored, leftover digits ignored).
 * @param {string} token the string with its angle brackets
 * @returns {number[]}
 */
function units(token) {
  const digits = hexOf(token);
  const out = [];
  for (let k = 0; k + 4 <= digits.length; k += 4) out.push(parseInt(digits.slice(k, k + 4), 16));
  return out;
}

/**
 * The tokens of a CMap section: hexadecimal strings (their digits) and brackets.
 * @param {string} section
 * @returns {string[]}
 */
function tokens(section) {
  return section.match(/<[0-9A-Fa-f\s]*>|\[|\]/g) ?? [];
}

/**
 * The sections between `begin` and the next `end`, in order.
 * @param {string} text
 * @param {string} begin
 * @param {string} end
 */
function sections(text, begin, end) {
  const out = [];
  let at = 0;
  for (;;) {
    const start = text.indexOf(begin, at);
    if (start < 0) break;
    const stop = text.indexOf(end, start + begin.length);
    if (stop < 0) break;
    out.push(text.slice(start + begin.length, stop));
    at = stop + end.length;
  }
  return out;
}

/**
 * The table from character to code of a ToUnicode CMap. The first code found
 * for a character wins, and single codes (bfchar) are read before ranges
 * (bfrange), so they win over ranges. Codes above 0xFF (one-byte fonts) or
 * 0xFFFF (two-byte fonts) are not accepted.
 * @param {string} text the CMap's decoded bytes, one character per byte
 * @param {boolean} twoByte
 * @returns {Map<string, number>}
 */
export function parseToUnicode(text, twoByte) {
  const max = twoByte ? 0xffff : 0xff;
  /** @type {Map<string, number>} */
  const table = new Map();
  /**
   * @param {number} code
   * @param {number[]} dest
   */
  const add = (code, dest) => {
    if (dest.length === 0 || code > max) return;
    const c = String.fromCharCode(...dest);
    if (!table.has(c)) table.set(c, code);
  };

  for (const section of sections(text, "beginbfchar", "endbfchar")) {
    const list = tokens(section).filter((t) => t.startsWith("<"));
    for (let k = 0; k + 1 < list.length; k += 2) {
      const src = hexOf(list[k]);
      if (src === "") continue;
      add(parseInt(src, 16), units(list[k + 1]));
    }
  }

  for (const section of sections(text, "beginbfrange", "endbfrange")) {
    const list = tokens(section);
    let k = 0;
    while (k + 2 < list.length) {
      const [lo, hi] = [list[k], list[k + 1]];
      if (!lo.startsWith("<") || !hi.startsWith("<")) {
        k++;
        continue;
      }
      const low = parseInt(hexOf(lo), 16);
      const high = Math.min(parseInt(hexOf(hi), 16), low + 0xffff);
      k += 2;
      if (list[k] === "[") {
        k++;
        /** @type {string[]} */
        const strings = [];
        while (k < list.length && list[k] !== "]") strings.push(list[k++]);
        k++;
        for (let j = 0; j < strings.length && low + j <= high; j++) add(low + j, units(strings[j]));
      } else {
        const dest = units(list[k++]);
        if (Number.isNaN(low) || Number.isNaN(high) || dest.length === 0) continue;
        const last = dest[dest.length - 1];
        for (let code = low; code <= high && code <= max; code++) {
          const unit = last + (code - low);
          if (unit > 0xffff) break;
          add(code, [...dest.slice(0, -1), unit]);
        }
      }
    }
  }
  return table;
}
