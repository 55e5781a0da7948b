// @ts-check
// A program killed in the middle of saving a large file loses nothing: the
// file on disk is the old one or the whole new one, never a part.

import assert from "node:assert/strict";
import { randomFillSync } from "node:crypto";
import { existsSync, readFileSync, watch, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { pdfBytes, readPdf, textAt } from "../support/pdf/index.mjs";

/** About 27 MB that no compression shrinks: a page of random colour pixels, then a text page. */
function largePdf() {
  const side = 3000;
  const pixmap = new mupdf.Pixmap(mupdf.ColorSpace.DeviceRGB, [0, 0, side, side], false);
  randomFillSync(pixmap.getPixels());
  const image = new mupdf.Image(pixmap);
  try {
    /** @type {import("../support/pdf/index.mjs").PageRecipe} */
    const photo = {
      content: "q 612 0 0 792 0 0 cm /Im0 Do Q",
      extra: (doc, page) => page.get("Resources").put("XObject", { Im0: doc.addImage(image) }),
    };
    return pdfBytes([photo, { content: textAt("F1", 24, 72, 700, "second") }], "compress", {
      F1: "Helvetica",
    });
  } finally {
    image.destroy();
    pixmap.destroy();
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
  await waitFor(() => killedMidWrite && app.exited(), {
    message: "the program to be killed during the write",
  });

  const onDisk = new Uint8Array(readFileSync(path));
  if (Buffer.compare(onDisk, original) !== 0) {
    // The kill came only after the new file had taken the old one's place:
    // then it must be the whole new file.
    assert.deepEqual(
      readPdf(onDisk).pages.map((p) => p.text),
      ["second", ""],
    );
    t.diagnostic("the kill came after the write had finished");
  }
  assert.deepEqual(readPdf(readFileSync(path)).pages.length, 2);
});
