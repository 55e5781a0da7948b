// @ts-check
// The bridge as the page uses it: bytes both ways on the app's scheme, JSON
// commands with their refusals, and a view that never leaves the app.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startApp, tempDir } from "../support/e2e/harness.mjs";

describe("the bridge", () => {
  /** @type {Awaited<ReturnType<typeof startApp>>} */
  let app;
  const dir = tempDir();
  before(async () => {
    app = await startApp();
    await app.waitForEngine();
  });
  after(() => app?.stop());

  /** Runs a host.js function in the page and answers its result or its failure text. */
  const viaHostJs = (/** @type {string} */ name, /** @type {any[]} */ ...args) =>
    app.run(
      async (/** @type {string} */ n, /** @type {any[]} */ a) => {
        const host = await import(/* the page's own module */ `${location.origin}/window/host.js`);
        try {
          const value = await /** @type {any} */ (host)[n](...a);
          return { value: value instanceof Uint8Array ? Array.from(value) : value };
        } catch (e) {
          return { error: /** @type {Error} */ (e).message };
        }
      },
      name,
      args,
    );

  test("raw bytes travel both ways unchanged, to a path with non-ASCII letters", async () => {
    const bytes = Array.from({ length: 256 }, (_, k) => k);
    const target = join(dir, "Zoë", "naïve 文書.pdf");
    mkdirSync(join(dir, "Zoë"));
    assert.deepEqual(
      await app.run(
        async (/** @type {string} */ p, /** @type {number[]} */ b) => {
          const host = await import(/* the page's own module */ `${location.origin}/window/host.js`);
          await host.writeFile(p, new Uint8Array(b));
          return Array.from(await host.readFile(p));
        },
        target,
        bytes,
      ),
      bytes,
    );
    assert.deepEqual([...readFileSync(target)], bytes);
    assert.deepEqual(readdirSync(join(dir, "Zoë")), ["naïve 文書.pdf"], "no temporary file is left");
  });

  test("failures reach the page as the host's texts", async () => {
    writeFileSync(join(dir, "keep.pdf"), "old");
    const cases = [
      [["readFile", join(dir, "missing.pdf")], "No such file or directory (os error 2)"],
      [["writeFile", join(dir, "keep.pdf", "x.pdf"), []], "Not a directory (os error 20)"],
      [["openUrl", "ftp://example.org/"], "only web and mail links can be opened"],
      [["openUrl", " https://example.org/"], "only web and mail links can be opened"],
      [["hostCall", "write_file", { path: join(dir, "keep.pdf") }], "expected raw bytes"],
      [["hostCall", "no_such_command"], "unknown command `no_such_command`"],
      [["hostCall", "open_url", { url: 1 }], "argument `url` must be a string"],
    ];
    for (const [[name, ...args], error] of cases) {
      assert.deepEqual(
        await viaHostJs(/** @type {string} */ (name), ...args),
        { error },
        `${name} ${JSON.stringify(args)}`,
      );
    }
    assert.equal(readFileSync(join(dir, "keep.pdf"), "utf8"), "old");
  });

  test("write_file without a path header, or with a bad one, is refused", async () => {
    const answers = await app.run(async () => {
      /** @param {Record<string, string>} headers */
      const post = async (headers) => {
        const r = await fetch("quiltern://app/host/write_file", {
          method: "POST",
          headers,
          body: new Uint8Array([1]),
        });
        return [r.ok, await r.text()];
      };
      return [await post({}), await post({ path: "/tmp/%C3%28.pdf" }), await post({ path: "/tmp/%E2%82" })];
    });
    assert.deepEqual(answers, [
      [false, "missing path"],
      [false, "invalid utf-8 sequence of 1 bytes from index 5"],
      [false, "incomplete utf-8 byte sequence from index 5"],
    ]);
  });

  test("the view stays on the app's own page", async () => {
    const start = await app.driver.getCurrentUrl();
    assert.equal(start, "quiltern://app/index.html");
    await app.run(() => {
      window.open("https://example.org/", "_blank");
      location.href = "https://example.org/";
    });
    // A refused navigation leaves the page running: a bridge call still answers.
    assert.equal(typeof (await app.host("user_name")), "string");
    assert.equal(await app.driver.getCurrentUrl(), start);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
  });

  test("only the app's top frame reaches the host: a frame of other content calls nothing", async () => {
    const title = await app.title();
    // A sandboxed frame tries the handler and the page's events; it reports what it found.
    const report = await app.run(
      () =>
        new Promise((resolve) => {
          const frame = document.createElement("iframe");
          frame.sandbox.add("allow-scripts");
          const attempt = () => {
            /** @type {Record<string, any>} */
            const found = {};
            const handler = /** @type {any} */ (window).webkit?.messageHandlers?.quiltern;
            found.handler = Boolean(handler);
            try {
              parent.dispatchEvent(
                new CustomEvent("quiltern-call", {
                  cancelable: true,
                  detail: JSON.stringify({ id: 1, cmd: "set_title", args: { title: "from a frame" } }),
                }),
              );
              found.parentEvents = true;
            } catch {
              found.parentEvents = false;
            }
            if (!handler) return parent.postMessage(found, "*");
            handler.postMessage({ cmd: "set_title", args: { title: "from a frame" } }).then(
              () => parent.postMessage({ ...found, answered: true }, "*"),
              () => parent.postMessage({ ...found, answered: false }, "*"),
            );
          };
          frame.srcdoc = `<script>(${attempt})()</script>`;
          window.addEventListener("message", (e) => e.source === frame.contentWindow && resolve(e.data));
          document.body.append(frame);
        }),
    );
    assert.deepEqual(report, { handler: false, parentEvents: false });
    // The page's own scripts see no handler either: only the bridge's world has one.
    assert.equal(
      await app.run(() => Boolean(/** @type {any} */ (window).webkit?.messageHandlers?.quiltern)),
      false,
    );
    assert.equal(await app.title(), title);
    // The page itself still gets its answers.
    assert.equal(typeof (await app.host("user_name")), "string");
  });
});
