// @ts-check
// Marks from finding text, and applying every mark in one `redact` request
// after a confirmation, as one step of the history: undone with the engine's
// reloading undo, redone by sending the same request again.

import { $, errorText } from "../dom.js";
import { ask } from "../host.js";
import { closeEditor } from "../document/editors.js";
import { bake, changing, pushChange, registerEntryKind } from "../document/history.js";
import { docCall } from "../document/session.js";
import { S } from "../document/state.js";
import { setTitle } from "../document/title.js";
import { toast } from "../toast.js";
import { goPage } from "../view/pagenum.js";
import { refreshPage } from "../view/view.js";
import { addMarks, clearMarks, markCount, plural, showMarkInfo } from "./marks.js";
import { hexRGB } from "./color.js";

/** @typedef {import("../document/state.js").HistoryEntry} HistoryEntry */

const AP = {
  /** the texts found into the marks now pending, looked for outside the pages after Apply */
  found: /** @type {Set<string>} */ (new Set()),
  /** an Apply is asking or waiting for the engine */
  busy: false,
};

/** Forgets the texts behind the marks (the marks went). */
export function forgetFound() {
  AP.found.clear();
}

/** Enter in the find field: marks every match on every page. */
export async function findToRedact() {
  const text = /** @type {HTMLInputElement} */ ($("redFind")).value.trim();
  if (!text) return;
  /** @type {import("../../protocol.js").PageAreas[]} */
  let found;
  try {
    found = await docCall("find", { text });
  } catch (e) {
    toast(`Could not search: ${errorText(e)}`, 4000);
    return;
  }
  const n = found.reduce((sum, p) => sum + p.rects.length, 0);
  if (n === 0) {
    toast(`No “${text}” found. Scanned pages have no text to search: draw boxes over them instead.`, 5000);
    return;
  }
  for (const { i, rects } of found) addMarks(i, rects);
  AP.found.add(text);
  showMarkInfo();
  const first = S.order.indexOf(found[0].i);
  if (first >= 0) goPage(first + 1);
  const p = found.length;
  toast(`Marked ${n} match${n > 1 ? "es" : ""} on ${plural(p, "page")}. Check them, then press Apply.`, 4000);
}

/**
 * Applies every mark after asking; settles once the engine has answered, with
 * the marks cleared on success and kept otherwise.
 */
export async function applyRedactions() {
  if (AP.busy) return;
  await closeEditor(true);
  const n = markCount();
  if (!n) return;
  const pages = [...S.marks.keys()];
  AP.busy = true;
  try {
    let yes = false;
    try {
      yes = await ask(
        `Permanently remove the text, images and drawings under ${n} marked area${n > 1 ? "s" : ""} on ${plural(pages.length, "page")}?\n\nYou can undo this until you save. Once saved, it can't be recovered.`,
        { title: "Redact", kind: "warning", okLabel: "Redact", cancelLabel: "Cancel" },
      );
    } catch (e) {
      console.error("asking before redacting:", e);
    }
    if (!yes) return;
    const args = {
      areas: pages.map((i) => ({ i, rects: (S.marks.get(i) ?? []).map((r) => [...r]) })),
      color: hexRGB(S.redColor),
    };
    /** @type {import("../../protocol.js").RedactTotals} */
    let totals;
    try {
      totals = await changing(async () => {
        const value = await docCall("redact", /** @type {any} */ (args));
        pushChange({ redact: /** @type {any} */ (args), edit: pages });
        return value;
      });
    } catch (e) {
      toast(errorText(e), 6000);
      return;
    }
    const texts = [...AP.found];
    forgetFound();
    clearMarks();
    for (const src of pages) refreshPage(src);
    let message = `Redacted ${n} area${n > 1 ? "s" : ""}. Save to make it permanent.`;
    if (totals.lost > 0)
      message += ` ${totals.lost} letters next to them couldn't be redrawn and are gone too.`;
    const places = texts.length ? await placesElsewhere(texts) : [];
    if (places.length) {
      message += ` The found text also appears outside the pages, in ${places.join(", ")}: it was not removed there.`;
    }
    toast(message, places.length ? 9000 : 5000);
  } finally {
    AP.busy = false;
  }
}

/**
 * Where the texts still occur outside the pages' content; none when the
 * question fails (the redaction itself is done).
 * @param {string[]} texts
 * @returns {Promise<string[]>}
 */
async function placesElsewhere(texts) {
  try {
    return await docCall("findElsewhere", { texts });
  } catch (e) {
    console.error("looking outside the pages:", e);
    return [];
  }
}

/**
 * Before saving with marks pending: asks whether to redact first. True when
 * saving may go on (no marks left).
 */
export async function redactBeforeSave() {
  const n = markCount();
  if (!n) return true;
  let yes = false;
  try {
    yes = await ask(
      `${n} marked area${n > 1 ? "s haven't" : " hasn't"} been redacted yet. Redact ${n > 1 ? "them" : "it"} before saving?\n\n(To save without redacting, press Cancel and then Clear.)`,
      { title: "Redact", kind: "warning", okLabel: "Redact and save", cancelLabel: "Cancel" },
    );
  } catch (e) {
    console.error("asking before saving:", e);
  }
  if (!yes) return false;
  await applyRedactions();
  return markCount() === 0;
}

/** The history's way through the engine for redactions. */
export function registerRedactEntries() {
  registerEntryKind({
    owns: (entry) => !!entry.redact,
    // Undoing a redaction and redacting the same image again draws a blank
    // page in MuPDF: the reloading undo ends the journal there instead.
    undo: async () => {
      await docCall("undo", { reload: true });
    },
    redo: async (entry) => {
      await docCall("redact", /** @type {any} */ (entry.redact));
    },
    redoneWithoutJournal: true,
    // The journal is empty after the reload: the steps below stay for good.
    // (Once the entry is on the redo list, which baking rebuilds.)
    shown: (entry, redo) => {
      if (!redo) bake();
      setTitle();
    },
  });
}
