// @ts-check
// A page set in a Type 3 font, whose glyphs are drawn by content streams and
// which has no font program, as TeX's bitmap fonts and some plotting tools make.
import { makeDoc, bytesOf } from "./build.mjs";

/** The line the page shows. */
export const TYPE3_TEXT = "abcabc";

/** The bytes of a one-page PDF with one line, TYPE3_TEXT, in a Type 3 font. */
export function type3PdfBytes() {
  const doc = makeDoc([{ box: [0, 0, 300, 200], content: "BT /T3 20 Tf 20 100 Td (abcabc) Tj ET" }], {});
  try {
    const procs = doc.newDictionary();
    // Glyph names no glyph list knows: the encoding tells nothing of their letters.
    ["g1", "g2", "g3"].forEach((name, k) => {
      procs.put(
        name,
        doc.addStream(`${500 + 100 * k} 0 0 0 ${400 + 100 * k} 700 d1 0 0 ${400 + 100 * k} 700 re f`, {}),
      );
    });
    const differences = doc.newArray();
    differences.push(97);
    for (const name of ["g1", "g2", "g3"]) differences.push(doc.newName(name));
    const font = doc.addObject({
      Type: doc.newName("Font"),
      Subtype: doc.newName("Type3"),
      FontBBox: [0, 0, 700, 700],
      FontMatrix: [0.001, 0, 0, 0.001, 0, 0],
      CharProcs: procs,
      Encoding: { Type: doc.newName("Encoding"), Differences: differences },
      FirstChar: 97,
      LastChar: 99,
      Widths: [500, 600, 700],
    });
    const page = doc.findPage(0);
    page.get("Resources").put("Font", doc.newDictionary());
    page.get("Resources").get("Font").put("T3", font);
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}
