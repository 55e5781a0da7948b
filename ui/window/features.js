// @ts-check
// How features plug into the window. Each feature registers one record with
// what it adds (controls, keys, a page layer) and what it does when the
// document changes under it; the shell calls every record that has a member,
// in the order the features registered. Modes register with toolbar/modes.js,
// editors with document/editors.js.

/** @typedef {import("../protocol.js").Info} Info */
/** @typedef {import("./toolbar/keys.js").KeyRule} KeyRule */

/**
 * What a feature adds; every member may be left out.
 * @typedef {object} Feature
 * @property {string} name
 * @property {string[]} [controls] ids of controls that work only while a document is open
 * @property {KeyRule[]} [keys] its rules for the one keyboard handler
 * @property {(box: HTMLElement, src: number) => void} [layer] draws over page `src`, just rendered in `box`
 * @property {(info: Info) => void} [loaded] after every load into the engine (opening, reloading a saved file)
 * @property {() => void} [emptied] the window went back to showing no document
 * @property {() => void} [arranged] the page order or the page list changed
 * @property {(src: number) => void} [pageChanged] page `src` changed, or its index was freed
 * @property {() => void} [pixelRatio] the device pixel ratio changed: rendered pixels are stale
 * @property {() => Promise<boolean>} [beforeSave] runs before a save; false stops it
 * @property {() => string | null} [shareRefusal] why the document can't be shared now, or null
 */

/** @type {Feature[]} */
const FEATURES = [];

/** @param {Feature} feature */
export function registerFeature(feature) {
  FEATURES.push(feature);
}

/** @returns {readonly Feature[]} */
export function features() {
  return FEATURES;
}

/**
 * Runs member `name` of every feature that has it.
 * @template {"loaded" | "emptied" | "arranged" | "pageChanged" | "pixelRatio" | "layer"} N
 * @param {N} name
 * @param {Parameters<NonNullable<Feature[N]>>} args
 */
export function notify(name, ...args) {
  for (const feature of FEATURES) {
    const member = /** @type {((...a: any[]) => void) | undefined} */ (feature[name]);
    if (!member) continue;
    try {
      member(...args);
    } catch (e) {
      // One feature's failure must not keep the others from their part.
      console.error(`${feature.name}: ${name}:`, e);
    }
  }
}

/**
 * Why sharing must wait, from the first feature that objects (null when none does).
 * @returns {string | null}
 */
export function shareRefusal() {
  for (const feature of FEATURES) {
    const text = feature.shareRefusal?.();
    if (text) return text;
  }
  return null;
}
