// @ts-check
// The real program under test. `startApp` starts it through WebKitWebDriver on
// this test process's private X display, with storage of its own, and answers
// an App: the WebDriver session plus the helpers the tests use to look at the
// window (engine state, window title, toast, native dialogs, drops, closing).
//
//   const app = await startApp({ file: "/tmp/x/a.pdf" });
//   try { await app.waitForEngine(); ... } finally { await app.stop(); }
//
// Environment: QUILTERN_BIN (default build/quiltern), QUILTERN_E2E_TIMEOUT
// (ms per wait), QUILTERN_E2E_KEEP=1 keeps temporary folders and logs.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { closeSync, mkdirSync, openSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { By, Capabilities, Key, WebDriver } from "selenium-webdriver";
import * as http from "selenium-webdriver/http/index.js";
import { releaseGroup, removeDir, signalGroup, tempDir, watchGroup } from "./cleanup.mjs";
import { privateDisplay } from "./display.mjs";
import { alive, childrenOf } from "./procs.mjs";
import { DEFAULT_TIMEOUT, waitFor } from "./wait.mjs";

export { By, Key, waitFor, tempDir };

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const BIN = resolve(ROOT, process.env.QUILTERN_BIN ?? "build/quiltern");
const run = promisify(execFile);

/**
 * @typedef {object} StartOptions
 * @property {string} [file] the file named on the command line
 * @property {string[]} [args] more command-line arguments, after the file
 * @property {Record<string, string | undefined>} [env] more environment for the program (undefined unsets a variable)
 * @property {string} [cwd] the program's current folder (relative paths on the command line)
 * @property {string} [storage] a folder for the program's data and cache, to
 *   share stored settings between runs; default a fresh one per start
 * @property {string} [program] the program to start; default QUILTERN_BIN or build/quiltern
 */

/**
 * A snapshot of the page's state record, as plain data.
 * @typedef {object} DocState
 * @property {string | null} path
 * @property {string} name
 * @property {number | null} bytes size of the bytes held, null when none
 * @property {{ w: number, h: number }[]} pages
 * @property {number[]} order
 * @property {number} undo
 * @property {number} redo
 * @property {number} scale
 * @property {boolean} fit
 * @property {number} docGen
 */

/** What the window shows while no document is open. */
export const EMPTY_VIEW = {
  name: "",
  nameTip: "",
  pnum: "–",
  pcount: "/ –",
  zoom: "100%",
  emptyCard: true,
  pageBoxes: 0,
  enabled: [],
  passwordPrompt: false,
  dragging: false,
};

/** @param {number} ms */
function withDeadline(/** @type {Promise<any>} */ promise, ms) {
  /** @type {ReturnType<typeof setTimeout>} */
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** @returns {Promise<number>} a TCP port that was free a moment ago */
function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
      server.close(() => resolvePort(port));
    });
  });
}

/**
 * Starts WebKitWebDriver in a process group of its own (the program it
 * launches joins that group) and waits until it answers.
 * @param {Record<string, string | undefined>} env
 * @param {string} cwd
 * @param {string} logPath
 */
async function startDriver(env, cwd, logPath) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const log = openSync(logPath, "a");
    const proc = spawn("WebKitWebDriver", [`--port=${port}`], {
      env,
      cwd,
      detached: true,
      stdio: ["ignore", log, log],
    });
    closeSync(log);
    const pid = /** @type {number} */ (proc.pid);
    watchGroup(pid);
    proc.unref();
    const url = `http://127.0.0.1:${port}`;
    try {
      await waitFor(
        async () => {
          if (proc.exitCode !== null || proc.signalCode !== null) throw new Error("driver exited");
          const answer = await fetch(`${url}/status`);
          return answer.ok;
        },
        { message: "WebKitWebDriver to answer" },
      );
      return { proc, pid, url };
    } catch (e) {
      signalGroup(pid, "SIGKILL");
      releaseGroup(pid);
      // Another process may have taken the port in between: try another one.
      if (attempt >= 3) throw new Error(`WebKitWebDriver did not start: ${readLog(logPath)}`);
    }
  }
}

/** @param {string} path */
function readLog(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
}

/**
 * Starts the program and opens a WebDriver session on its window.
 * @param {StartOptions} [options]
 */
export async function startApp({ file, args = [], env = {}, cwd, storage, program = BIN } = {}) {
  const display = await privateDisplay();
  const root = tempDir("quiltern-app-");
  const home = storage ?? join(root, "home");
  const logPath = join(root, "program.log");
  mkdirSync(join(home, "data"), { recursive: true });
  mkdirSync(join(home, "cache"), { recursive: true });
  const driverEnv = {
    ...process.env,
    DISPLAY: display,
    WAYLAND_DISPLAY: undefined,
    GDK_BACKEND: "x11",
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    NO_AT_BRIDGE: "1",
    // Without a session bus GLib would start one of its own (dbus-launch) that
    // outlives the test; an address where nothing listens keeps it from trying.
    DBUS_SESSION_BUS_ADDRESS:
      process.env.DBUS_SESSION_BUS_ADDRESS ?? `unix:path=${join(root, "no-session-bus")}`,
    // The page's console goes to the program's output, which is the run's log.
    QUILTERN_CONSOLE: "1",
    ...env,
  };
  const driverProc = await startDriver(driverEnv, cwd ?? process.cwd(), logPath);
  const pgid = driverProc.pid;

  const caps = new Capabilities();
  caps.set("webkitgtk:browserOptions", {
    binary: program,
    args: ["--automation", ...(file === undefined ? [] : [file]), ...args],
  });
  /** @type {WebDriver} */
  let driver;
  try {
    driver = WebDriver.createSession(new http.Executor(new http.HttpClient(driverProc.url)), caps);
    await driver.getSession();
  } catch (e) {
    signalGroup(pgid, "SIGKILL");
    releaseGroup(pgid);
    throw new Error(`the program did not start: ${/** @type {Error} */ (e).message}\n${readLog(logPath)}`);
  }
  // The driver's one child is the program it launched.
  const programs = childrenOf(pgid);
  const pid = programs.length === 1 ? programs[0].pid : 0;
  const app = makeApp({ driver, display, pid, pgid, root, logPath });
  try {
    if (!pid) throw new Error(`expected one program under the driver, found ${JSON.stringify(programs)}`);
    await app.run(watchPage);
  } catch (e) {
    await app.stop();
    throw e;
  }
  return app;
}

/**
 * Installed in the page at start: records every toast message and every
 * password prompt as it is shown, so that a test sees each one however
 * briefly it stayed, and what the page reports as errors from then on.
 */
function watchPage() {
  const w = /** @type {any} */ (window);
  if (w.__e2e) return;
  /** @type {{ toasts: string[], prompts: string[], errors: string[] }} */
  const seen = { toasts: [], prompts: [], errors: [] };
  w.__e2e = seen;
  const text = (/** @type {any[]} */ parts) =>
    parts.map((p) => (p instanceof Error ? `${p.name}: ${p.message}` : String(p))).join(" ");
  for (const level of /** @type {const} */ (["error", "warn"])) {
    const original = console[level].bind(console);
    console[level] = (...parts) => {
      seen.errors.push(`console.${level}: ${text(parts)}`);
      original(...parts);
    };
  }
  window.addEventListener("error", (e) => seen.errors.push(`error: ${e.message}`));
  window.addEventListener("unhandledrejection", (e) =>
    seen.errors.push(`unhandled rejection: ${text([e.reason])}`),
  );
  const toast = document.getElementById("toast");
  if (toast) {
    if (toast.classList.contains("show")) seen.toasts.push(toast.textContent ?? "");
    new MutationObserver(() => {
      if (toast.classList.contains("show")) seen.toasts.push(toast.textContent ?? "");
    }).observe(toast, {
      attributes: true,
      attributeFilter: ["class"],
      childList: true,
      characterData: true,
      subtree: true,
    });
  }
  const prompt = /** @type {HTMLDialogElement | null} */ (document.getElementById("pwDlg"));
  const message = document.getElementById("pwMsg");
  if (prompt && message) {
    if (prompt.open) seen.prompts.push(message.textContent ?? "");
    new MutationObserver(() => {
      if (prompt.open) seen.prompts.push(message.textContent ?? "");
    }).observe(prompt, { attributes: true, attributeFilter: ["open"] });
  }
}

/**
 * @param {{ driver: WebDriver, display: string, pid: number, pgid: number, root: string,
 *   logPath: string }} parts
 */
function makeApp({ driver, display, pid, pgid, root, logPath }) {
  let stopped = false;

  const app = {
    driver,
    /** the program's process id */
    pid,
    /** the X display it shows on */
    display,
    /** a folder of this run, removed at stop: a good place for the test's files */
    dir: join(root, "files"),

    /**
     * Runs a function in the page and answers its result (a returned promise is awaited).
     * @template {any[]} A
     * @template R
     * @param {(...args: A) => R} fn
     * @param {A} args
     * @returns {Promise<Awaited<R>>}
     */
    run(fn, ...args) {
      return driver.executeScript(fn, ...args);
    },

    /**
     * Calls a host command through the page's bridge, as the page would.
     * @param {string} cmd
     * @param {Record<string, any>} [args]
     */
    host(cmd, args = {}) {
      return app.run(
        (/** @type {string} */ c, /** @type {any} */ a) =>
          import(/* the page's own module */ `${location.origin}/window/host.js`).then((bridge) =>
            bridge.hostCall(c, a),
          ),
        cmd,
        args,
      );
    },

    /**
     * Waits for a condition; see wait.mjs.
     * @template T
     * @param {() => T | Promise<T>} check
     * @param {{ timeout?: number, message?: string }} [options]
     */
    waitFor(check, options) {
      return waitFor(check, options);
    },

    /** Waits until the document engine has started; fails if it could not. */
    async waitForEngine() {
      const state = await waitFor(() => app.run(() => document.body.dataset.engine), {
        message: "body[data-engine]",
      });
      if (state !== "ready") {
        throw new Error(`the engine did not start (${state}): ${JSON.stringify(await app.toasts())}`);
      }
    },

    /** @returns {Promise<DocState>} the page's state record; fails when the page has not made it yet */
    async docState() {
      const state = await app.state();
      if (!state) throw new Error("the page has no state record yet");
      return state;
    },

    /** @returns {Promise<DocState | null>} the page's state record, null before the page made it */
    state() {
      return app.run(() => {
        const S = /** @type {any} */ (window).quiltern?.S;
        if (!S) return null;
        return {
          path: S.path,
          name: S.name,
          bytes: S.bytes ? S.bytes.size : null,
          pages: S.pages,
          order: S.order,
          undo: S.undo.length,
          redo: S.redo.length,
          scale: S.scale,
          fit: S.fit,
          docGen: S.docGen,
        };
      });
    },

    /**
     * Waits until the window shows the document of this name with its pages laid out.
     * @param {string} name
     */
    waitForDocument(name) {
      return waitFor(
        async () => {
          const s = await app.state();
          if (!s || s.name !== name || s.bytes === null) return null;
          const boxes = await app.run(() => document.querySelectorAll("#pages .page").length);
          return boxes === s.order.length ? s : null;
        },
        { message: `document ${name} to be shown` },
      );
    },

    /**
     * Waits until the page at display position `k` is drawn at the current zoom.
     * @param {number} [k]
     */
    waitForPageDrawn(k = 0) {
      return waitFor(
        () =>
          app.run((/** @type {number} */ k) => {
            const S = /** @type {any} */ (window).quiltern.S;
            const canvas = document.querySelector(`#pages .page[data-i="${k}"] canvas`);
            if (!(canvas instanceof HTMLCanvasElement)) return false;
            const page = S.pages[S.order[k]];
            const px = (/** @type {number} */ pt) =>
              Math.max(1, Math.round(pt * S.scale * (96 / 72) * (devicePixelRatio || 1)));
            return canvas.width === px(page.w) && canvas.height === px(page.h);
          }, k),
        { message: `page ${k + 1} to be drawn` },
      );
    },

    /**
     * What the window shows of the open document, read from the page.
     * @returns {Promise<{ name: string, nameTip: string, pnum: string, pcount: string, zoom: string,
     *   emptyCard: boolean, pageBoxes: number, enabled: string[], passwordPrompt: boolean, dragging: boolean }>}
     *   `enabled` lists the document controls that are enabled
     */
    view() {
      return app.run(() => {
        const $ = (/** @type {string} */ id) => /** @type {any} */ (document.getElementById(id));
        // Every control that needs a document.
        const controls = [
          "pnum",
          "zout",
          "zin",
          "zoomv",
          "zfit",
          "tidyBtn",
          "saveBtn",
          "pagesBtn",
          "editBtn",
          "redactBtn",
          "signBtn",
          "commentBtn",
          "shareBtn",
          "miShare",
          "miSave",
          "miSaveAs",
          "miPrint",
          "miInsert",
        ];
        return {
          name: $("name").textContent,
          nameTip: $("name").title,
          pnum: $("pnum").value,
          pcount: $("pcount").textContent,
          zoom: $("zoomv").value,
          emptyCard: $("emptyCard").getClientRects().length > 0,
          pageBoxes: document.querySelectorAll("#pages .page").length,
          enabled: controls.filter((id) => !$(id).disabled),
          passwordPrompt: $("pwDlg").open,
          dragging: document.body.classList.contains("dragging"),
        };
      });
    },

    /**
     * Stand-in for moving a page until the page grid can be driven: reverses
     * the page order in the state record, which is the change a move makes,
     * and runs the refresh that follows every change (page count, title,
     * layout).
     */
    reversePageOrder() {
      return app.run(() => {
        const q = /** @type {any} */ (window).quiltern;
        q.S.order.reverse();
        q.changed();
      });
    },

    /** @returns {Promise<string>} the window's title as the window system shows it */
    async title() {
      const { stdout } = await run(
        "xdotool",
        ["search", "--all", "--onlyvisible", "--pid", String(pid), "--name", "", "getwindowname", "%@"],
        {
          env: { ...process.env, DISPLAY: display },
        },
      );
      return stdout.split("\n")[0];
    },

    /**
     * Waits until the window title is `expected`, and answers it.
     * @param {string} expected
     */
    waitForTitle(expected) {
      return waitFor(async () => (await app.title()) === expected, {
        message: `window title "${expected}"`,
      }).catch(async (e) => {
        throw new Error(`${e.message}; it is "${await app.title().catch(() => "?")}"`);
      });
    },

    /** @returns {Promise<{ text: string, shown: boolean }>} the toast as it is now */
    toast() {
      return app.run(() => {
        const box = /** @type {HTMLElement} */ (document.getElementById("toast"));
        return { text: box.textContent ?? "", shown: box.classList.contains("show") };
      });
    },

    /** @returns {Promise<string[]>} every toast message shown since the start, oldest first (a repeat counts again) */
    toasts() {
      return app.run(() => /** @type {any} */ (window).__e2e.toasts);
    },

    /**
     * What the page reported since the start: console errors and warnings,
     * uncaught errors and unhandled rejections.
     * @returns {Promise<string[]>}
     */
    pageErrors() {
      return app.run(() => /** @type {any} */ (window).__e2e.errors);
    },

    /**
     * The message of every password prompt shown since the start, oldest first.
     * @returns {Promise<string[]>}
     */
    prompts() {
      return app.run(() => /** @type {any} */ (window).__e2e.prompts);
    },

    /**
     * Waits until the password prompt has been shown `count` times in all and is
     * showing, and answers its message.
     * @param {number} count
     */
    async waitForPrompt(count) {
      await waitFor(async () => (await app.prompts()).length >= count && (await app.view()).passwordPrompt, {
        message: `password prompt number ${count}`,
      });
      const prompts = await app.prompts();
      assert(prompts.length === count, `expected ${count} password prompts, saw ${JSON.stringify(prompts)}`);
      return prompts[count - 1];
    },

    /**
     * Answers the showing password prompt: types `password` and presses OK,
     * or with null presses Cancel.
     * @param {string | null} password
     */
    async answerPrompt(password) {
      if (password === null) {
        await app.click("#pwCancel");
      } else {
        if (password) await app.find("#pwInput").sendKeys(password);
        await app.click("#pwOk");
      }
    },

    /**
     * Waits until a toast with this text is shown, and answers how many
     * toasts had been shown by then. With `after` (a count from `toasts()` or
     * an earlier wait), only toasts shown after those count.
     * @param {string} expected
     * @param {number} [after]
     */
    async waitForToast(expected, after = 0) {
      try {
        return await waitFor(
          async () => {
            const seen = await app.toasts();
            const at = seen.indexOf(expected, after);
            return at >= 0 ? at + 1 : 0;
          },
          { message: `toast "${expected}"` },
        );
      } catch (e) {
        const seen = await app.toasts().catch(() => []);
        throw new Error(`${/** @type {Error} */ (e).message}; toasts: ${JSON.stringify(seen.slice(after))}`);
      }
    },

    /**
     * Queues what the next native dialogs answer: open: a path, a list or null;
     * save: a path or null; ask: true or false; print: { print: { printer, output } }
     * or { print: "cancel" }. With none queued, a dialog is cancelled.
     * @param {...any} answers
     */
    answerDialogs(...answers) {
      return app.host("test_dialog_script", { answers });
    },

    /**
     * The native dialogs asked so far: each its options plus `dialog`
     * ("open", "save", "ask" or "print").
     * @returns {Promise<Record<string, any>[]>}
     */
    dialogLog() {
      return app.host("test_dialog_log");
    },

    /**
     * Delivers a file-drag event to the page as the window would.
     * @param {"enter" | "over" | "drop" | "leave"} kind
     * @param {{ paths?: string[], x?: number, y?: number }} [event]
     */
    drag(kind, { paths, x, y } = {}) {
      return app.host("test_drag", { kind, paths, x: x ?? null, y: y ?? null });
    },

    /**
     * Drags files over the window and drops them: enter, then drop once the
     * page shows the drag, then waits until the page has taken the drop.
     * @param {string[]} paths
     * @param {{ x: number, y: number }} [at] physical pixels from the view's top-left corner
     */
    async dropFiles(paths, at) {
      const dragging = () => app.run(() => document.body.classList.contains("dragging"));
      await app.drag("enter", { paths, ...at });
      await waitFor(dragging, { message: "the page to show the drag" });
      await app.drag("drop", { paths, ...at });
      await waitFor(async () => !(await dragging()), { message: "the page to take the drop" });
    },

    /**
     * File › Open…, with the open dialog answering `answer` (a path, or
     * nothing to cancel it).
     * @param {string | string[] | null} [answer]
     */
    async openFromMenu(answer) {
      if (answer !== undefined) await app.answerDialogs(answer);
      await app.click("#fileBtn");
      await app.click("#miOpen");
    },

    /**
     * Presses keys as the user would, for example `press(Key.CONTROL, "o")`:
     * modifier keys are held until the last key is pressed.
     * @param {...string} keys
     */
    async press(...keys) {
      const modifiers = new Set([Key.CONTROL, Key.SHIFT, Key.ALT, Key.META]);
      let actions = driver.actions({ async: true });
      const held = keys.filter((k) => modifiers.has(k));
      for (const k of held) actions = actions.keyDown(k);
      for (const k of keys.filter((k) => !modifiers.has(k))) actions = actions.sendKeys(k);
      for (const k of held.reverse()) actions = actions.keyUp(k);
      await actions.perform();
    },

    /** Asks the window to close, as the window manager's close button does. */
    async requestClose() {
      try {
        await app.host("test_close");
      } catch (e) {
        // A window that closes at once can take the script's answer with it.
        await waitFor(() => app.exited(), { timeout: 5000, message: "the program to end" }).catch(() => {
          throw e;
        });
      }
    },

    /** The program has ended. */
    exited() {
      return !alive(pid);
    },

    /** Waits until the program has ended. */
    waitForExit() {
      return waitFor(() => app.exited(), { message: "the program to end" });
    },

    /**
     * @param {string} css
     * @returns {import("selenium-webdriver").WebElementPromise}
     */
    find(css) {
      return driver.findElement(By.css(css));
    },

    /** @param {string} css */
    async click(css) {
      await driver.findElement(By.css(css)).click();
    },

    /** What the program and the driver wrote to their output so far. */
    log() {
      return readLog(logPath);
    },

    /** Ends the program, the driver and the session, and removes the run's folders. */
    async stop() {
      if (stopped) return;
      stopped = true;
      if (alive(pid)) await withDeadline(driver.quit(), 5000).catch(() => {});
      signalGroup(pgid, "SIGTERM");
      const gone = () => !alive(pgid) && !alive(pid);
      await waitFor(gone, { timeout: 5000, message: "the program to end" }).catch(() =>
        signalGroup(pgid, "SIGKILL"),
      );
      releaseGroup(pgid);
      removeDir(root);
    },
  };
  mkdirSync(app.dir, { recursive: true });
  return app;
}

/** @typedef {Awaited<ReturnType<typeof startApp>>} App */

export { DEFAULT_TIMEOUT };
