// @ts-check
// The window's link to the document engine. Requests about the document the
// window shows go through `docCall`: while the engine is switching documents
// (an open in progress, or the shown document being opened again after a
// failed open) they wait, and once the engine holds a different document they
// fail instead of reaching it.
//
// When the engine stops for good (its worker died, or it failed in a way that
// leaves MuPDF's memory untrustworthy), a fresh one starts at once, document
// requests wait, and the listener decides what becomes of the document.

import { STOPPED, startEngine } from "./engineclient.js";

/** @type {import("./engineclient.js").Engine} */
let engine;
/** @type {Worker | null} the worker of the engine now in use */
let current = null;
let started = 0;
/** @type {(reason: string) => void} */
let stoppedListener = () => resumeDoc(true);

const SE = {
  /** moves on whenever the engine's document stops being the one requests were made for */
  epoch: 0,
  /** the engine holds the document the window shows */
  held: true,
  /** @type {Promise<void>} */
  wait: Promise.resolve(),
  release: () => {},
  /** the engine (by start number) that was last given the shown document */
  holder: 0,
};

/** Starts the engine on its worker; the answer is its `ready` promise. */
export function startSession() {
  // Each worker has its own name: the name of the lock it holds while it lives.
  const name = `quiltern-engine-${++started}`;
  const mine = startEngine(
    () => {
      // The path is the document's: the worker is not a module of this half.
      current = new Worker("./engine/worker.js", { type: "module", name });
      return /** @type {import("./engineclient.js").EngineWorker} */ (current);
    },
    {
      lifeLock: name,
      onStopped: (reason) => {
        if (engine !== mine) return;
        suspendDoc();
        startSession();
        stoppedListener(reason);
      },
    },
  );
  engine = mine;
  return mine.ready;
}

/**
 * Who hears that the engine stopped: by then a fresh engine is starting and
 * document requests wait until `resumeDoc`.
 * @param {(reason: string) => void} listener
 */
export function onEngineStopped(listener) {
  stoppedListener = listener;
}

/** For the automated tests only: the engine's worker dies as a crash would end it. */
export function killEngineWorker() {
  current?.terminate();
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

/**
 * The request failed because its document is gone: replaced, or lost with an
 * engine that stopped (the user hears of that once, not per request).
 * @param {unknown} e
 */
export function isStale(e) {
  return e instanceof Error && (e.name === "StaleRequest" || e.name === STOPPED);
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
  SE.holder = started;
  SE.release();
}

/** The engine now running holds the shown document (not one that stopped). */
export function engineHoldsDoc() {
  return SE.held && SE.holder === started;
}
