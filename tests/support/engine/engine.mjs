// @ts-check
// Drives the engine client over a Node worker thread, as the page drives it
// over a module worker.
import { Worker } from "node:worker_threads";
import { startEngine } from "../../../ui/window/document/engineclient.js";

export const ENGINE_SCRIPT = new URL("./node-worker.mjs", import.meta.url);

/**
 * Wraps a worker_threads Worker in the shape the engine client expects.
 * `sent` records every message posted to the worker, in order.
 * @param {string | URL} [script]
 * @param {import("node:worker_threads").WorkerOptions} [options]
 */
export function nodeWorker(script = ENGINE_SCRIPT, options = {}) {
  const thread = new Worker(script, options);
  /** @type {any[]} */
  const sent = [];
  const worker = {
    sent,
    thread,
    /** @param {any} message @param {any[]} [transfer] */
    postMessage(message, transfer) {
      sent.push(message);
      thread.postMessage(message, transfer);
    },
    terminate() {
      thread.terminate();
    },
    /** @param {"message" | "error"} type @param {(event: any) => void} listener */
    addEventListener(type, listener) {
      if (type === "message") thread.on("message", (data) => listener({ data }));
      else thread.on("error", (error) => listener(error));
    },
  };
  return worker;
}

/**
 * Starts the engine client on a worker thread: the real engine by default.
 * @param {string | URL} [script]
 * @param {import("node:worker_threads").WorkerOptions} [options]
 * @param {import("../../../ui/window/document/engineclient.js").EngineOptions} [engineOptions]
 */
export function startNodeEngine(script, options, engineOptions) {
  const worker = nodeWorker(script, options);
  const engine = startEngine(() => worker, engineOptions);
  return { ...engine, worker, stop: () => worker.thread.terminate() };
}
