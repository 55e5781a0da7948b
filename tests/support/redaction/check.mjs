// @ts-check
// The check a reviewer would run on a redacted, saved file: nothing of what lay
// under the areas can be found in it by any tool. The removed words are looked
// for in the page text (pdftotext, MuPDF's extraction), in every stream once
// decompressed (qpdf's QDF form with object streams off: plain, hex, UTF-16,
// and encoded through each font's own codes), in annotations and form fields
// over the areas, and in an earlier revision; image pixels under the areas
// must be erased.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as mupdf from "../../../ui/mupdf/mupdf.js";

/**
 * @typedef {[number, number, number, number]} Area
 * @typedef {{ i: number, rects: Area[] }} PageAreas areas in page coordinates of the saved file's page i
 */

/**
 * @param {string} text
 */
const squash = (text) => text.toLowerCase().replace(/[\s\u00ad-]+/g, "");

/**
 * Every reason the saved file fails the check; empty when it passes.
 * @param {Uint8Array} saved the saved file
 * @param {{ words: string[], areas: PageAreas[], original?: Uint8Array, originalPages?: number[] }} what
 *   `originalPages[k]`: the page of `original` that saved page k came from (identity when absent)
 * @returns {string[]}
 */
export function redactionFaults(saved, { words, areas, original, originalPages }) {
  /** @type {string[]} */
  /** @type {string[]} */
  const faults = [];
  const dir = mkdtempSync(join(tmpdir(), "redaction-check-"));
  try {
    const file = join(dir, "saved.pdf");
    writeFileSync(file, saved);
    const latin = Buffer.from(saved).toString("latin1");
    const eofs = latin.match(/%%EOF/g)?.length ?? 0;
    if (eofs !== 1) faults.push(`the file has ${eofs} revisions (it must be written whole)`);

    const poppler = squash(execFileSync("pdftotext", ["-q", "-layout", file, "-"], { encoding: "utf8" }));
    const doc = mupdf.Document.openDocument(saved, "application/pdf");
    try {
      let mu = "";
      const n = doc.countPages();
      for (let i = 0; i < n; i++) {
        const page = doc.loadPage(i);
        const st = page.toStructuredText("preserve-whitespace");
        mu += st.asText();
        st.destroy();
        page.destroy();
      }
      const muText = squash(mu);
      for (const word of words) {
        if (poppler.includes(squash(word))) faults.push(`pdftotext finds "${word}"`);
        if (muText.includes(squash(word))) faults.push(`MuPDF's text extraction finds "${word}"`);
      }
      const pdf = /** @type {mupdf.PDFDocument} */ (doc.asPDF());
      faults.push(...coveredAnnotations(pdf, areas));
      if (original) faults.push(...imageFaults(original, pdf, areas, originalPages));
    } finally {
      doc.destroy();
    }

    const qdf = join(dir, "qdf.pdf");
    try {
      execFileSync("qpdf", ["--qdf", "--object-streams=disable", "--decode-level=all", file, qdf], {
        stdio: "pipe",
      });
    } catch (e) {
      // Exit code 3: warnings only; the output is written.
      if (/** @type {any} */ (e).status !== 3) throw e;
    }
    faults.push(...streamFaults(readFileSync(qdf).toString("latin1"), words));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return faults;
}

/**
 * @param {ArrayLike<number>} a
 * @param {ArrayLike<number>} b
 */
const overlaps = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];

/**
 * Annotations and widgets still overlapping an area.
 * @param {mupdf.PDFDocument} pdf
 * @param {PageAreas[]} areas
 */
function coveredAnnotations(pdf, areas) {
  /** @type {string[]} */
  const faults = [];
  for (const { i, rects } of areas) {
    const page = pdf.loadPage(i);
    const [x0, y0] = page.getBounds();
    for (const annot of [...page.getAnnotations(), ...page.getWidgets()]) {
      const [a, b, c, d] = annot.getRect();
      const r = [a - x0, b - y0, c - x0, d - y0];
      if (rects.some((area) => overlaps(r, area)))
        faults.push(`a ${annot.getType()} annotation is over an area on page ${i + 1}`);
    }
    page.destroy();
  }
  return faults;
}

/**
 * The images a page draws, with where they are drawn.
 * @param {mupdf.PDFPage} page
 * @returns {{ image: mupdf.Image, ctm: mupdf.Matrix }[]}
 */
function placedImages(page) {
  /** @type {{ image: mupdf.Image, ctm: mupdf.Matrix }[]} */
  const found = [];
  const device = new mupdf.Device({
    fillImage(image, ctm) {
      found.push({ image, ctm });
    },
  });
  page.run(device, mupdf.Matrix.identity);
  device.close();
  device.destroy();
  return found;
}

/**
 * @param {number[]} m
 * @param {number} x
 * @param {number} y
 * @returns {[number, number]}
 */
const apply = (m, x, y) => [x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]];

/**
 * The pixel of an image under page point (x, y) of a placement, or null outside it.
 * @param {mupdf.Matrix} ctm
 * @param {number} w
 * @param {number} h
 * @param {number} x
 * @param {number} y
 */
function imagePixel(ctm, w, h, x, y) {
  const [u, v] = apply(mupdf.Matrix.invert(ctm), x, y);
  if (u < 0 || u >= 1 || v < 0 || v >= 1) return null;
  return [Math.floor(u * w), Math.floor(v * h)];
}

/**
 * Images re-rendered alone: under an area, none of the original pixels may be
 * left (the area is one flat colour that differs from what was there); outside
 * the areas, pixels stay as they were.
 * @param {Uint8Array} original
 * @param {mupdf.PDFDocument} pdf
 * @param {PageAreas[]} areas
 * @param {number[]} [originalPages]
 */
function imageFaults(original, pdf, areas, originalPages) {
  /** @type {string[]} */
  const faults = [];
  const before = /** @type {mupdf.PDFDocument} */ (
    mupdf.Document.openDocument(original, "application/pdf").asPDF()
  );
  try {
    for (const { i, rects } of areas) {
      const oldPage = before.loadPage(originalPages?.[i] ?? i);
      const newPage = pdf.loadPage(i);
      const [x0, y0] = newPage.getBounds();
      const olds = placedImages(oldPage);
      const news = placedImages(newPage);
      olds.forEach(({ image: oldImage, ctm }, k) => {
        const now = news[k];
        if (!now) return;
        const w = oldImage.getWidth();
        const h = oldImage.getHeight();
        const a = pixelsOf(oldImage);
        const b = pixelsOf(now.image);
        if (b.w !== w || b.h !== h) return;
        /** @type {Set<string>} */
        const underColours = new Set();
        let sameUnder = 0;
        let under = 0;
        let changedOutside = 0;
        for (let py = 0; py < h; py++) {
          for (let px = 0; px < w; px++) {
            // The pixel's centre on the page, and whether any of it touches an area.
            const [cx, cy] = apply(ctm, (px + 0.5) / w, (py + 0.5) / h);
            const corners = [0, 1].flatMap((dx) =>
              [0, 1].map((dy) => apply(ctm, (px + dx) / w, (py + dy) / h)),
            );
            const xs = corners.map((c) => c[0] - x0);
            const ys = corners.map((c) => c[1] - y0);
            const cell = [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
            const inArea = rects.some(
              (r) => cx - x0 > r[0] && cx - x0 < r[2] && cy - y0 > r[1] && cy - y0 < r[3],
            );
            const touched = rects.some((r) => overlaps(cell, r));
            const o = (py * w + px) * a.n;
            const pa = Array.from(a.data.subarray(o, o + a.n));
            const pb = Array.from(b.data.subarray(o, o + b.n));
            const same = pa.every((value, c) => value === pb[c]);
            if (inArea) {
              under++;
              underColours.add(pb.join(","));
              if (same) sameUnder++;
            } else if (!same && !touched) {
              changedOutside++;
            }
          }
        }
        if (under && (underColours.size > 1 || sameUnder > under / 2)) {
          faults.push(`image ${k + 1} on page ${i + 1} still shows its pixels under an area`);
        }
        if (changedOutside > 0) {
          faults.push(`image ${k + 1} on page ${i + 1} lost ${changedOutside} pixels outside the areas`);
        }
      });
      oldPage.destroy();
      newPage.destroy();
    }
  } finally {
    before.destroy();
  }
  return faults;
}

/**
 * @param {mupdf.Image} image
 */
function pixelsOf(image) {
  const pix = image.toPixmap();
  const out = {
    w: pix.getWidth(),
    h: pix.getHeight(),
    n: pix.getNumberOfComponents() + (pix.getAlpha() ? 1 : 0),
    data: pix.getPixels().slice(),
  };
  pix.destroy();
  return out;
}

/**
 * @param {string} text
 * @param {"utf16" | "latin"} how
 */
function hexOf(text, how) {
  let out = "";
  for (const c of text) {
    const code = /** @type {number} */ (c.codePointAt(0));
    out += how === "utf16" ? code.toString(16).padStart(4, "0") : code.toString(16).padStart(2, "0");
  }
  return out;
}

/**
 * Each font's Unicode-to-code table from its ToUnicode CMap (decompressed in
 * the QDF form), as hex digits per character.
 * @param {string} qdf
 * @returns {Map<string, string>[]}
 */
function fontCodeTables(qdf) {
  /** @type {Map<string, string>[]} */
  const tables = [];
  for (const cmap of qdf.split("begincmap").slice(1)) {
    /** @type {Map<string, string>} */
    const table = new Map();
    const body = cmap.slice(0, cmap.indexOf("endcmap"));
    for (const block of body.matchAll(/beginbfchar([\s\S]*?)endbfchar/g)) {
      for (const m of block[1].matchAll(/<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>/g)) {
        table.set(unicodeOf(m[2]), m[1].toLowerCase());
      }
    }
    for (const block of body.matchAll(/beginbfrange([\s\S]*?)endbfrange/g)) {
      for (const m of block[1].matchAll(/<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>/g)) {
        const lo = parseInt(m[1], 16);
        const hi = parseInt(m[2], 16);
        const start = parseInt(m[3], 16);
        for (let c = lo; c <= hi && c - lo < 65536; c++) {
          table.set(String.fromCodePoint(start + c - lo), c.toString(16).padStart(m[1].length, "0"));
        }
      }
    }
    tables.push(table);
  }
  return tables;
}

/** @param {string} hex UTF-16BE in hex */
function unicodeOf(hex) {
  const units = [];
  for (let k = 0; k + 4 <= hex.length; k += 4) units.push(parseInt(hex.slice(k, k + 4), 16));
  return String.fromCharCode(...units);
}

/**
 * The removed words in the decompressed file, in every form they could take.
 * Font programs and image samples are left out (binary data that is not text).
 * @param {string} qdf the QDF form, as latin1
 * @param {string[]} words
 */
function streamFaults(qdf, words) {
  /** @type {string[]} */
  const faults = [];
  // Whole file minus binary streams of fonts and images.
  const parts = qdf.split(/(?=\n%% Original object ID|\n\d+ 0 obj\n)/);
  const text = parts
    .filter(
      (part) =>
        !/\/Subtype \/Image|\/Length1 |\/Subtype \/(Type1C|CIDFontType0C|OpenType)/.test(part.slice(0, 2000)),
    )
    .join("\n");
  const lower = text.toLowerCase();
  // Hex strings with the white space inside them removed.
  const hexes = [...text.matchAll(/<([0-9a-fA-F\s]+)>/g)]
    .map((m) => m[1].replace(/\s+/g, "").toLowerCase())
    .join("|");
  // Literal strings of content streams, read byte by byte.
  const tables = fontCodeTables(qdf);
  for (const word of words) {
    const w = word.toLowerCase();
    if (lower.includes(w)) faults.push(`"${word}" is in the file as plain text`);
    const utf16 = [...word]
      .map((c) => `\0${c}`)
      .join("")
      .toLowerCase();
    if (lower.includes(utf16)) faults.push(`"${word}" is in the file as UTF-16 text`);
    for (const form of [hexOf(word, "latin"), hexOf(word, "utf16")]) {
      if (hexes.includes(form.toLowerCase())) faults.push(`"${word}" is in the file as a hex string`);
    }
    tables.forEach((table, k) => {
      const codes = [...word].map((c) => table.get(c));
      if (codes.some((c) => c === undefined)) return;
      const hex = codes.join("");
      if (hexes.includes(hex)) faults.push(`"${word}" is in the file in the codes of font ${k + 1} (hex)`);
      let bytes = "";
      for (let o = 0; o + 2 <= hex.length; o += 2)
        bytes += String.fromCharCode(parseInt(hex.slice(o, o + 2), 16));
      if (bytes.length > 2 && text.includes(bytes))
        faults.push(`"${word}" is in the file in the codes of font ${k + 1}`);
    });
  }
  return faults;
}
