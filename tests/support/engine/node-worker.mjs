// @ts-check
// Runs the engine's worker under Node's worker_threads: the same message loop
// as in the web view, over the thread's parent port.
import { parentPort, workerData } from "node:worker_threads";
import { serve } from "../../../ui/engine/worker.js";

if (!parentPort) throw new Error("node-worker.mjs runs only as a worker thread");
const port = parentPort;

/** @type {import("../../../ui/engine/worker.js").WorkerScope} */
const scope = {
  postMessage: (message, transfer) => port.postMessage(message, /** @type {any} */ (transfer)),
  onmessage: null,
  close: () => port.close(),
};
port.on("message", (data) => scope.onmessage?.({ data }));
// A test can make loading fail with a given reason (workerData.failLoad).
if (workerData && "failLoad" in workerData) serve(scope, () => Promise.reject(workerData.failLoad));
else serve(scope);
