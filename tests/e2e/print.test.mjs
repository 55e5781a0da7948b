// @ts-check
// Printing from the page: host.js hands a finished PDF to the host, whose print dialog answers
// from the test's script here; the job itself runs for real, to GTK's "Print to File" printer,
// so the output file is exactly what a printer would have been sent.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { startApp, tempDir } from "../support/e2e/harness.mjs";
import { pdfBytes, textAt } from "../support/pdf/index.mjs";

const FILE_PRINTER = "Print to File";

/** Page sizes in points: portrait, landscape and a small odd one. */
const SIZES = [
  [595, 842],
  [842, 595],
  [300, 200],
];

/** A PDF with one line of text on each page, each page its own size. */
function mixedPdf() {
  return pdfBytes(
    SIZES.map(([w, h], k) => ({ box: [0, 0, w, h], content: textAt("F1", 18, 36, h - 60, `Page ${k + 1}`) })),
    "",
    { F1: "Helvetica" },
  );
}

/**
 * The page count and page sizes that pdfinfo reads from a file.
 * @param {string} path
 */
async function pdfFacts(path) {
  const { stdout } = await promisify(execFile)("pdfinfo", ["-f", "1", "-l", "3", path]);
  const pages = Number(/Pages:\s+(\d+)/.exec(stdout)?.[1]);
  const sizes = [...stdout.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/g)].map((m) => [
    Number(m[1]),
    Number(m[2]),
  ]);
  return { pages, sizes };
}

describe("printing", () => {
  /** @type {Awaited<ReturnType<typeof startApp>>} */
  let app;
  const dir = tempDir();
  // The program's temporary folder, where the job's file would be left if it were.
  const tmp = join(dir, "tmp");
  const pdf = mixedPdf();
  const printFilesLeft = () => readdirSync(tmp).filter((n) => n.startsWith("quiltern-print-"));

  before(async () => {
    mkdirSync(tmp);
    // The file printer is named in the user's language; the script names it in English.
    app = await startApp({ env: { TMPDIR: tmp, LC_ALL: "C.UTF-8", LANGUAGE: "" } });
    await app.waitForEngine();
  });
  after(() => app?.stop());

  /**
   * host.js's printPdf in the page: its answer, or its failure text.
   * @param {Uint8Array | number[]} bytes
   * @param {string} title
   */
  const printPdf = (bytes, title) =>
    app.run(
      async (/** @type {number[]} */ b, /** @type {string} */ t) => {
        const host = await import(/* the page's own module */ `${location.origin}/window/host.js`);
        try {
          return { value: await host.printPdf(new Uint8Array(b), t) };
        } catch (e) {
          return { error: /** @type {Error} */ (e).message };
        }
      },
      Array.from(bytes),
      title,
    );

  test("the PDF itself reaches the printer: every page with its size, its text as text", async () => {
    const output = join(dir, "printed.pdf");
    const asked = (await app.dialogLog()).length;
    await app.answerDialogs({ print: { printer: FILE_PRINTER, output } });
    assert.deepEqual(await printPdf(pdf, "Zoë’s report.pdf"), { value: { printed: true } });
    assert.deepEqual(new Uint8Array(readFileSync(output)), pdf, "the file printer got the bytes unchanged");
    assert.deepEqual(await pdfFacts(output), { pages: 3, sizes: SIZES });
    assert.deepEqual((await app.dialogLog()).slice(asked), [{ dialog: "print", title: "Zoë’s report.pdf" }]);
    assert.deepEqual(printFilesLeft(), [], "the job's temporary file is gone");
  });

  test("a cancelled dialog prints nothing and leaves no file", async () => {
    const output = join(dir, "never.pdf");
    // Cancel, then a dialog with no answer queued, which is cancelled too.
    await app.answerDialogs({ print: "cancel" });
    for (const _ of [1, 2]) {
      assert.deepEqual(await printPdf(pdf, "report.pdf"), { value: { printed: false } });
    }
    assert.equal(existsSync(output), false);
    assert.deepEqual(printFilesLeft(), []);
  });

  test("failures reach the page as the host's texts and print nothing", async () => {
    const missingFolder = join(dir, "no such folder", "out.pdf");
    const cases = [
      // Bytes that are not a PDF are refused before any dialog shows.
      { bytes: [], answer: null, error: /^the print data is not a PDF$/ },
      { bytes: [...new TextEncoder().encode("hello")], answer: null, error: /^the print data is not a PDF$/ },
      {
        bytes: pdf,
        answer: { print: { printer: "No Such Printer", output: join(dir, "b.pdf") } },
        error: /^there is no printer named “No Such Printer”$/,
      },
      {
        bytes: pdf,
        answer: { print: { printer: FILE_PRINTER, output: missingFolder } },
        error: /No such file or directory/,
      },
      {
        bytes: pdf,
        answer: { print: { printer: 7 } },
        error: /^the scripted answer is not one for the print dialog/,
      },
    ];
    for (const { bytes, answer, error } of cases) {
      const asked = (await app.dialogLog()).length;
      if (answer) await app.answerDialogs(answer);
      const result = await printPdf(bytes, "x.pdf");
      assert.match(result.error ?? JSON.stringify(result), error, JSON.stringify(answer));
      assert.equal((await app.dialogLog()).length, asked + (answer ? 1 : 0), "a dialog only for a PDF");
    }
    assert.deepEqual(
      readdirSync(dir).filter((n) => n.endsWith(".pdf")),
      ["printed.pdf"],
      "nothing else was printed",
    );
    assert.deepEqual(printFilesLeft(), []);
  });

  test("the print entry refuses requests that are not a PDF body with a title", async () => {
    const answers = await app.run(async (/** @type {number[]} */ b) => {
      /** @param {RequestInit} init */
      const send = async (init) => {
        const r = await fetch("quiltern://app/host/print", init);
        return [r.status, await r.text()];
      };
      const body = new Uint8Array(b);
      return [
        await send({ method: "POST", body }),
        await send({ method: "POST", headers: { title: "%E2%82" }, body }),
        await send({
          method: "POST",
          headers: { title: "x", "content-type": "application/json" },
          body: "{}",
        }),
        await send({ method: "GET", headers: { title: "x" } }),
      ];
    }, Array.from(pdf));
    assert.deepEqual(answers, [
      [500, "missing title"],
      [500, "incomplete utf-8 byte sequence from index 0"],
      [500, "expected raw bytes"],
      [403, "not allowed"],
    ]);
    assert.deepEqual(printFilesLeft(), []);
  });
});
