// @ts-check
// The user interface's side of the document engine: starts the worker and
// turns engine requests into promises. Requests are numbered 1, 2, 3, ... in
// the order of the calls; each reply is matched to its call by that number.
//
// In the page:  const engine = startEngine(() => new Worker("./engine/worker.js", { type: "module" }));
//               await engine.ready;  const info = await engine.call("open", { data });

export const LOAD_FAILED = "PDF engine failed to load: ";

/** The name of the failure of every call once the engine has stopped. */
export const STOPPED = "EngineStopped";

/**
 * The part of a worker that the engine client uses: a browser Worker, or an
 * adapter over another kind of worker (the tests use Node's worker_threads).
 * @typedef {object} EngineWorker
 * @property {(message: any, transfer?: Transferable[]) => void} postMessage
 * @property {(type: "message" | "error", listener: (event: any) => void) => void} addEventListener
 * @property {() => void} [terminate]
 */

/** @typedef {import("../../protocol.js").RequestName} RequestName */

/**
 * The rest of a call after its request name: the argument record, which may
 * be left out when every argument is optional, and the buffers to move.
 * @template {RequestName} K
 * @typedef {{} extends import("../../protocol.js").ArgsOf<K>
 *   ? [args?: import("../../protocol.js").ArgsOf<K>, transfer?: Transferable[]]
 *   : [args: import("../../protocol.js").ArgsOf<K>, transfer?: Transferable[]]} CallRest
 */

/**
 * Sends one request once the engine is ready, moving the buffers in
 * `transfer`; completes with the reply's value or fails with its error text.
 * @typedef {<K extends RequestName>(cmd: K, ...rest: CallRest<K>) => Promise<import("../../protocol.js").ValueOf<K>>} Call
 */

/**
 * @typedef {object} Engine
 * @property {Promise<void>} ready fulfilled when MuPDF has loaded; fails with
 *   "PDF engine failed to load: " and the reason
 * @property {Call} call
 */

/**
 * @typedef {object} EngineOptions
 * @property {string} [lifeLock] a Web Lock the worker holds while it lives
 *   (its worker name): when it is released, the worker is gone
 * @property {(reason: string) => void} [onStopped] called once when the
 *   engine stops for good: its worker died, or a reply said it can't go on
 */

/**
 * @param {unknown} reason
 * @returns {string}
 */
function reasonText(reason) {
  if (typeof reason === "object" && reason !== null && "message" in reason && reason.message) {
    return String(reason.message);
  }
  if (typeof reason === "string" && reason) return reason;
  return "unknown error";
}

/**
 * Starts the engine on the worker that `makeWorker` creates.
 * @param {() => EngineWorker} makeWorker
 * @param {EngineOptions} [options]
 * @returns {Engine}
 */
export function startEngine(makeWorker, options = {}) {
  /** @type {Map<number, { resolve: (value: any) => void, reject: (error: Error) => void }>} */
  const pending = new Map();
  let lastId = 0;
  let settled = false;
  /** @type {string | null} why the engine stopped, once it has */
  let stopped = null;
  /** @type {() => void} */
  let resolveReady;
  /** @type {(error: Error) => void} */
  let rejectReady;
  /** @type {Promise<void>} */
  const ready = new Promise((resolve, reject) => {
    resolveReady = resolve;
    rejectReady = reject;
  });
  // Whoever awaits `ready` sees the failure; nobody awaiting it is not an error.
  ready.catch(() => {});

  /** @param {unknown} reason */
  function loadFailed(reason) {
    if (settled) return;
    settled = true;
    rejectReady(new Error(LOAD_FAILED + reasonText(reason)));
  }

  /** @type {EngineWorker | null} */
  let worker = null;
  try {
    worker = makeWorker();
    worker.addEventListener("message", (event) => onMessage(event.data));
    worker.addEventListener("error", (event) => loadFailed(event));
  } catch (e) {
    loadFailed(e);
  }

  /** @param {any} data */
  function onMessage(data) {
    if (typeof data !== "object" || data === null) return;
    if (data.ready === true && !("id" in data)) {
      if (!settled) {
        settled = true;
        resolveReady();
      }
      return;
    }
    if ("loadError" in data && !("id" in data)) {
      loadFailed(data.loadError);
      return;
    }
    const call = pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    if (data.ok === true) call.resolve(data.value);
    else if (data.fatal === true) {
      call.reject(stoppedError(String(data.error)));
      stop(String(data.error));
    } else call.reject(new Error(String(data.error)));
  }

  /**
   * The engine can't serve any more: every call waiting fails, and so does every later one.
   * @param {string} reason
   */
  function stop(reason) {
    if (stopped !== null) return;
    stopped = reason;
    loadFailed(reason);
    for (const call of pending.values()) call.reject(stoppedError(reason));
    pending.clear();
    try {
      worker?.terminate?.();
    } catch (e) {
      console.error("ending the engine's worker:", e);
    }
    options.onStopped?.(reason);
  }

  // A worker that ends says nothing: the Web Lock it holds while it lives is
  // released then, and whoever waits for that lock hears of it. Only a lock
  // the worker is known to hold is watched, so a worker without locks never
  // looks dead.
  const lifeLock = options.lifeLock;
  const locks = typeof navigator === "object" ? navigator.locks : undefined;
  if (lifeLock && locks) {
    ready
      .then(() => locks.query())
      .then((snapshot) => {
        if (!(snapshot.held ?? []).some((lock) => lock.name === lifeLock)) return;
        return locks.request(lifeLock, () => stop("its worker ended unexpectedly"));
      })
      .catch(() => {});
  }

  /**
   * @param {string} cmd
   * @param {Record<string, any>} [args]
   * @param {Transferable[]} [transfer]
   * @returns {Promise<any>}
   */
  async function send(cmd, args = {}, transfer = []) {
    if (stopped !== null) throw stoppedError(stopped);
    await ready;
    if (stopped !== null) throw stoppedError(stopped);
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        if (!worker) throw new Error("the engine has no worker");
        worker.postMessage({ id, cmd, args }, transfer);
      } catch (e) {
        pending.delete(id);
        reject(e);
      }
    });
  }

  const call = /** @type {Call} */ (send);
  return { ready, call };
}

/**
 * @param {string} reason
 * @returns {Error}
 */
function stoppedError(reason) {
  const error = new Error(`the document engine stopped: ${reason}`);
  error.name = STOPPED;
  return error;
}
