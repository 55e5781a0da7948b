// @ts-check
// The document engine's worker: loads MuPDF, then answers engine requests one
// at a time, in order of arrival, each with one reply.
//
// MuPDF is imported dynamically so that a failure to load it reaches the user
// interface as a message instead of a dead worker. The handler modules import
// MuPDF themselves, so they are imported only after it has loaded.

import { isTransfer } from "../protocol.js";

/** @typedef {import("../protocol.js").HandlerTable} HandlerTable */
/**
 * Any table of handlers by request name, as the message loop serves it (the
 * tests serve small tables of their own).
 * @typedef {Record<string, (args: any) => unknown>} AnyTable
 */
/** @typedef {import("../protocol.js").Request} Request */
/** @typedef {import("../protocol.js").Reply} Reply */

/**
 * What the worker posts through: a module worker's global scope, or a shim
 * over a Node worker_threads port in the tests.
 * @typedef {object} WorkerScope
 * @property {(message: any, transfer?: Transferable[]) => void} postMessage
 * @property {((event: { data: any }) => void) | null} onmessage
 * @property {() => void} [close] ends the worker
 */

/**
 * Loads MuPDF and the handler modules, and builds the one table of request
 * handlers, keyed by request name.
 * @param {Promise<unknown>} [wasm] settles when MuPDF's WebAssembly, fetched
 *   apart, is compiled (fails when it could not be)
 * @returns {Promise<HandlerTable>}
 */
export async function loadEngine(wasm = Promise.resolve()) {
  await Promise.all([import("../mupdf/mupdf.js"), wasm]);
  const [state, pages, lines, edit, pageops, saving, pixelpool, signing, comment] = await Promise.all([
    import("./document.js"),
    import("./render.js"),
    import("./text/lines.js"),
    import("./text/edit.js"),
    import("./pages.js"),
    import("./save/output.js"),
    import("./pixelpool.js"),
    import("./sign/sign.js"),
    import("./comment/requests.js"),
  ]);
  const [finding, redaction, elsewhere] = await Promise.all([
    import("./redact/find.js"),
    import("./redact/redact.js"),
    import("./redact/elsewhere.js"),
  ]);
  /** @type {HandlerTable} */
  const table = {
    open: state.open,
    unlock: state.unlock,
    undo: state.undo,
    redo: state.redo,
    render: pages.render,
    links: pages.links,
    sizes: pages.sizes,
    text: lines.text,
    editLine: edit.editLine,
    addText: edit.addTextRequest,
    rotate: pageops.rotate,
    insert: pageops.insert,
    save: saving.save,
    printable: saving.printable,
    recycle: pixelpool.recycle,
    sign: signing.sign,
    find: finding.find,
    redact: redaction.redact,
    findElsewhere: elsewhere.findElsewhere,
    comments: comment.comments,
    commentCounts: comment.commentCounts,
    select: comment.select,
    note: comment.note,
    markup: comment.markup,
    commentText: comment.commentText,
    moveNote: comment.moveNote,
    deleteComment: comment.deleteComment,
  };
  return table;
}

/**
 * A failure's text: its message, or its text form when it has none.
 * @param {unknown} e
 * @returns {string}
 */
export function errorText(e) {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === "object" && e !== null && "message" in e && e.message) return String(e.message);
  return String(e);
}

/**
 * Whether a failure leaves MuPDF's memory in a state that can't be trusted:
 * a WebAssembly trap, or running out of stack, which unwinds MuPDF's frames
 * without its own cleanup.
 * @param {unknown} e
 * @returns {boolean}
 */
export function isFatal(e) {
  if (typeof WebAssembly !== "undefined" && e instanceof WebAssembly.RuntimeError) return true;
  return e instanceof RangeError && /call stack/i.test(e.message);
}

/** The text of every reply after a fatal failure. */
export const STOPPED = "Quiltern's document engine stopped";

/**
 * The request's id when it has a usable one, else null.
 * @param {unknown} request
 * @returns {number | null}
 */
function requestId(request) {
  if (typeof request !== "object" || request === null) return null;
  const id = /** @type {{ id?: unknown }} */ (request).id;
  return typeof id === "number" && Number.isFinite(id) ? id : null;
}

/**
 * Why a message is not a request the engine can serve, or null when it is one.
 * @param {unknown} request
 * @returns {string | null}
 */
function malformed(request) {
  if (typeof request !== "object" || request === null || Array.isArray(request)) {
    return `Malformed engine request: ${request === null ? "null" : typeof request}`;
  }
  const { cmd, args } = /** @type {{ cmd?: unknown, args?: unknown }} */ (request);
  if (requestId(request) === null) return "Malformed engine request: no id";
  if (typeof cmd !== "string") return "Malformed engine request: no request name";
  if (args !== undefined && args !== null && (typeof args !== "object" || Array.isArray(args))) {
    return `Malformed engine request: the arguments of ${cmd} are not a record`;
  }
  return null;
}

/**
 * Handles one request: the reply to post and the buffers to move with it. A
 * failure that leaves MuPDF's memory untrustworthy is marked `fatal`.
 * @param {AnyTable} table
 * @param {unknown} request
 * @returns {{ reply: Reply, transfer: ArrayBuffer[] }}
 */
export function dispatch(table, request) {
  const bad = malformed(request);
  if (bad) return { reply: { id: requestId(request), ok: false, error: bad }, transfer: [] };
  const { id, cmd, args } = /** @type {Request} */ (request);
  const handler = Object.hasOwn(table, cmd) ? table[cmd] : undefined;
  if (!handler) return { reply: { id, ok: false, error: `Unknown engine request: ${cmd}` }, transfer: [] };
  let result;
  try {
    result = handler(args ?? {});
  } catch (e) {
    if (isFatal(e)) return { reply: { id, ok: false, error: errorText(e), fatal: true }, transfer: [] };
    return { reply: { id, ok: false, error: errorText(e) }, transfer: [] };
  }
  if (isTransfer(result)) return { reply: { id, ok: true, value: result.value }, transfer: result.transfer };
  if (result === undefined) return { reply: { id, ok: true }, transfer: [] };
  return { reply: { id, ok: true, value: result }, transfer: [] };
}

/**
 * Runs the message loop on `scope`: loads the engine, posts the ready message
 * (or the loading error), then handles requests in order of arrival. After a
 * fatal failure MuPDF is never called again: every later request is refused
 * as fatal, and the worker closes itself so that a fresh one can take over.
 * @param {WorkerScope} scope
 * @param {() => Promise<AnyTable>} [load]
 */
export function serve(scope, load = loadEngine) {
  /** @type {string | null} the text every request gets once the engine stopped */
  let stopped = null;
  /** @type {Promise<AnyTable | string>} a table, or the text of the loading failure */
  let queue = load().then(
    (table) => {
      scope.postMessage({ ready: true });
      return table;
    },
    (e) => {
      const text = loadFailureText(e);
      scope.postMessage({ loadError: text });
      return text;
    },
  );

  /**
   * @param {AnyTable | string} table
   * @param {unknown} request
   */
  function handle(table, request) {
    const id = requestId(request);
    if (stopped !== null) {
      post(scope, { reply: { id, ok: false, error: stopped, fatal: true }, transfer: [] });
    } else if (typeof table === "string") {
      post(scope, { reply: { id, ok: false, error: table }, transfer: [] });
    } else {
      const out = dispatch(table, request);
      post(scope, out);
      if (!out.reply.ok && out.reply.fatal) {
        stopped = `${STOPPED}: ${out.reply.error}`;
        // After the requests already waiting have been refused.
        setTimeout(() => scope.close?.(), 0);
      }
    }
  }

  scope.onmessage = (event) => {
    const request = event?.data;
    queue = queue.then((table) => {
      try {
        handle(table, request);
      } catch (e) {
        // Never let one message end the loop: the next one is still served.
        post(scope, { reply: { id: requestId(request), ok: false, error: errorText(e) }, transfer: [] });
      }
      return table;
    });
  };
}

/**
 * @param {unknown} e
 * @returns {string}
 */
function loadFailureText(e) {
  if (typeof e === "object" && e !== null && "message" in e && e.message) return String(e.message);
  return "unknown error";
}

/**
 * Posts a reply, moving its buffers. A reply that cannot be posted (a value
 * that does not survive copying) becomes a failure reply, so no call waits forever.
 * @param {WorkerScope} scope
 * @param {{ reply: Reply, transfer: ArrayBuffer[] }} out
 */
function post(scope, { reply, transfer }) {
  try {
    scope.postMessage(reply, transfer);
  } catch (e) {
    const failure = { id: reply.id, ok: false, error: errorText(e) };
    scope.postMessage(!reply.ok && reply.fatal ? { ...failure, fatal: true } : failure);
  }
}

/**
 * Holds the Web Lock named after this worker for as long as the worker lives:
 * a worker that dies says nothing, but its lock is released, and the window
 * waits for that lock to hear of it. Resolves once the lock is held (or can't be).
 * @param {string} name
 * @returns {Promise<void>}
 */
function holdLifeLock(name) {
  const locks = globalThis.navigator?.locks;
  if (!name || !locks) return Promise.resolve();
  return new Promise((held) => {
    locks
      .request(name, () => {
        held();
        return new Promise(() => {}); // never released while the worker runs
      })
      .catch(() => held());
  });
}

/**
 * Starts fetching and compiling MuPDF's WebAssembly at once, while the
 * JavaScript of MuPDF.js and of the handlers still loads, and has MuPDF.js's
 * loader instantiate that module instead of fetching it again when its turn
 * comes. The answer fails when the WebAssembly can't be had.
 * @returns {Promise<WebAssembly.Module>}
 */
function prefetchWasm() {
  const url = new URL("../mupdf/mupdf-wasm.wasm", import.meta.url);
  const streamed =
    typeof WebAssembly.compileStreaming === "function"
      ? WebAssembly.compileStreaming(fetch(url))
      : Promise.reject(new Error("no streaming compilation"));
  // Served without the WebAssembly content type, or no streaming: compile from the bytes.
  const compiled = streamed.catch(() =>
    fetch(url)
      .then((r) => r.arrayBuffer())
      .then((bytes) => WebAssembly.compile(bytes)),
  );
  /** @type {any} */ (globalThis).$libmupdf_wasm_Module = {
    /**
     * @param {WebAssembly.Imports} imports
     * @param {(instance: WebAssembly.Instance, module: WebAssembly.Module) => void} receive
     */
    instantiateWasm(imports, receive) {
      compiled
        .then(async (module) => receive(await WebAssembly.instantiate(module, imports), module))
        .catch(() => {}); // the load fails through the answer
      return {};
    },
  };
  return compiled;
}

// In the web view this file is the module worker itself.
if (typeof WorkerGlobalScope !== "undefined" && globalThis instanceof WorkerGlobalScope) {
  const scope = /** @type {WorkerScope} */ (/** @type {unknown} */ (globalThis));
  const wasm = prefetchWasm();
  holdLifeLock(/** @type {any} */ (globalThis).name ?? "").then(() => serve(scope, () => loadEngine(wasm)));
}
