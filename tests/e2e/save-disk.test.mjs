// @ts-check
// Saving when the disk or another program gets in the way: a file changed, replaced or deleted
// since it was read, a read-only file, a full disk, a file opened through a link, the replace
// question of Save As, and files that can't be opened at all.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  existsSync,
  lstatSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  renameSync,
  rmSync,
  statSync,
  statfsSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { readPdf, textPdfBytes, writeTextPdf } from "../support/pdf/index.mjs";

/** @param {string} path */
const pageTexts = (path) => readPdf(readFileSync(path)).pages.map((p) => p.text.trim());

describe("saving in place when another program touched the file", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "doc.pdf", { pages: ["ours one", "ours two"] });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("doc.pdf");
  });
  after(() => app?.stop());

  /**
   * Ctrl+S with the questions answered `answers`; answers the questions asked, once the save
   * is over (a toast) or was given up (the last question answered no).
   * @param {...boolean} answers
   */
  async function ctrlS(...answers) {
    const asked = (await app.dialogLog()).length;
    const seen = (await app.toasts()).length;
    if (answers.length) await app.answerDialogs(...answers);
    await app.press(Key.CONTROL, "s");
    const declined = answers.length > 0 && !answers[answers.length - 1];
    await waitFor(
      async () =>
        declined
          ? (await app.dialogLog()).length === asked + answers.length
          : (await app.toasts()).length > seen,
      { message: "the save to end" },
    );
    return (await app.dialogLog()).slice(asked);
  }
  /** @param {string[]} pages */
  const otherProgramWrites = (pages) => writeFileSync(path, textPdfBytes({ pages }));

  test("an unchanged file is saved without a question", async () => {
    assert.deepEqual(await ctrlS(), []);
    assert.deepEqual(pageTexts(path), ["ours one", "ours two"]);
  });

  test("rewritten in place: asks, keeps the other content on no, replaces it on yes", async () => {
    // Same length, other bytes: only the hash tells.
    otherProgramWrites(["them one", "them two"]);
    const theirs = readFileSync(path);
    const asked = await ctrlS(false);
    assert.equal(asked.length, 1);
    assert.equal(asked[0].dialog, "ask");
    assert.equal(asked[0].kind, "warning");
    assert.equal(asked[0].okLabel, "Replace");
    assert.match(asked[0].message, /^doc\.pdf was changed by another program since Quiltern opened it\./);
    assert.match(asked[0].message, /Save As/);
    assert.deepEqual(readFileSync(path), theirs);

    const seen = (await app.toasts()).length;
    assert.equal((await ctrlS(true)).length, 1);
    await app.waitForToast("Saved doc.pdf", seen);
    assert.deepEqual(pageTexts(path), ["ours one", "ours two"]);
    // What was saved is now what is known: the next save asks nothing.
    assert.deepEqual(await ctrlS(), []);
  });

  test("a new file renamed over it: asks the same way", async () => {
    writeFileSync(join(dir, "incoming.pdf"), textPdfBytes({ pages: ["renamed over"] }));
    renameSync(join(dir, "incoming.pdf"), path);
    assert.equal((await ctrlS(false)).length, 1);
    assert.deepEqual(pageTexts(path), ["renamed over"]);
    assert.equal((await ctrlS(true)).length, 1);
    assert.deepEqual(pageTexts(path), ["ours one", "ours two"]);
  });

  test("deleted since: saved again without a question, and the toast says so", async () => {
    rmSync(path);
    const seen = (await app.toasts()).length;
    assert.deepEqual(await ctrlS(), []);
    await app.waitForToast("Saved doc.pdf: the file had been deleted, so it was written again", seen);
    assert.deepEqual(pageTexts(path), ["ours one", "ours two"]);
  });

  test("read-only: asks first; no leaves it, yes replaces it", async () => {
    const before = readFileSync(path);
    chmodSync(path, 0o444);
    const asked = await ctrlS(false);
    assert.equal(asked.length, 1);
    assert.equal(asked[0].message, "doc.pdf is read-only. Replace it anyway?");
    assert.deepEqual(readFileSync(path), before);
    assert.equal((await ctrlS(true)).length, 1);
    assert.equal(statSync(path).mode & 0o777, 0o444);
    assert.deepEqual(pageTexts(path), ["ours one", "ours two"]);
  });
});

describe("saving to a full disk, through a link, and over an existing name", () => {
  const dir = tempDir();
  const small = join(dir, "small");
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  let mounted = false;
  before(async () => {
    mkdirSync(small);
    try {
      execFileSync("mount", ["-t", "tmpfs", "-o", "size=256k", "tmpfs", small], { stdio: "ignore" });
      mounted = true;
    } catch {
      // Not allowed to mount here: the full-disk case is skipped, the host tests still make a
      // write fail part way with a file size limit.
    }
    app = await startApp();
    await app.waitForEngine();
  });
  after(async () => {
    await app?.stop();
    if (mounted) execFileSync("umount", ["-l", small]);
  });

  /**
   * @param {string} path
   * @param {string} [name]
   */
  async function open(path, name = path.slice(path.lastIndexOf("/") + 1)) {
    await app.openFromMenu(path);
    await app.waitForDocument(name);
  }

  test("a save that runs out of space leaves the disk as it was found", async (t) => {
    if (!mounted) return t.skip("tmpfs can't be mounted here");
    // Text that doesn't compress, so that even the tidied file needs more than is left.
    let seed = 7;
    const letter = () => String.fromCharCode(97 + ((seed = (seed * 1103515245 + 12345) % 2147483648) % 26));
    const pages = Array.from({ length: 40 }, () => Array.from({ length: 1500 }, letter).join(""));
    const path = writeTextPdf(small, "full.pdf", { pages });
    const original = readFileSync(path);
    await open(path);
    // Fill the disk up to a few blocks, fewer than the saved file needs.
    const free = () => {
      const s = statfsSync(small);
      return s.bavail * s.bsize;
    };
    writeFileSync(join(small, "filler"), Buffer.alloc(Math.max(0, free() - 8192)));
    const freeBefore = free();
    assert.ok(freeBefore < original.length / 2, `${freeBefore} bytes free for ${original.length}`);
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Could not save: No space left on device (os error 28)", seen);
    assert.equal(free(), freeBefore);
    assert.deepEqual(readdirSync(small).sort(), ["filler", "full.pdf"]);
    assert.deepEqual(readFileSync(path), original);
  });

  test("a file opened through a link is saved where the link points", async () => {
    mkdirSync(join(dir, "real"));
    const real = writeTextPdf(join(dir, "real"), "report.pdf", { pages: ["one", "two"] });
    const link = join(dir, "link.pdf");
    symlinkSync("real/report.pdf", link);
    await open(link, "link.pdf");
    await app.reversePageOrder();
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Saved link.pdf", seen);
    assert.ok(lstatSync(link).isSymbolicLink());
    assert.equal(readlinkSync(link), "real/report.pdf");
    assert.deepEqual(pageTexts(real), ["two", "one"]);
    assert.deepEqual(readdirSync(join(dir, "real")), ["report.pdf"]);
  });

  test("Save As to a name typed without .pdf asks to replace the file that would be written", async () => {
    const existing = writeTextPdf(dir, "copy.pdf", { pages: ["keep me"] });
    const asked = (await app.dialogLog()).length;
    // No: back to the save dialog, which is then cancelled.
    await app.answerDialogs(join(dir, "copy"), false);
    await app.press(Key.CONTROL, Key.SHIFT, "s");
    await waitFor(async () => (await app.dialogLog()).length === asked + 3, { message: "the dialogs" });
    const log = (await app.dialogLog()).slice(asked);
    assert.deepEqual(
      log.map((d) => d.dialog),
      ["save", "replace", "save"],
    );
    assert.equal(log[1].path, existing);
    assert.deepEqual(pageTexts(existing), ["keep me"]);
    // Yes: written there.
    const seen = (await app.toasts()).length;
    await app.answerDialogs(join(dir, "copy"), true);
    await app.press(Key.CONTROL, Key.SHIFT, "s");
    await app.waitForToast("Saved copy.pdf", seen);
    assert.deepEqual(pageTexts(existing), ["two", "one"]);
    assert.ok(!existsSync(join(dir, "copy")));
  });

  test("a named pipe or a link to a device is refused with a message, and the window goes on", async () => {
    const fifo = join(dir, "pipe.pdf");
    execFileSync("mkfifo", [fifo]);
    symlinkSync("/dev/zero", join(dir, "zero.pdf"));
    for (const [path, text] of [
      [fifo, "Could not open: not a regular file (it is a named pipe)"],
      [join(dir, "zero.pdf"), "Could not open: not a regular file (it is a device)"],
    ]) {
      const seen = (await app.toasts()).length;
      await app.openFromMenu(path);
      await app.waitForToast(text, seen);
    }
    assert.equal((await app.docState()).name, "copy.pdf");
  });
});
