// @ts-check
// The accessibility checker (axe-core) in the real window: injected once per
// page through WebDriver, run on the whole document as it stands.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

/** Impacts that fail a check. */
const FAILING = ["serious", "critical"];

/**
 * The serious and critical violations in the window now, one line each:
 * the rule, what it asks, and the elements that break it.
 * @param {import("./harness.mjs").App} app
 * @returns {Promise<string[]>}
 */
export async function axeViolations(app) {
  const loaded = await app.run(() => typeof (/** @type {any} */ (window).axe) === "object");
  if (!loaded) await app.driver.executeScript(AXE_SOURCE);
  return app.run(async (/** @type {string[]} */ failing) => {
    const axe = /** @type {any} */ (window).axe;
    const { violations } = await axe.run(document, { resultTypes: ["violations"] });
    return violations
      .filter((/** @type {any} */ v) => failing.includes(v.impact))
      .map(
        (/** @type {any} */ v) =>
          `${v.id} (${v.impact}): ${v.help}: ` +
          v.nodes
            .map((/** @type {any} */ n) => `${n.target.join(" ")} ${n.any?.[0]?.message ?? ""}`)
            .join("; "),
      );
  }, FAILING);
}
