// @ts-check
// A page whose text has characters outside the Basic Multilingual Plane: a
// simple Helvetica font whose ToUnicode map reads some codes as mathematical
// letters and an emoji, as mathematical typesetting and chat exports do.
import { makeDoc, bytesOf, textAt } from "./build.mjs";

/** The text the page shows, as a reader extracts it. */
export const ASTRAL_TEXT = "x = \u{1D400} + \u{1D6C2}\u{1F600}";

// Codes of the line's characters: "A" reads as U+1D400, "B" as U+1D6C2, "C" as U+1F600;
// the other printable codes as themselves.
const CMAP = `/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CMapName /Astral def 1 begincodespacerange <00> <FF> endcodespacerange
3 beginbfchar <41> <D835DC00> <42> <D835DEC2> <43> <D83DDE00> endbfchar
2 beginbfrange <20> <40> <0020> <44> <7E> <0044> endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end`;

/** The bytes of a one-page PDF whose only line is ASTRAL_TEXT at (72, 700). */
export function astralPdfBytes() {
  const doc = makeDoc([{ box: [0, 0, 400, 800], content: textAt("F1", 24, 72, 700, "x = A + BC") }], {
    F1: "Helvetica",
  });
  try {
    const font = doc.findPage(0).get("Resources").get("Font").get("F1");
    font.put("ToUnicode", doc.addStream(CMAP, {}));
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}
