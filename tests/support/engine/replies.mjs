// @ts-check
// Narrowing the engine's replies where a test expects one kind of them.

/**
 * The info record of an `open` or `unlock` that did not stay locked.
 * @param {import("../../../ui/protocol.js").Info | import("../../../ui/protocol.js").Locked} reply
 * @returns {import("../../../ui/protocol.js").Info}
 */
export function unlocked(reply) {
  if (!("pages" in reply)) throw new Error("the document stayed locked");
  return reply;
}
