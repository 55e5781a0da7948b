// @ts-check
// Before a save replaces a file: has another program changed it since it was read, or has the
// user made it read-only? Either is asked about in the native question box; a file deleted
// meanwhile is simply written again.

import { ask, fileState } from "../host.js";
import { baseName } from "../paths.js";

/**
 * @typedef {import("../host.js").DiskState} DiskState
 * @typedef {{ go: boolean, recreated: boolean }} Verdict
 */

/**
 * True when the file on disk holds other bytes than those read or last saved. Only the bytes
 * count: a file touched or renamed over with the same content loses nothing.
 * @param {DiskState} known
 * @param {DiskState} now
 */
export function changedOnDisk(known, now) {
  return known.exists && now.exists && (known.size !== now.size || known.sha256 !== now.sha256);
}

/**
 * May the save write `target`? `known` is what the open file was when read or last saved (null
 * for a target other than the open file: only its being read-only is asked about then).
 * @param {string} target
 * @param {DiskState | null} known
 * @returns {Promise<Verdict>}
 */
export async function mayReplace(target, known) {
  /** @type {DiskState} */
  let now;
  try {
    now = await fileState(target);
  } catch {
    // Not readable as a file (no permission to read, a folder): the write itself says why.
    return { go: true, recreated: false };
  }
  if (!now.exists) return { go: true, recreated: known?.exists === true };
  const name = baseName(target);
  if (known && changedOnDisk(known, now)) {
    const replace = await ask(
      `${name} was changed by another program since Quiltern opened it. Replace it with this document?\n\n(To keep both, press Cancel and use Save As… to save under another name.)`,
      { title: "Save", kind: "warning", okLabel: "Replace", cancelLabel: "Cancel" },
    );
    if (!replace) return { go: false, recreated: false };
  }
  if (now.readOnly) {
    const replace = await ask(`${name} is read-only. Replace it anyway?`, {
      title: "Save",
      kind: "warning",
      okLabel: "Replace",
      cancelLabel: "Cancel",
    });
    if (!replace) return { go: false, recreated: false };
  }
  return { go: true, recreated: false };
}
