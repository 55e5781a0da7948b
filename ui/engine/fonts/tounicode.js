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
 * Text of UTF-16 code units, without spreading them into one call (a long
 * destination would exceed the stack).
 * @param {number[]} list
 */
function fromUnits(list) {
  if (list.length === 1) return String.fromCharCode(list[0]);
  let text = "";
  for (const unit of list) text += String.fromCharCode(unit);
  return text;
}

/**
 * The codes from 0 to `max` not taken yet, each found in nearly constant
 * time: `next(code)` is the first free code from `code` on (`max` + 1 when
 * none is left), and `take(code)` marks one taken.
 * @param {number} max
 */
function freeCodes(max) {
  // Each entry points at a code at or after it that may be free; paths are
  // shortened as they are followed.
  const ahead = new Int32Array(max + 2);
  for (let k = 0; k < ahead.length; k++) ahead[k] = k;
  /** @param {number} code */
  const next = (code) => {
    let root = code;
    while (ahead[root] !== root) root = ahead[root];
    while (ahead[code] !== root) {
      const up = ahead[code];
      ahead[code] = root;
      code = up;
    }
    return root;
  };
  /** @param {number} code */
  const take = (code) => {
    if (code <= max) ahead[code] = code + 1;
  };
  return { next, take };
}

/**
 * The table from character to code of a ToUnicode CMap. Each code shows the
 * character of its first definition, single codes (bfchar) read before ranges
 * (bfrange); where several codes show one character, the first defined wins.
 * Codes above 0xFF (one-byte fonts) or 0xFFFF (two-byte fonts) are not
 * accepted. Every code is looked at once at most, so a map of many
 * overlapping full ranges costs no more than one.
 * @param {string} text the CMap's decoded bytes, one character per byte
 * @param {boolean} twoByte
 * @returns {Map<string, number>}
 */
export function parseToUnicode(text, twoByte) {
  const max = twoByte ? 0xffff : 0xff;
  /** @type {Map<string, number>} */
  const table = new Map();
  const codes = freeCodes(max);
  /**
   * @param {number} code
   * @param {string} c
   */
  const add = (code, c) => {
    codes.take(code);
    if (!table.has(c)) table.set(c, code);
  };

  for (const section of sections(text, "beginbfchar", "endbfchar")) {
    const list = tokens(section).filter((t) => t.startsWith("<"));
    for (let k = 0; k + 1 < list.length; k += 2) {
      const src = hexOf(list[k]);
      if (src === "") continue;
      const code = parseInt(src, 16);
      const dest = units(list[k + 1]);
      if (dest.length === 0 || code > max || codes.next(code) !== code) continue;
      add(code, fromUnits(dest));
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
      const high = Math.min(parseInt(hexOf(hi), 16), low + 0xffff, max);
      k += 2;
      if (list[k] === "[") {
        k++;
        /** @type {string[]} */
        const strings = [];
        while (k < list.length && list[k] !== "]") strings.push(list[k++]);
        k++;
        if (Number.isNaN(low) || Number.isNaN(high)) continue;
        for (
          let code = codes.next(low);
          code <= high && code - low < strings.length;
          code = codes.next(code)
        ) {
          const dest = units(strings[code - low]);
          if (dest.length === 0) codes.take(code);
          else add(code, fromUnits(dest));
        }
      } else {
        const dest = units(list[k++]);
        if (Number.isNaN(low) || Number.isNaN(high) || dest.length === 0) continue;
        const prefix = fromUnits(dest.slice(0, -1));
        const last = dest[dest.length - 1];
        for (let code = codes.next(low); code <= high; code = codes.next(code)) {
          const unit = last + (code - low);
          if (unit > 0xffff) break;
          add(code, prefix + String.fromCharCode(unit));
        }
      }
    }
  }
  return table;
}
