// @ts-check
// The value a handler of the engine's table answers, whether its buffers are
// marked to be moved (a Transfer) or not: the benchmark calls the handlers
// directly, with no worker in between to unwrap it.
import { isTransfer } from "../ui/protocol.js";

/**
 * @template T
 * @param {T | import("../ui/protocol.js").Transfer<T>} result
 * @returns {T}
 */
export function handlerValue(result) {
  // A result marked as a Transfer is one, whatever T is.
  return isTransfer(result)
    ? /** @type {import("../ui/protocol.js").Transfer<T>} */ (result).value
    : /** @type {T} */ (result);
}
