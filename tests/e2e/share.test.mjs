// @ts-check
// Share by email on the real program against the real share service (mail
// lands in its outbox): confirming the address with the emailed code, sending,
// sending again without a code, the unsaved changes going out, a token the
// service no longer knows, the size limit, and a feature refusing to share.

import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { pdfText, startShareService } from "../support/e2e/share-service.mjs";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

/**
 * A PDF that saves to more than 25 MiB: one page with a large image of
 * random pixels (they don't compress).
 * @param {string} path
 */
function writeHugePdf(path) {
  const side = 3000;
  const pixels = randomBytes(side * side * 3);
  /** @type {Buffer[]} */
  const parts = [];
  /** @type {number[]} */
  const offsets = [];
  let size = 0;
  const add = (/** @type {string | Buffer} */ chunk) => {
    const b = typeof chunk === "string" ? Buffer.from(chunk, "latin1") : chunk;
    parts.push(b);
    size += b.length;
  };
  /** @param {number} n @param {string} body @param {Buffer} [stream] */
  const object = (n, body, stream) => {
    offsets[n] = size;
    add(`${n} 0 obj\n${body}\n`);
    if (stream) add(Buffer.concat([Buffer.from("stream\n"), stream, Buffer.from("\nendstream\n")]));
    add("endobj\n");
  };
  add("%PDF-1.7\n");
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(
    3,
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 4 0 R >> >> >>",
  );
  object(
    4,
    `<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length ${pixels.length} >>`,
    pixels,
  );
  const xref = size;
  add(`xref\n0 5\n0000000000 65535 f \n`);
  for (let n = 1; n <= 4; n++) add(`${String(offsets[n]).padStart(10, "0")} 00000 n \n`);
  add(`trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  writeFileSync(path, Buffer.concat(parts));
}

describe("share by email", () => {
  const dir = tempDir();
  const file = writeTextPdf(dir, "Quarter.pdf", { pages: ["Alpha page", "Beta page"] });
  /** @type {Awaited<ReturnType<typeof startShareService>>} */
  let service;
  /** @type {Awaited<ReturnType<typeof startApp>>} */
  let app;

  before(async () => {
    service = await startShareService();
    app = await startApp({ file, env: { QUILTERN_SHARE_SERVICE: service.base } });
    await app.waitForDocument("Quarter.pdf");
  });
  after(async () => {
    await app?.stop();
    service?.stop();
  });

  const visible = (/** @type {string} */ id) =>
    app.run((id) => !document.getElementById(id)?.closest("[hidden]"), id);
  const value = (/** @type {string} */ id) =>
    app.run((id) => /** @type {HTMLInputElement} */ (document.getElementById(id)).value, id);
  const text = (/** @type {string} */ id) =>
    app.run((id) => document.getElementById(id)?.textContent ?? "", id);
  /** @param {string} id @param {string} expected */
  const waitText = (id, expected) =>
    waitFor(async () => (await text(id)).includes(expected), { message: `#${id} to show "${expected}"` });
  /** @param {string} id @param {string} typed */
  const type = async (id, typed) => {
    await app.run((id) => {
      /** @type {HTMLInputElement} */ (document.getElementById(id)).value = "";
    }, id);
    await app.find(`#${id}`).sendKeys(typed);
  };
  const attachmentOf = (/** @type {{ attachments: { name: string, data: string }[] }} */ mail) =>
    Buffer.from(mail.attachments[0].data, "base64");

  test("a first share confirms the address with the emailed code, then sends", async () => {
    await app.run(() => localStorage.setItem("quiltern.author", "Ann Author"));
    await app.click("#shareBtn");
    await waitFor(() => visible("shVerify"), { message: "the verify pane" });
    assert.equal(await value("shName"), "Ann Author");
    assert.equal(await visible("shCodeRow"), false);
    await type("shEmail", "Ann@Example.org");
    await app.press(Key.ENTER);
    const codeMail = await service.waitForMail("ann@example.org");
    await app.waitForToast("Code sent to ann@example.org");
    assert.equal(await text("shGo"), "Confirm");
    const code = codeMail.subject.split(" ").pop() ?? "";
    assert.match(code, /^\d{6}$/);
    // Five digits are not enough; the sixth confirms by itself, dashes or not.
    await type("shCode", `${code.slice(0, 3)}-${code.slice(3, 5)}`);
    await app.press(Key.ENTER);
    await waitText("shErr", "Type the 6-digit code from the email.");
    await app.find("#shCode").sendKeys(code.slice(5));
    await waitFor(() => visible("shSend"), { message: "the send pane" });
    assert.equal(await text("shFrom"), "Ann Author <ann@example.org>");
    assert.equal(await value("shSubject"), "Quarter");
    await waitText("shSize", " · ");
    assert.doesNotMatch(await text("shSize"), /unsaved/);

    const before = service.mails().length;
    await type("shTo", "bob@example.org, Bob@Example.org;");
    await app.click("#shGo");
    await app.waitForToast("Sent to bob@example.org. A copy went to you.");
    assert.equal(await visible("shareDlg"), false);
    const mail = await service.waitForMail("bob@example.org", before);
    assert.deepEqual(
      [mail.to, mail.cc, mail.replyTo],
      [["bob@example.org"], ["ann@example.org"], ["ann@example.org"]],
    );
    assert.match(mail.from, /^Ann Author </);
    assert.equal(mail.subject, "Quarter");
    assert.equal(mail.attachments[0].name, "Quarter.pdf");
    assert.match(pdfText(attachmentOf(mail)), /Alpha page[\s\S]*Beta page/);
  });

  test("a second share needs no code; recent recipients fill To; unsaved changes go along", async () => {
    await app.reversePageOrder();
    await app.click("#shareBtn");
    await waitFor(() => visible("shSend"), { message: "the send pane" });
    await waitText("shSize", " · with your unsaved changes");
    await app.click("#shRecent .chip");
    assert.equal(await value("shTo"), "bob@example.org, ");
    await app.find("#shTo").sendKeys("carol@example.org");
    const before = service.mails().length;
    await app.press(Key.CONTROL, Key.ENTER);
    await app.waitForToast("Sent to bob@example.org, carol@example.org. A copy went to you.");
    const mail = await service.waitForMail("carol@example.org", before);
    assert.match(pdfText(attachmentOf(mail)), /Beta page[\s\S]*Alpha page/);
    assert.equal(service.mails().length, before + 1);
  });

  test("a token the service doesn't know sends the user back to confirm", async () => {
    const port = service.port;
    service.stop();
    service = await waitFor(() => startShareService(port).catch(() => null), {
      message: "the service again",
    });
    await app.click("#shareBtn");
    await waitFor(() => visible("shSend"), { message: "the send pane" });
    await type("shTo", "dave@example.org");
    await app.click("#shGo");
    await waitFor(() => visible("shVerify"), { message: "the verify pane after a 401" });
    assert.equal(await text("shErr"), "Please confirm your email address again.");
    assert.equal(await visible("shCodeRow"), false);
    assert.equal(await app.run(() => localStorage.getItem("quiltern.share")), null);
    await app.press(Key.ESCAPE);
    assert.equal(await visible("shareDlg"), false);
  });

  test("a feature with pending work refuses sharing with its text", async () => {
    await app.run(async () => {
      const url = "quiltern://app/window/features.js";
      const { registerFeature } = await import(url);
      let once = true;
      registerFeature({
        name: "test",
        shareRefusal: () => (once ? ((once = false), "Marks pending") : null),
      });
    });
    const seen = (await app.toasts()).length;
    await app.click("#shareBtn");
    await app.waitForToast("Marks pending", seen);
    assert.equal(await visible("shareDlg"), false);
  });

  test("a document over 25 MB is refused before sending", async () => {
    const huge = join(dir, "Huge.pdf");
    writeHugePdf(huge);
    await app.reversePageOrder(); // back as saved: opening asks nothing
    await app.openFromMenu(huge);
    await waitFor(async () => (await app.state())?.name === "Huge.pdf", {
      timeout: 60000,
      message: "Huge.pdf",
    });
    await app.click("#shareBtn");
    const refusal = /^This PDF is 2\d\.\d MB; email can carry at most 25\.0 MB\.$/;
    await waitFor(async () => refusal.test(await text("shErr")), {
      timeout: 60000,
      message: "the size refusal",
    });
    await type("shName", "Ann Author");
    await type("shEmail", "ann@example.org");
    assert.equal(await text("shGo"), "Send code");
  });
});
