// @ts-check
// Changes through the engine (each one history entry), the comment count,
// and stepping from comment to comment across pages.

import { $, errorText } from "../dom.js";
import { closeEditor } from "../document/editors.js";
import { changing, pushChange } from "../document/history.js";
import { docCall, isStale } from "../document/session.js";
import { S } from "../document/state.js";
import { setTitle } from "../document/title.js";
import { toast } from "../toast.js";
import { boxTop, pageBox } from "../view/boxes.js";
import { CSS_PX } from "../view/geom.js";
import { curPage } from "../view/pagenum.js";
import { refreshPage } from "../view/view.js";
import { openCard } from "./card.js";
import { CN } from "./settings.js";

/** @typedef {import("../../protocol.js").CommentRecord} CommentRecord */
/** @typedef {import("../../protocol.js").Requests} Requests */
/** @typedef {"note" | "markup" | "commentText" | "moveNote" | "deleteComment"} StepName */

/**
 * One comment change on page `src`: on success a history entry and `msg`;
 * on failure the engine's text. The page is drawn again and the comments
 * counted again either way. Answers the engine's value (true when it has
 * none), or null on failure.
 * @template {StepName} K
 * @param {number} src
 * @param {K} cmd
 * @param {Omit<Requests[K]["args"], "i">} args
 * @param {string} [msg]
 * @returns {Promise<Requests[K]["value"] | true | null>}
 */
export async function commentStep(src, cmd, args, msg) {
  const gen = S.docGen;
  try {
    const value = await changing(async () => {
      const v = await docCall(cmd, /** @type {any} */ ({ ...args, i: src }));
      if (gen === S.docGen) pushChange({ edit: [src], comment: true });
      return v;
    });
    setTitle();
    if (msg) toast(msg, 2200);
    return value === undefined ? true : value;
  } catch (e) {
    if (!isStale(e)) toast(errorText(e), 4500);
    return null;
  } finally {
    if (gen === S.docGen) {
      refreshPage(src);
      countComments();
    }
  }
}

/** Asks the engine how many comments each page has and shows the total of the pages shown. */
export async function countComments() {
  const gen = S.docGen;
  /** @type {{ i: number, n: number }[]} */
  let counts = [];
  try {
    counts = await docCall("commentCounts", {});
  } catch {
    counts = [];
  }
  if (gen !== S.docGen) return;
  CN.counts = counts;
  showCount();
}

/** The count of the pages in `order` (deleted pages don't count). */
export function showCount() {
  const shown = new Set(S.order);
  const n = CN.counts.reduce((sum, c) => sum + (shown.has(c.i) ? c.n : 0), 0);
  $("cInfo").textContent = n === 0 ? "No comments" : `${n} comment${n > 1 ? "s" : ""}`;
  $("cPrev").disabled = n === 0;
  $("cNext").disabled = n === 0;
}

/**
 * Opens the next (dir 1) or previous (dir −1) comment, across pages in display order.
 * @param {number} dir
 */
export async function stepComment(dir) {
  await closeEditor(true);
  const withComments = new Set(CN.counts.map((c) => c.i));
  /** @type {{ k: number, src: number, c: CommentRecord }[]} */
  const list = [];
  for (let k = 0; k < S.order.length; k++) {
    const src = S.order[k];
    if (!withComments.has(src)) continue;
    let comments = S.text.get(src)?.comments;
    if (!comments) {
      try {
        comments = await docCall("comments", { i: src });
      } catch {
        comments = [];
      }
    }
    const sorted = [...comments].sort((a, b) => a.rect[1] - b.rect[1] || a.rect[0] - b.rect[0]);
    for (const c of sorted) list.push({ k, src, c });
  }
  if (!list.length) return;
  const last = CN.last;
  const at = last ? list.findIndex((e) => e.src === last.src && e.c.id === last.id) : -1;
  let target;
  if (at >= 0) {
    target = list[(at + dir + list.length) % list.length];
  } else {
    const here = curPage();
    target =
      dir > 0
        ? (list.find((e) => e.k >= here) ?? list[0])
        : ([...list].reverse().find((e) => e.k <= here) ?? list[list.length - 1]);
  }
  const box = pageBox(target.k);
  if (!box) return;
  const z = S.scale * CSS_PX;
  const view = $("view");
  view.scrollTop = boxTop(box) + target.c.rect[1] * z - view.clientHeight / 3;
  openCard(box, target.src, target.c, null);
}
