// @ts-check
// Reading a document: selecting text in the text layer, following links
// inside the document and out of it, and the page number field. One program
// for the file; its link handlers are the test's own (a recorder for https and
// mailto, none that can start for http), so no browser is ever launched.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key, startApp, tempDir } from "../support/e2e/harness.mjs";
import { BODY, LINKS, LONG_URI, PAGE_COUNT, longPdfBytes } from "../support/e2e/view-fixtures.mjs";
import { writeBytes } from "../support/pdf/index.mjs";

const run = promisify(execFile);
const CSS_PX = 96 / 72;
/** Where a page reached by number or a link without a height ends, and a link's height. */
const JUMP_OFFSET = 12;
const LINK_OFFSET = 24;

const dir = tempDir();
const path = writeBytes(dir, "long.pdf", longPdfBytes());

/**
 * A home for the program whose only link handlers are the test's: https and
 * mailto links are written to `opened`, one a line; http names a program
 * that does not exist, so GIO has nothing to start.
 */
function linkHome() {
  const home = tempDir("quiltern-view-home-");
  const apps = join(home, "data", "applications");
  const config = join(home, "config");
  mkdirSync(apps, { recursive: true });
  mkdirSync(config, { recursive: true });
  const opened = join(home, "opened.txt");
  const script = join(home, "record-link.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, "quiltern-e2e-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n`,
  );
  writeFileSync(
    join(apps, "quiltern-e2e-missing.desktop"),
    "[Desktop Entry]\nType=Application\nName=Missing\nExec=/nonexistent/quiltern-e2e-browser %u\nMimeType=x-scheme-handler/http;\n",
  );
  writeFileSync(
    join(config, "mimeapps.list"),
    "[Default Applications]\n" +
      "x-scheme-handler/https=quiltern-e2e-recorder.desktop\n" +
      "x-scheme-handler/mailto=quiltern-e2e-recorder.desktop\n" +
      "x-scheme-handler/http=quiltern-e2e-missing.desktop\n",
  );
  const env = { XDG_CONFIG_HOME: config, XDG_DATA_HOME: join(home, "data") };
  return { home, opened, env };
}

/** @param {string} name */
function link(name) {
  const found = LINKS.find((l) => l.name === name);
  if (!found) throw new Error(`no link ${name}`);
  return found;
}

/** @param {string} name the URI of the link of that name, one that leaves the document */
function linkUri(name) {
  const { uri } = link(name);
  if (uri === undefined) throw new Error(`link ${name} stays in the document`);
  return uri;
}

describe("reading a document", () => {
  const links = linkHome();
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({
      file: path,
      storage: links.home,
      env: { XDG_CONFIG_HOME: links.env.XDG_CONFIG_HOME },
    });
    await app.waitForDocument("long.pdf");
  });
  after(() => app?.stop());

  /** Scrolls the view to `top` px. */
  const scrollTo = (/** @type {number} */ top) =>
    app.run((/** @type {number} */ y) => {
      /** @type {HTMLElement} */ (document.getElementById("view")).scrollTop = y;
    }, top);

  /**
   * Where page box k sits relative to the view's visible top, the view's
   * metrics and the page number shown.
   * @param {number} k
   */
  const where = (k) =>
    app.run((/** @type {number} */ k) => {
      const view = /** @type {HTMLElement} */ (document.getElementById("view"));
      const box = /** @type {HTMLElement} */ (document.querySelector(`#pages .page[data-i="${k}"]`));
      const pnum = /** @type {HTMLInputElement} */ (document.getElementById("pnum"));
      const top = box.getBoundingClientRect().top - view.getBoundingClientRect().top - view.clientTop;
      return {
        top,
        scrollTop: view.scrollTop,
        clientHeight: view.clientHeight,
        pnum: pnum.value,
        pnumFocused: document.activeElement === pnum,
        scale: /** @type {any} */ (window).quiltern.S.scale,
      };
    }, k);

  /** Waits until page 1 shows its link layer at the current zoom, scrolled to the top. */
  async function page1Ready() {
    await scrollTo(0);
    await app.waitForPageDrawn(0);
    await app.waitFor(
      () => app.run(() => document.querySelectorAll('#pages .page[data-i="0"] .linkLayer .link').length),
      { message: "page 1's links" },
    );
  }

  test("text selected across lines of the text layer is copied with its line breaks", async () => {
    await page1Ready();
    // Every line's span covers the line's box on the page.
    const spans = await app.run(() => {
      const S = /** @type {any} */ (window).quiltern.S;
      const box = /** @type {HTMLElement} */ (document.querySelector('#pages .page[data-i="0"]'));
      const b = box.getBoundingClientRect();
      return [...box.querySelectorAll(".textLayer span")].map((span, n) => {
        const r = span.getBoundingClientRect();
        return {
          text: span.textContent,
          x: r.left - b.left,
          y: r.top - b.top,
          w: r.width,
          line: S.text.get(0).lines[n],
          z: S.scale * (96 / 72),
        };
      });
    });
    assert.deepEqual(
      spans.map((s) => s.text),
      ["Page 1", ...BODY],
    );
    for (const s of spans) {
      assert.ok(Math.abs(s.x - s.line.x * s.z) < 0.5, `"${s.text}" starts at ${s.x}`);
      assert.ok(Math.abs(s.y - s.line.y * s.z) < 0.5, `"${s.text}" top at ${s.y}`);
      assert.ok(
        Math.abs(s.w - s.line.w * s.z) < 0.5,
        `"${s.text}" is ${s.w} wide, the line ${s.line.w * s.z}`,
      );
    }

    // Drag from the start of the first body line to the end of the last.
    const ends = await app.run(() => {
      const spans = [...document.querySelectorAll('#pages .page[data-i="0"] .textLayer span')];
      const first = spans[1].getBoundingClientRect();
      const last = spans[3].getBoundingClientRect();
      return {
        from: { x: Math.round(first.left + 1), y: Math.round(first.top + first.height / 2) },
        to: { x: Math.round(last.right - 1), y: Math.round(last.top + last.height / 2) },
      };
    });
    await app.driver
      .actions({ async: true })
      .move({ x: ends.from.x, y: ends.from.y })
      .press()
      .move({ x: ends.to.x, y: ends.to.y, duration: 200 })
      .release()
      .perform();
    const selected = await app.run(() => String(getSelection()));
    assert.equal(selected, BODY.join("\n"));
  });

  test("links sit where they are on their page, with the tooltip of where they go", async () => {
    await page1Ready();
    const boxes = await app.run(() => {
      const page = /** @type {HTMLElement} */ (document.querySelector('#pages .page[data-i="0"]'));
      const p = page.getBoundingClientRect();
      return [...page.querySelectorAll(".linkLayer .link")].map((el) => {
        const r = el.getBoundingClientRect();
        return {
          x: r.left - p.left,
          y: r.top - p.top,
          w: r.width,
          h: r.height,
          tip: /** @type {HTMLElement} */ (el).title,
        };
      });
    });
    assert.equal(boxes.length, LINKS.length);
    LINKS.forEach((l, n) => {
      const [x0, y0, x1, y1] = l.rect.map((v) => v * CSS_PX);
      const b = boxes[n];
      assert.ok(
        Math.abs(b.x - x0) < 0.05 &&
          Math.abs(b.y - y0) < 0.05 &&
          Math.abs(b.w - (x1 - x0)) < 0.05 &&
          Math.abs(b.h - (y1 - y0)) < 0.05,
        `${l.name} link at ${JSON.stringify(b)}`,
      );
      assert.equal(b.tip, l.uri === undefined ? "" : l.uri.replace(/^mailto:/i, ""), l.name);
    });
  });

  for (const zoomClicks of [0, 2]) {
    test(`links inside the document scroll to their destination (${zoomClicks ? "zoomed in" : "at 100%"})`, async () => {
      for (let n = 0; n < zoomClicks; n++) await app.click("#zin");
      const cases = [
        { name: "xyz", page: 19, destY: 150, offset: LINK_OFFSET },
        { name: "fit", page: 24, destY: 0, offset: JUMP_OFFSET },
        { name: "xyz without a height", page: 27, destY: 0, offset: JUMP_OFFSET },
      ];
      for (const { name, page, destY, offset } of cases) {
        assert.equal(link(name).page, page);
        await page1Ready();
        await app.click(`#pages .page[data-i="0"] .linkLayer .link[data-page="${page}"]`);
        const at = await app
          .waitFor(
            async () => {
              const w = await where(page);
              const y = w.top + destY * w.scale * CSS_PX;
              return Math.abs(y - offset) <= 1 && w.pnum === String(page + 1) && w;
            },
            { message: `the ${name} link's destination ${offset} px below the view's top` },
          )
          .catch(async (e) => {
            throw new Error(`${e.message}: ${JSON.stringify(await where(page))}`);
          });
        assert.equal(at.scale, zoomClicks ? 1.25 : 1);
      }
      assert.deepEqual(await app.toasts(), []);
    });
  }

  test("web and mail links go out through the host; links of other schemes are refused", async () => {
    await page1Ready();
    const opened = () =>
      existsSync(links.opened) ? readFileSync(links.opened, "utf8").split("\n").filter(Boolean) : [];
    // Only while nothing on this machine could answer an http link does the test click one.
    const http = await run("gio", ["mime", "x-scheme-handler/http"], {
      env: { ...process.env, ...links.env },
    }).then(
      (r) => r.stdout,
      (e) => `${e.stdout}${e.stderr}`,
    );
    const httpIsSafe = http.includes("No default applications");
    // What the host answers for that link, asked directly.
    const hostFailure = httpIsSafe
      ? await app.run(
          (/** @type {string} */ url) =>
            import(/* the page's own module */ `${location.origin}/window/host.js`)
              .then((bridge) => bridge.hostCall("open_url", { url }))
              .then(
                () => null,
                (/** @type {unknown} */ e) => (e instanceof Error ? e.message : String(e)),
              ),
          linkUri("http"),
        )
      : null;

    const cases = [
      { name: "https", opens: "https://example.com/a?b=1&c=d" },
      { name: "mailto", opens: "MAILTO:Zoe@example.com" },
      { name: "doi", opens: "https://dx.doi.org/10.1000/182" },
      { name: "http", toast: `Couldn't open the link: ${hostFailure}`, skip: !httpIsSafe },
      { name: "javascript", toast: "This link can't be opened: javascript:alert(1)" },
      { name: "file", toast: "This link can't be opened: file:///etc/passwd" },
      { name: "long", toast: `This link can't be opened: ${LONG_URI.slice(0, 80)}` },
    ];
    /** @type {string[]} */
    const expectOpened = [];
    for (const { name, opens, toast, skip } of cases) {
      if (skip) {
        console.log(
          `# skipped clicking the ${name} link: this machine has a handler for it (${http.trim()})`,
        );
        continue;
      }
      const seen = (await app.toasts()).length;
      await app.click(`#pages .page[data-i="0"] .linkLayer .link[data-uri="${link(name).uri}"]`);
      if (opens) {
        expectOpened.push(opens);
        await app.waitFor(() => opened().length === expectOpened.length, {
          message: `the ${name} link to reach the handler`,
        });
        assert.deepEqual(opened(), expectOpened, name);
      } else {
        await app.waitForToast(/** @type {string} */ (toast), seen);
      }
    }
    if (httpIsSafe) assert.ok(hostFailure, "the host reports a failure for a link it cannot open");
    assert.deepEqual(
      (await app.toasts()).filter(
        (t) => !t.startsWith("This link can't be opened: ") && !t.startsWith("Couldn't open the link: "),
      ),
      [],
    );
    assert.deepEqual(opened(), expectOpened, "nothing else went out");
  });

  test("the page number follows scrolling, and typing a number goes to that page", async () => {
    assert.equal(await app.run(() => document.getElementById("pcount")?.textContent), `/ ${PAGE_COUNT}`);
    // The current page is the last whose top is at or above the line a third down the view.
    for (const k of [1, 9, PAGE_COUNT - 1]) {
      for (const [past, shown] of [
        [1, k + 1],
        [-1, k],
      ]) {
        const w = await where(k);
        await scrollTo(w.scrollTop + w.top - w.clientHeight / 3 + past);
        await app.waitFor(async () => (await where(k)).pnum === String(shown), {
          message: `page number ${shown} with page ${k + 1} ${past > 0 ? "above" : "below"} the line`,
        });
      }
    }

    // Focusing the field selects its text.
    const selection = await app.run(() => {
      const field = /** @type {HTMLInputElement} */ (document.getElementById("pnum"));
      field.focus();
      const seen = { value: field.value, start: field.selectionStart, end: field.selectionEnd };
      field.blur();
      return seen;
    });
    assert.ok(
      selection.value && selection.start === 0 && selection.end === selection.value.length,
      JSON.stringify(selection),
    );

    // So does a click that gives it the focus, however long the button is held.
    const field = await app.find("#pnum");
    await app.driver.actions().move({ origin: field }).press().pause(700).release().perform();
    const held = await app.run(() => {
      const f = /** @type {HTMLInputElement} */ (document.getElementById("pnum"));
      const seen = { value: f.value, start: f.selectionStart, end: f.selectionEnd };
      f.blur();
      return seen;
    });
    assert.ok(held.value && held.start === 0 && held.end === held.value.length, JSON.stringify(held));

    /** @param {string} text */
    async function typePage(text) {
      const field = await app.find("#pnum");
      await field.click();
      await field.sendKeys(text, Key.ENTER);
    }
    for (const [text, n] of /** @type {[string, number][]} */ ([
      ["17", 17],
      ["3", 3],
      ["5th", 5],
      [String(PAGE_COUNT - 2), PAGE_COUNT - 2],
    ])) {
      await typePage(text);
      const w = await app.waitFor(
        async () => {
          const now = await where(n - 1);
          return Math.abs(now.top - JUMP_OFFSET) <= 1 && now;
        },
        { message: `page ${n} ${JUMP_OFFSET} px below the view's top after typing "${text}"` },
      );
      await app.waitFor(async () => (await where(n - 1)).pnum === String(n), { message: `page number ${n}` });
      assert.ok(!w.pnumFocused, "the field lets the focus go");
    }
    // Numbers that name no page leave the view where it was and show the page again.
    const before = await where(0);
    for (const text of ["0", String(PAGE_COUNT + 1), "abc", "-3"]) {
      await typePage(text);
      await app.waitFor(async () => !(await where(0)).pnumFocused, {
        message: `the field to let the focus go after "${text}"`,
      });
      const now = await where(0);
      assert.equal(now.scrollTop, before.scrollTop, `"${text}" moved the view`);
      assert.equal(now.pnum, String(PAGE_COUNT - 2), `"${text}" left in the field`);
    }
    assert.deepEqual(await app.pageErrors(), []);
  });
});
