// @ts-check
// A program killed in the middle of saving a large file loses nothing: the
// file on disk is the old one or the whole new one, never a part.

import assert from "node:assert/strict";
import { randomFillSync } from "node:crypto";
import { existsSync, readFileSync, watch, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import * as mupdf from "../../node_modules/mupdf/dist/mupdf.js";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { readPdf } from "../support/e2e/pdfs.mjs";

/** About 27 MB that no compression shrinks: a page of random colour pixels, then a text page. */
function largePdf() {
  const doc = new mupdf.PDFDocument();
  const side = 3000;
  const pixmap = new mupdf.Pixmap(mupdf.ColorSpace.DeviceRGB, [0, 0, side, side], false);
  try {
    randomFillSync(/** @type {Uint8ClampedArray} */ (pixmap.getPixels()));
    const image = doc.addImage(new mupdf.Image(pixmap));
    const font = doc.addSimpleFont(new mupdf.Font("Helvetica"));
    doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, { XObject: { Im0: image } }, "q 612 0 0 792 0 0 cm /Im0 Do Q"));
    doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, { Font: { F1: font } }, "BT /F1 24 Tf 72 700 Td (second) Tj ET"));
    const buffer = doc.saveToBuffer("compress");
    const bytes = buffer.asUint8Array().slice();
    buffer.destroy();
    return bytes;
  } finally {
    pixmap.destroy();
    doc.destroy();
  }
}

test("killed while writing the saved file: the original stays whole", async (t) => {
  const dir = tempDir();
  const path = join(dir, "large.pdf");
  const original = largePdf();
  writeFileSync(path, original);
  const temp = `${path}.quiltern-tmp`;

  const app = await startApp({ file: path });
  t.after(() => app.stop());
  await app.waitForDocument("large.pdf");
  await app.run(() => /** @type {any} */ (window).quiltern.commit([1, 0]));

  // The moment the temporary file appears, the write is under way: kill then.
  let killedMidWrite = false;
  const watcher = watch(dir, (_, name) => {
    if (name === "large.pdf.quiltern-tmp" && existsSync(temp) && !killedMidWrite) {
      killedMidWrite = true;
      process.kill(app.pid, "SIGKILL");
    }
  });
  t.after(() => watcher.close());
  await app.press(Key.CONTROL, "s");
  await waitFor(() => killedMidWrite && app.exited(), { message: "the program to be killed during the write" });

  const onDisk = new Uint8Array(readFileSync(path));
  if (Buffer.compare(onDisk, original) !== 0) {
    // The kill came only after the new file had taken the old one's place:
    // then it must be the whole new file.
    assert.deepEqual(readPdf(onDisk).pages.map((p) => p.text), ["second", ""]);
    t.diagnostic("the kill came after the write had finished");
  }
  assert.deepEqual(readPdf(readFileSync(path)).pages.length, 2);
});
