// @ts-check
// The window's link to the document engine. Requests about the document the
// window shows go through `docCall`: while the engine is switching documents
// (an open in progress, or the shown document being opened again after a
// failed open) they wait, and once the engine holds a different document they
// fail instead of reaching it.

import { startEngine } from "./engineclient.js";

/** @type {import("./engineclient.js").Engine} */
let engine;

const SE = {
  /** moves on whenever the engine's document stops being the one requests were made for */
  epoch: 0,
  /** the engine holds the document the window shows */
  held: true,
  /** @type {Promise<void>} */
  wait: Promise.resolve(),
  release: () => {},
};

/** Starts the engine on its worker; the answer is its `ready` promise. */
export function startSession() {
  // The path is the document's: the worker is not a module of this half.
  engine = startEngine(
    () =>
      /** @type {import("./engineclient.js").EngineWorker} */ (
        new Worker("./engine/worker.js", { type: "module" })
      ),
  );
  return engine.ready;
}

/**
 * A request to the engine as it stands (open, unlock and the like).
 * @type {import("./engineclient.js").Call}
 */
export function call(cmd, ...rest) {
  return engine.call(cmd, ...rest);
}

/**
 * A request about the shown document: waits while the engine switches
 * documents, and fails with a stale-request error if the document it was made
 * for is gone by then.
 * @type {import("./engineclient.js").Call}
 */
export async function docCall(cmd, ...rest) {
  const epoch = SE.epoch;
  while (!SE.held) await SE.wait;
  if (SE.epoch !== epoch) {
    const stale = new Error("the document was replaced");
    stale.name = "StaleRequest";
    throw stale;
  }
  return engine.call(cmd, ...rest);
}

/** @param {unknown} e */
export function isStale(e) {
  return e instanceof Error && e.name === "StaleRequest";
}

/** The engine is about to let go of the shown document: hold document requests. */
export function suspendDoc() {
  if (!SE.held) return;
  SE.held = false;
  SE.wait = new Promise((resolve) => {
    SE.release = resolve;
  });
}

/**
 * The engine holds the shown document again.
 * @param {boolean} replaced it is another document than before (held requests fail)
 */
export function resumeDoc(replaced) {
  if (replaced) SE.epoch++;
  SE.held = true;
  SE.release();
}
