// @ts-check
// A large scanned document for the memory measurement: every page a full-page scan of
// its own, each page's image a separate stream (the scans of the "scans" document,
// repeated), until the file reaches the size asked for.

import * as mupdf from "../../ui/mupdf/mupdf.js";
import { makeReport } from "./report.mjs";
import { scannedData } from "./scans.mjs";

const PAGE = [0, 0, 612, 792];

/**
 * @param {number} distinct different scans made
 * @param {number} bytes the size of page images to reach
 */
export function makeBigScans(distinct, bytes) {
  const paperDoc = makeReport(distinct);
  const scans = [];
  for (let k = 0; k < distinct; k++) {
    const page = paperDoc.loadPage(k);
    scans.push(scannedData(page, k));
    page.destroy();
  }
  paperDoc.destroy();
  const doc = new mupdf.PDFDocument();
  const contents = doc.addStream("q 612 0 0 792 0 0 cm /Im0 Do Q", {});
  let total = 0;
  for (let k = 0; total < bytes; k++) {
    const scan = scans[k % distinct];
    // A stream of its own on every page: the reader decodes and holds each one apart.
    const image = doc.addRawStream(scan.data, scan.dict);
    total += scan.data.length;
    const page = doc.addObject({
      Type: "Page",
      MediaBox: PAGE,
      Resources: doc.addObject({ XObject: { Im0: image } }),
      Contents: contents,
    });
    doc.insertPage(-1, page);
  }
  return doc;
}
