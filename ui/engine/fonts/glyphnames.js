// @ts-check
// The glyph names that simple fonts' encodings are read with, each standing for
// the character the Adobe Glyph List gives it. Names not here are unknown.

const ASCII_NAMES = [
  "space",
  "exclam",
  "quotedbl",
  "numbersign",
  "dollar",
  "percent",
  "ampersand",
  "quotesingle",
  "parenleft",
  "parenright",
  "asterisk",
  "plus",
  "comma",
  "hyphen",
  "period",
  "slash",
  "zero",
  "one",
  "two",
  "three",
  "four",
  "five",
  "six",
  "seven",
  "eight",
  "nine",
  "colon",
  "semicolon",
  "less",
  "equal",
  "greater",
  "question",
  "at",
  ..."ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  "bracketleft",
  "backslash",
  "bracketright",
  "asciicircum",
  "underscore",
  "grave",
  ..."abcdefghijklmnopqrstuvwxyz",
  "braceleft",
  "bar",
  "braceright",
  "asciitilde",
];

/** @type {Record<string, number>} */
const OTHERS = {
  quoteright: 0x2019,
  quoteleft: 0x2018,
  quotedblleft: 0x201c,
  quotedblright: 0x201d,
  endash: 0x2013,
  emdash: 0x2014,
  bullet: 0x2022,
  fi: 0xfb01,
  fl: 0xfb02,
  dagger: 0x2020,
  section: 0xa7,
  paragraph: 0xb6,
  degree: 0xb0,
  copyright: 0xa9,
  registered: 0xae,
  trademark: 0x2122,
  ellipsis: 0x2026,
  minus: 0x2212,
  periodcentered: 0xb7,
  eacute: 0xe9,
  egrave: 0xe8,
  aacute: 0xe1,
  agrave: 0xe0,
  odieresis: 0xf6,
  udieresis: 0xfc,
  adieresis: 0xe4,
  ccedilla: 0xe7,
};

/** @type {Map<string, string>} glyph name to character */
export const GLYPH_NAMES = new Map([
  ...ASCII_NAMES.map((name, k) => /** @type {[string, string]} */ ([name, String.fromCharCode(32 + k)])),
  ...Object.entries(OTHERS).map(
    ([name, cp]) => /** @type {[string, string]} */ ([name, String.fromCodePoint(cp)]),
  ),
]);

/**
 * The character a glyph name stands for, or null for an unknown name.
 * @param {string} name
 * @returns {string | null}
 */
export function glyphChar(name) {
  const known = GLYPH_NAMES.get(name);
  if (known !== undefined) return known;
  const uni = /^uni([0-9A-F]{4})$/.exec(name);
  return uni ? String.fromCharCode(parseInt(uni[1], 16)) : null;
}
