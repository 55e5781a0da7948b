// @ts-check
// Runs the engine's worker under Node's worker_threads: the same message loop
// as in the web view, over the thread's parent port.
import { parentPort, workerData } from "node:worker_threads";
import { serve, loadEngine } from "../../../ui/engine/worker.js";

if (!parentPort) throw new Error("node-worker.mjs runs only as a worker thread");
const port = parentPort;

/** @type {import("../../../ui/engine/worker.js").WorkerScope} */
const scope = {
  postMessage: (message, transfer) => port.postMessage(message, /** @type {any} */ (transfer)),
  onmessage: null,
  close: () => port.close(),
};
port.on("message", (data) => scope.onmessage?.({ data }));
// A test can make loading fail with a given reason (workerData.failLoad), or
// make the request named workerData.trapOn fail as a WebAssembly trap does.
if (workerData && "failLoad" in workerData) serve(scope, () => Promise.reject(workerData.failLoad));
else if (workerData && "trapOn" in workerData)
  serve(scope, async () => withTrap(await loadEngine(), workerData.trapOn));
else serve(scope);

/**
 * `table` with the handler of `cmd` failing as MuPDF's memory running out of bounds does.
 * @param {Record<string, (args: any) => unknown>} table
 * @param {string} cmd
 */
function withTrap(table, cmd) {
  return {
    ...table,
    [cmd]: () => {
      throw new WebAssembly.RuntimeError("memory access out of bounds");
    },
  };
}
