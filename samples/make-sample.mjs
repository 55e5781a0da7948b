// @ts-check
// Writes samples/sample.pdf, the document `make run` opens when given none:
// three pages of text, an internal link and a web link, made with the tests'
// PDF builder.
import { makeDoc, textAt, writeDoc } from "../tests/support/pdf/index.mjs";

/** Body text in F1, titles in F2. */
const FONTS = { F1: "Helvetica", F2: "Helvetica-Bold" };

/**
 * A page with a title and lines of text below it.
 * @param {string} title
 * @param {string[]} lines
 * @returns {import("../tests/support/pdf/index.mjs").PageRecipe}
 */
function page(title, lines) {
  const content = [
    textAt("F2", 22, 72, 740, title),
    ...lines.map((line, n) => textAt("F1", 12, 72, 700 - n * 18, line)),
  ];
  return { content: content.join("\n") + "\n" };
}

const doc = makeDoc(
  [
    page("Welcome to Quiltern", [
      "This small document ships with Quiltern so that there is something to look at.",
      "Select this text and copy it; the lines keep their breaks.",
      "Go to the last page: this line links to page 3.",
      "Visit https://example.org/ in your browser: this line is a web link.",
    ]),
    page("Page two", ["Zoom in and out: text stays sharp at every size.", "Scroll down for more."]),
    page("The last page", ["You followed the link. Scroll back up to return."]),
  ],
  FONTS,
);

// The links lie over the third and fourth lines of page 1 (link boxes are in
// page coordinates, y down from the top).
const first = doc.loadPage(0);
const lastPage = doc.formatLinkURI({
  type: "Fit",
  chapter: 0,
  page: 2,
  x: 0,
  y: 0,
  width: 0,
  height: 0,
  zoom: 0,
});
first.createLink([72, 92 + 36 - 4, 340, 92 + 36 + 12], lastPage).destroy();
first.createLink([72, 92 + 54 - 4, 400, 92 + 54 + 12], "https://example.org/").destroy();
first.destroy();

writeDoc(doc, new URL("./sample.pdf", import.meta.url), "garbage,compress");
doc.destroy();
