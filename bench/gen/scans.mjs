// @ts-check
// The image-heavy document: scanned pages, one full-page image each, as a scanner or a
// copier writes them: greyscale baseline JPEG at 200 dpi, black-and-white at 300 dpi (Flate),
// and colour JPEG at 150 dpi with a photograph on the page. The paper is the report's
// pages, printed, slightly skewed, on off-white paper with sensor noise and an edge shadow.

import * as mupdf from "../../ui/mupdf/mupdf.js";
import { deflateSync } from "node:zlib";
import { execFileSync } from "node:child_process";
import { seeded, between } from "./random.mjs";
import { addCyclingPages } from "./cycling.mjs";
import { makeReport } from "./report.mjs";

const PAGE = [0, 0, 612, 792];
const KINDS = [
  { dpi: 200, cs: "Gray", filter: "DCTDecode" },
  { dpi: 300, cs: "Mono", filter: "FlateDecode" },
  { dpi: 200, cs: "Gray", filter: "DCTDecode" },
  { dpi: 150, cs: "RGB", filter: "DCTDecode" },
];

/**
 * The printed page as the scanner saw it.
 * @param {mupdf.PDFPage} page
 * @param {number} dpi
 * @param {boolean} rgb
 * @param {() => number} rnd
 */
function scan(page, dpi, rgb, rnd) {
  const w = Math.round((612 * dpi) / 72);
  const h = Math.round((792 * dpi) / 72);
  const pix = new mupdf.Pixmap(
    rgb ? mupdf.ColorSpace.DeviceRGB : mupdf.ColorSpace.DeviceGray,
    [0, 0, w, h],
    false,
  );
  pix.clear(255);
  const s = dpi / 72;
  const skew = between(rnd, -0.6, 0.6);
  let m = mupdf.Matrix.translate(-306, -396);
  m = mupdf.Matrix.concat(m, mupdf.Matrix.rotate(skew));
  m = mupdf.Matrix.concat(m, mupdf.Matrix.scale(s, s));
  m = mupdf.Matrix.concat(
    m,
    mupdf.Matrix.translate(w / 2 + between(rnd, -20, 20), h / 2 + between(rnd, -20, 20)),
  );
  const dev = new mupdf.DrawDevice(m, pix);
  page.run(dev, mupdf.Matrix.identity);
  dev.close();
  dev.destroy();
  if (rgb) photo(pix, w, h, rnd);
  paper(pix, w, h, rgb ? 3 : 1, rnd);
  return pix;
}

/**
 * A photograph pasted on the page: soft colour gradients with texture.
 * @param {mupdf.Pixmap} pix RGB
 * @param {number} w
 * @param {number} h
 * @param {() => number} rnd
 */
function photo(pix, w, h, rnd) {
  const px = pix.getPixels();
  const stride = pix.getStride();
  const x0 = Math.round(w * 0.55),
    y0 = Math.round(h * 0.12),
    x1 = Math.round(w * 0.9),
    y1 = Math.round(h * 0.38);
  const fx = between(rnd, 0.01, 0.03),
    fy = between(rnd, 0.01, 0.03);
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const o = y * stride + x * 3;
      const t = Math.sin(x * fx) * Math.cos(y * fy);
      px[o] = 120 + 100 * t;
      px[o + 1] = 140 + 60 * Math.sin((x + y) * 0.013);
      px[o + 2] = 90 + 80 * Math.cos(y * 0.02) + 30 * rnd();
    }
  }
}

/**
 * Off-white paper, sensor noise and a shadow along one edge.
 * @param {mupdf.Pixmap} pix
 * @param {number} w
 * @param {number} h
 * @param {number} n components per pixel
 * @param {() => number} rnd
 */
function paper(pix, w, h, n, rnd) {
  const px = pix.getPixels();
  const stride = pix.getStride();
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const shade = x < 40 ? 110 + x * 3 : 0;
      const noise = (rnd() - 0.5) * 26;
      for (let c = 0; c < n; c++) {
        const o = y * stride + x * n + c;
        const v = px[o] * (c === 2 ? 0.93 : 0.97) + noise;
        px[o] = shade ? Math.min(v, shade) : v;
      }
    }
  }
}

/**
 * Packs a grey pixmap into 1-bit rows, white = 1, as a black-and-white scan stores it.
 * @param {mupdf.Pixmap} pix
 * @param {number} w
 * @param {number} h
 */
function threshold(pix, w, h) {
  const px = pix.getPixels();
  const stride = pix.getStride();
  const rowBytes = Math.ceil(w / 8);
  const bits = new Uint8Array(rowBytes * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++)
      if (px[y * stride + x] > 150) bits[y * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
  }
  return bits;
}

/**
 * Encodes the pixels as a baseline JPEG with libjpeg's standard tables, as scanners
 * write them (MuPDF's own encoder writes progressive JPEG, which decodes slower).
 * @param {mupdf.Pixmap} pix
 * @param {number} w
 * @param {number} h
 * @param {number} n components per pixel: 1 grey, 3 RGB
 */
function baselineJPEG(pix, w, h, n) {
  const px = pix.getPixels();
  const stride = pix.getStride();
  const head = Buffer.from(`${n === 3 ? "P6" : "P5"}\n${w} ${h}\n255\n`, "latin1");
  const body = Buffer.alloc(w * h * n);
  for (let y = 0; y < h; y++) body.set(px.subarray(y * stride, y * stride + w * n), y * w * n);
  return execFileSync("cjpeg", ["-quality", "75"], {
    input: Buffer.concat([head, body]),
    maxBuffer: 1 << 26,
  });
}

/**
 * The scan of a printed page as an image stream's raw (encoded) data and dictionary.
 * @param {mupdf.PDFPage} page the page to "print and scan"
 * @param {number} k
 * @returns {{ data: Uint8Array, dict: Record<string, string | number> }}
 */
export function scannedData(page, k) {
  const kind = KINDS[k % KINDS.length];
  const rnd = seeded(9000 + k);
  const pix = scan(page, kind.dpi, kind.cs === "RGB", rnd);
  const w = pix.getWidth(),
    h = pix.getHeight();
  let data, colorSpace, bpc;
  if (kind.cs === "Mono") {
    data = deflateSync(threshold(pix, w, h), { level: 6 });
    colorSpace = "DeviceGray";
    bpc = 1;
  } else {
    data = baselineJPEG(pix, w, h, kind.cs === "RGB" ? 3 : 1);
    colorSpace = kind.cs === "RGB" ? "DeviceRGB" : "DeviceGray";
    bpc = 8;
  }
  pix.destroy();
  return {
    data,
    dict: {
      Type: "XObject",
      Subtype: "Image",
      Width: w,
      Height: h,
      ColorSpace: colorSpace,
      BitsPerComponent: bpc,
      Filter: kind.filter,
    },
  };
}

/**
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.PDFPage} page the page to "print and scan"
 * @param {number} k
 */
function scannedImage(doc, page, k) {
  const { data, dict } = scannedData(page, k);
  return doc.addRawStream(data, dict);
}

/**
 * @param {number} distinct scans made
 * @param {number} total pages, cycling through the scans
 */
export function makeScans(distinct, total) {
  const paperDoc = makeReport(distinct);
  const doc = new mupdf.PDFDocument();
  const pages = [];
  for (let k = 0; k < distinct; k++) {
    const page = paperDoc.loadPage(k);
    const image = scannedImage(doc, page, k);
    page.destroy();
    pages.push({
      resources: doc.addObject({ XObject: { Im0: image } }),
      contents: "q 612 0 0 792 0 0 cm /Im0 Do Q",
    });
  }
  paperDoc.destroy();
  addCyclingPages(doc, PAGE, pages, total);
  return doc;
}
