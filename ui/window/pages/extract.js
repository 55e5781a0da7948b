// @ts-check
// Extracting the selected pages to a new PDF beside the open file. The open
// document, its history, path and title stay as they are.

import { errorText } from "../dom.js";
import { selected } from "./grid.js";
import { writeFile } from "../host.js";
import { isOpenFile, plural } from "./edits.js";
import { PDF_NAME, askPdfTarget, baseName, folderOf } from "../paths.js";
import { docCall, isStale } from "../document/session.js";
import { S } from "../document/state.js";
import { toast } from "../toast.js";

/**
 * The selected pages' numbers as a name part: "p3" for one page, "p3-5" for a
 * run without gaps, else "extract".
 */
export function selLabel() {
  const numbers = selected().map((src) => S.order.indexOf(src) + 1);
  if (!numbers.length) return "extract";
  if (numbers.length === 1) return `p${numbers[0]}`;
  const run = numbers.every((n, k) => n === numbers[0] + k);
  return run ? `p${numbers[0]}-${numbers[numbers.length - 1]}` : "extract";
}

/** Saves the selected pages, in display order, as a new PDF. */
export async function extractSelected() {
  const pages = selected();
  if (!pages.length) return;
  const suggestion = `${folderOf(S.path ?? "")}${S.name.replace(PDF_NAME, "")} ${selLabel()}.pdf`;
  const gen = S.docGen;
  let target;
  try {
    target = await askPdfTarget(suggestion);
  } catch (e) {
    toast(`Could not extract: ${errorText(e)}`, 4000);
    return;
  }
  if (!target || gen !== S.docGen) return;
  if (isOpenFile(target)) {
    toast("Choose a different name: that is the open file", 4000);
    return;
  }
  try {
    const bytes = await docCall("save", { tidy: S.tidy, order: pages, extract: true });
    await writeFile(target, bytes);
  } catch (e) {
    if (isStale(e)) return;
    toast(`Could not extract: ${errorText(e)}`, 4000);
    return;
  }
  toast(`Saved ${pages.length} page${plural(pages.length)} to ${baseName(target)}`, 3000);
}
