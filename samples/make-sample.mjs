// @ts-check
// Writes samples/sample.pdf, the document `make run` opens when given none:
// three pages of text, an internal link and a web link.
import * as mupdf from "../node_modules/mupdf/dist/mupdf.js";
import { writeFileSync } from "node:fs";

const doc = new mupdf.PDFDocument();
const font = doc.addSimpleFont(new mupdf.Font("Helvetica"), "Latin");
const bold = doc.addSimpleFont(new mupdf.Font("Helvetica-Bold"), "Latin");

/** @param {string} s */
const esc = (s) => s.replace(/[\\()]/g, (c) => "\\" + c);

/** @param {string} title @param {string[]} lines */
function page(title, lines) {
  let content = `BT /F2 22 Tf 72 740 Td (${esc(title)}) Tj ET\n`;
  lines.forEach((line, n) => {
    content += `BT /F1 12 Tf 72 ${700 - n * 18} Td (${esc(line)}) Tj ET\n`;
  });
  const resources = doc.addObject({ Font: { F1: font, F2: bold } });
  return doc.addPage([0, 0, 612, 792], 0, resources, content);
}

const pages = [
  page("Welcome to Quiltern", [
    "This small document ships with Quiltern so that there is something to look at.",
    "Select this text and copy it; the lines keep their breaks.",
    "Go to the last page: this line links to page 3.",
    "Visit https://example.org/ in your browser: this line is a web link.",
  ]),
  page("Page two", ["Zoom in and out: text stays sharp at every size.", "Scroll down for more."]),
  page("The last page", ["You followed the link. Scroll back up to return."]),
];
pages.forEach((p) => doc.insertPage(-1, p));

const first = doc.loadPage(0);
first.createLink([72, 92 + 36 - 4, 340, 92 + 36 + 12], doc.formatLinkURI({ page: 2, type: "Fit" }));
first.createLink([72, 92 + 54 - 4, 400, 92 + 54 + 12], "https://example.org/");
first.destroy();

const buffer = doc.saveToBuffer("garbage,compress");
writeFileSync(new URL("./sample.pdf", import.meta.url), buffer.asUint8Array());
buffer.destroy();
doc.destroy();
