// @ts-check
// File paths as the window handles them: PDF names, the last component, the
// folder, and the save dialog's answer made into a PDF path.

import { saveDialog } from "./host.js";

export const PDF_NAME = /\.pdf$/i;
/** The one filter of the open and save dialogs. */
export const PDF_FILTERS = [{ name: "PDF", extensions: ["pdf"] }];

/**
 * The last component of a path.
 * @param {string} path
 */
export function baseName(path) {
  return path.slice(lastSeparator(path) + 1);
}

/**
 * The folder of a path, up to and including its last separator.
 * @param {string} path
 */
export function folderOf(path) {
  return path.slice(0, lastSeparator(path) + 1);
}

/** @param {string} path */
function lastSeparator(path) {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

/**
 * Asks for a file to write in the save dialog; the chosen path, with ".pdf"
 * added when it has no such ending, or null when the dialog was cancelled.
 * @param {string | undefined} suggestion
 */
export async function askPdfTarget(suggestion) {
  const chosen = await saveDialog({ defaultPath: suggestion, filters: PDF_FILTERS });
  if (!chosen) return null;
  return PDF_NAME.test(chosen) ? chosen : `${chosen}.pdf`;
}
