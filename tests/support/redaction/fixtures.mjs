// @ts-check
// Documents that show what a redaction must remove and what it must keep: a
// photo and drawings, comments, links and form fields over an area, Redact
// annotations from another program, a scanned page, and a contract with a
// name and an account number on every page.
import * as mupdf from "../../../ui/mupdf/mupdf.js";
import { bytesOf, makeDoc, textAt } from "../pdf/index.mjs";

/**
 * An RGB image of noise, so that every pixel differs from its neighbours.
 * @param {number} w
 * @param {number} h
 */
function noiseImage(w, h) {
  const pix = new mupdf.Pixmap(mupdf.ColorSpace.DeviceRGB, [0, 0, w, h], false);
  const data = pix.getPixels();
  let seed = 12345;
  for (let k = 0; k < data.length; k++) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    data[k] = 40 + (seed % 180);
  }
  const image = new mupdf.Image(pix);
  pix.destroy();
  return image;
}

/**
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.PDFObject} page
 * @param {string} name
 * @param {number} w
 * @param {number} h
 */
function putImage(doc, page, name, w, h) {
  const image = noiseImage(w, h);
  const ref = doc.addImage(image);
  image.destroy();
  const res = page.get("Resources");
  const xobjects = doc.newDictionary();
  xobjects.put(name, ref);
  res.put("XObject", xobjects);
}

/**
 * Page 1: a photo at (100, 392)–(300, 542) in page coordinates (200 × 150
 * points), a blue square inside (130, 200)–(160, 230), a table line along
 * y = 215 from x 50 to 550, and a caption.
 */
export function photoPdf() {
  const doc = makeDoc([
    {
      content: [
        "q 200 0 0 150 100 250 cm /Im0 Do Q",
        "q 0 0 1 rg 130 562 30 30 re f Q",
        "q 0 G 2 w 50 577 m 550 577 l S Q",
        textAt("F2", 12, 100, 230, "Photo of the suspect"),
      ].join("\n"),
      extra: (d, page) => putImage(d, page, "Im0", 64, 48),
    },
  ]);
  try {
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}

/**
 * Page 1, text "Account 4711 Secret" on the baseline y = 100 (page coordinates),
 * with: a comment over "Secret", a form field over it whose value repeats the
 * account number, a link over it that names it, and a comment that only touches the area
 * (60, 80)–(300, 104) at its top edge. Page 2: a field with the same value.
 */
export function annotatedPdf() {
  const doc = makeDoc([
    { content: textAt("F2", 12, 72, 692, "Account 4711 Secret") },
    { content: textAt("F2", 12, 72, 692, "Nothing here") },
  ]);
  try {
    addField(doc, 0, "owner", "Owner of 4711", [150, 84, 260, 100]);
    addField(doc, 1, "copy", "Secret Owner", [72, 300, 200, 320]);
    const page = /** @type {mupdf.PDFPage} */ (doc.loadPage(0));
    const note = page.createAnnotation("Text");
    note.setRect([150, 86, 170, 106]);
    note.setContents("The secret is Hidden Treasure");
    note.update();
    const touching = page.createAnnotation("Square");
    touching.setRect([60, 60, 120, 80]);
    touching.setContents("Kept beside");
    touching.update();
    page.createLink([140, 88, 200, 102], "https://example.com/4711");
    for (const a of [note, touching]) a.destroy();
    page.destroy();
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}

/**
 * A text field with a value, as a form program writes it.
 * @param {mupdf.PDFDocument} doc
 * @param {number} i page index
 * @param {string} name
 * @param {string} value
 * @param {number[]} rect page coordinates [x0, y0, x1, y1] on a Letter page
 */
function addField(doc, i, name, value, rect) {
  const page = doc.findPage(i);
  const field = doc.addObject({
    FT: doc.newName("Tx"),
    T: doc.newString(name),
    V: doc.newString(value),
    Type: doc.newName("Annot"),
    Subtype: doc.newName("Widget"),
    Rect: [rect[0], 792 - rect[3], rect[2], 792 - rect[1]],
    DA: doc.newString("/Helv 10 Tf 0 g"),
    P: page,
    F: 4,
  });
  let annots = page.get("Annots");
  if (annots.isNull()) {
    annots = doc.newArray();
    page.put("Annots", annots);
  }
  annots.push(field);
  const root = doc.getTrailer().get("Root");
  let form = root.get("AcroForm");
  if (form.isNull()) {
    form = doc.addObject({ Fields: doc.newArray(), DA: doc.newString("/Helv 10 Tf 0 g") });
    root.put("AcroForm", form);
  }
  form.get("Fields").push(field);
}

/** Two pages with text; page 2 carries a Redact annotation made by another program. */
export function foreignMarksPdf() {
  const doc = makeDoc([
    { content: textAt("F2", 12, 72, 692, "First page secret") },
    { content: textAt("F2", 12, 72, 692, "Second page secret") },
  ]);
  try {
    const page = /** @type {mupdf.PDFPage} */ (doc.loadPage(1));
    const annot = page.createAnnotation("Redact");
    annot.setRect([300, 300, 400, 320]);
    annot.destroy();
    page.destroy();
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}

/** Lines made to test finding: a hyphenated word, letters that repeat, mixed case. */
export function findPdf() {
  const doc = makeDoc([
    {
      content: [
        textAt("F2", 12, 72, 700, "Notice to all con-"),
        textAt("F2", 12, 72, 686, "sumers: CONSUMERS and Consumers"),
        textAt("F1", 12, 72, 650, "aaaa"),
      ].join("\n"),
    },
  ]);
  try {
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}

/** One scanned page: an image and no text. */
export function scannedPdf() {
  const doc = makeDoc([
    {
      content: "q 612 0 0 792 0 0 cm /Im0 Do Q",
      extra: (d, page) => putImage(d, page, "Im0", 85, 110),
    },
  ]);
  try {
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}

export const CONTRACT_NAME = "Jane Q. Doe";
export const CONTRACT_ACCOUNT = "DE44 5001 0517 5407 3249 31";

/**
 * A three-page contract: the party's name and the account number on every
 * page, in three fonts; with `title`, a document title that names her.
 */
export function contractPdf(title = false) {
  const doc = makeDoc(
    [1, 2, 3].map((n) => ({
      content: [
        textAt("F2", 16, 72, 720, `Service contract, page ${n}`),
        textAt("F2", 11, 72, 690, `Between Quiltern Ltd and ${CONTRACT_NAME},`),
        textAt("F3", 11, 72, 672, `paying from account ${CONTRACT_ACCOUNT} each month.`),
        textAt("F1", 10, 72, 640, `Signed: ${CONTRACT_NAME}`),
      ].join("\n"),
    })),
  );
  try {
    if (title) doc.setMetaData("info:Title", `Contract with ${CONTRACT_NAME}`);
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}
