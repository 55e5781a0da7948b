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
 */

/**
 * Loads MuPDF and the handler modules, and builds the one table of request
 * handlers, keyed by request name.
 * @returns {Promise<HandlerTable>}
 */
export async function loadEngine() {
  await import("../mupdf/mupdf.js");
  const [state, pages, lines, edit, pageops, saving] = await Promise.all([
    import("./document.js"),
    import("./render.js"),
    import("./text/lines.js"),
    import("./text/edit.js"),
    import("./pages.js"),
    import("./save/output.js"),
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
 * Handles one request: the reply to post and the buffers to move with it.
 * @param {AnyTable} table
 * @param {Request} request
 * @returns {{ reply: Reply, transfer: ArrayBuffer[] }}
 */
export function dispatch(table, request) {
  const { id, cmd } = request;
  const handler = Object.hasOwn(table, cmd) ? table[cmd] : undefined;
  if (!handler) return { reply: { id, ok: false, error: `Unknown engine request: ${cmd}` }, transfer: [] };
  let result;
  try {
    result = handler(request.args ?? {});
  } catch (e) {
    return { reply: { id, ok: false, error: errorText(e) }, transfer: [] };
  }
  if (isTransfer(result)) return { reply: { id, ok: true, value: result.value }, transfer: result.transfer };
  if (result === undefined) return { reply: { id, ok: true }, transfer: [] };
  return { reply: { id, ok: true, value: result }, transfer: [] };
}

/**
 * Runs the message loop on `scope`: loads the engine, posts the ready message
 * (or the loading error), then handles requests in order of arrival.
 * @param {WorkerScope} scope
 * @param {() => Promise<AnyTable>} [load]
 */
export function serve(scope, load = loadEngine) {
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

  scope.onmessage = (event) => {
    const request = event.data;
    queue = queue.then((table) => {
      if (typeof table === "string") {
        post(scope, { reply: { id: request?.id, ok: false, error: table }, transfer: [] });
      } else {
        post(scope, dispatch(table, request));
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
    scope.postMessage({ id: reply.id, ok: false, error: errorText(e) });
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

// In the web view this file is the module worker itself.
if (typeof WorkerGlobalScope !== "undefined" && globalThis instanceof WorkerGlobalScope) {
  const scope = /** @type {WorkerScope} */ (/** @type {unknown} */ (globalThis));
  holdLifeLock(/** @type {any} */ (globalThis).name ?? "").then(() => serve(scope));
}
