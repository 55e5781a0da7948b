// @ts-check
// What Pages mode does to the document: moving and deleting pages change only
// the page order; rotating and inserting are one engine step each. Every
// change is one history entry.

import { changed } from "../document/changed.js";
import { errorText } from "../dom.js";
import { G, selected, showSel } from "./grid.js";
import { H, changing, commit, pushChange } from "../document/history.js";
import { closeEditor } from "../document/editors.js";
import { openDialog, readFile } from "../host.js";
import { setMode } from "../toolbar/modes.js";
import { resized } from "../document/pagelist.js";
import { PDF_FILTERS, PDF_NAME, baseName } from "../paths.js";
import { docCall, isStale } from "../document/session.js";
import { S, docOpen, pagesMode } from "../document/state.js";
import { toast } from "../toast.js";

/** @param {number} n */
export const plural = (n) => (n > 1 ? "s" : "");

/**
 * The open file itself, under any capitalisation of its path.
 * @param {string} path
 */
export function isOpenFile(path) {
  return S.path !== null && path.toLowerCase() === S.path.toLowerCase();
}

/**
 * Moves the selected pages, in display order, to display position `at`
 * (counted among all pages shown).
 * @param {number} at
 */
export function moveSelected(at) {
  const moving = selected();
  const rest = S.order.filter((src) => !S.sel.has(src));
  const b = S.order.slice(0, at).filter((src) => !S.sel.has(src)).length;
  const order = [...rest.slice(0, b), ...moving, ...rest.slice(b)];
  if (order.every((src, k) => src === S.order[k])) return;
  commit(order);
}

/** Delete: the selected pages leave the page order. */
export function deleteSelected() {
  const n = selected().length;
  if (!n) return;
  if (n === S.order.length) {
    toast("A PDF needs at least one page");
    return;
  }
  if (!commit(S.order.filter((src) => !S.sel.has(src)))) return;
  S.sel.clear();
  showSel();
  toast(`Deleted ${n} page${plural(n)} · Ctrl+Z to undo`, 3000);
}

/**
 * Turns the selected pages by `by` degrees clockwise (−90 left, 90 right).
 * @param {number} by
 */
export function rotateSelected(by) {
  return changing(() => rotate(by));
}

/** @param {number} by */
async function rotate(by) {
  const pages = selected();
  if (!pages.length || H.undoing) return;
  const gen = S.docGen;
  let sizes;
  try {
    sizes = await docCall("rotate", { pages, by });
  } catch (e) {
    if (isStale(e) || gen !== S.docGen) return;
    toast(`Could not rotate: ${errorText(e)}`, 4000);
    return;
  }
  if (gen !== S.docGen) return;
  pushChange({ edit: pages, resize: true });
  resized(pages, sizes);
}

/**
 * Inserts the pages of PDF files at display position `at`, or just after the
 * last selected page (the end with nothing selected). One history entry and
 * one engine step per file; a file that fails does not stop the others.
 * @param {string[]} paths
 * @param {number} [at]
 */
export function insertFiles(paths, at) {
  return changing(() => insert(paths, at));
}

/**
 * @param {string[]} paths
 * @param {number} [at]
 */
async function insert(paths, at) {
  if (!docOpen() || H.undoing) return;
  try {
    await closeEditor(true);
  } catch (e) {
    console.error("closing the editor:", e);
  }
  const gen = S.docGen;
  if (at === undefined) {
    const sel = selected();
    at = sel.length ? S.order.indexOf(sel[sel.length - 1]) + 1 : S.order.length;
  }
  /** @type {number[]} */
  const added = [];
  for (const path of paths) {
    const name = baseName(path);
    if (!PDF_NAME.test(path)) {
      toast(`${name} is not a PDF`, 3000);
      continue;
    }
    if (isOpenFile(path)) {
      toast("That is the open file", 3000);
      continue;
    }
    let sizes;
    try {
      const bytes = await readFile(path);
      if (gen !== S.docGen) return;
      sizes = await docCall("insert", { data: bytes, name }, [bytes.buffer]);
    } catch (e) {
      if (isStale(e) || gen !== S.docGen) return;
      toast(`Could not insert ${name}: ${errorText(e)}`, 5000);
      continue;
    }
    if (gen !== S.docGen) return;
    if (!sizes.length) {
      // Nothing was added, so there is nothing to undo either.
      toast(`${name} has no pages: nothing was inserted`, 4000);
      continue;
    }
    // The engine appended the pages: their indexes follow the known ones.
    const first = S.pages.length;
    const srcs = sizes.map((/** @type {unknown} */ _, k) => first + k);
    const before = S.order;
    const spot = Math.min(at, before.length);
    const after = [...before.slice(0, spot), ...srcs, ...before.slice(spot)];
    S.pages.push(...sizes.map((/** @type {{ w: number, h: number }} */ s) => ({ w: s.w, h: s.h })));
    pushChange({ edit: [], insert: { sizes, before, after } });
    S.order = after;
    added.push(...srcs);
    at = spot + srcs.length;
  }
  if (!added.length) return;
  S.sel.clear();
  for (const src of added) S.sel.add(src);
  S.anchor = added[0];
  changed();
  if (pagesMode()) G.tiles.get(added[0])?.el.scrollIntoView({ block: "nearest" });
  toast(`Inserted ${added.length} page${plural(added.length)} · Ctrl+Z to undo`, 3000);
}

/** File › Insert Pages from PDF… and the Insert button: choose PDFs, then insert them in Pages mode. */
export async function pickAndInsert() {
  if (!docOpen()) return;
  let chosen;
  try {
    chosen = await openDialog({
      multiple: true,
      directory: false,
      filters: PDF_FILTERS,
    });
  } catch (e) {
    toast(`Could not insert: ${errorText(e)}`, 4000);
    return;
  }
  const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
  if (!paths.length) return;
  await setMode("pages", true);
  await insertFiles(paths);
}
