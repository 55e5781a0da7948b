// @ts-check
// Waiting on conditions: poll until a check answers something truthy, with a
// deadline, never a fixed sleep.

import { setTimeout as delay } from "node:timers/promises";

/** How long a condition may take before the test fails; raise it on a slow machine. */
export const DEFAULT_TIMEOUT = Number(process.env.QUILTERN_E2E_TIMEOUT ?? 15000);
const POLL_MS = 40;

/**
 * What a check answers when it passes: anything but a falsy value.
 * @template T
 * @typedef {Exclude<T, false | 0 | "" | null | undefined>} Truthy
 */

/**
 * Polls `check` until it answers a truthy value, and answers that value.
 * A check that throws counts as not yet. At the deadline, fails with
 * `message` plus the last value or failure seen.
 * @template T
 * @param {() => T | Promise<T>} check
 * @param {{ timeout?: number, message?: string }} [options]
 * @returns {Promise<Truthy<T>>}
 */
export async function waitFor(check, { timeout = DEFAULT_TIMEOUT, message = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  /** @type {unknown} */
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return /** @type {Truthy<T>} */ (value);
      last = value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${timeout} ms waiting for ${message} (last: ${seen})`);
    }
    await delay(POLL_MS);
  }
}
