// @ts-check
// The comment card: a comment's text, author, date and replies on its page,
// and the editor of its text (or of a new note's). It counts as the window's
// open editor: whatever touches the document first closes it, keeping its text.

import { el } from "../dom.js";
import { registerEditor } from "../document/editors.js";
import { S } from "../document/state.js";
import { print } from "../saving/print.js";
import { save } from "../saving/save.js";
import { CSS_PX } from "../view/geom.js";
import { SEL, markBox } from "./layer.js";
import { CN, hexRGB, rgbHex } from "./settings.js";
import { commentStep } from "./step.js";

/** @typedef {import("../../protocol.js").CommentRecord} CommentRecord */

const CARD_W = 260;

const BIN =
  '<svg class="ic" viewBox="0 0 24 24"><path d="M4 7h16M10 3h4M6 7l1 14h10l1-14M10 11v6M14 11v6"/></svg>';
const CROSS = '<svg class="ic" viewBox="0 0 24 24"><path d="M6 6l12 12M18 6L6 18"/></svg>';

/**
 * The open card.
 * @typedef {object} OpenCard
 * @property {HTMLElement} card
 * @property {HTMLTextAreaElement} area
 * @property {HTMLElement | null} ghost a new note's icon
 * @property {number} src
 * @property {number | null} id null for a new note
 * @property {[number, number] | null} at where a new note goes
 * @property {string} text the comment's text when the card opened
 * @property {HTMLElement} pageEl
 */

/** @type {OpenCard | null} */
let CC = null;
/** @type {Promise<void> | null} the save of a card closed with a change */
let ccBusy = null;

/** The card shows an existing comment. */
export const cardOnComment = () => CC !== null && CC.id !== null;
export const cardOpen = () => CC !== null;

/**
 * A ghost: a note's icon drawn on the page while it is placed or moved.
 * @param {string} color
 * @param {number} left
 * @param {number} top
 */
export function ghostBox(color, left, top) {
  const g = el("div", "cghost");
  g.dataset.keep = "";
  g.style.background = color;
  g.style.left = `${left}px`;
  g.style.top = `${top}px`;
  return g;
}

/**
 * Opens the card of comment `c` on page element `pageEl`, or with `c` null a
 * card for a new note at `at` (page coordinates).
 * @param {HTMLElement} pageEl
 * @param {number} src
 * @param {CommentRecord | null} c
 * @param {[number, number] | null} at
 */
export function openCard(pageEl, src, c, at) {
  const isNew = c === null;
  const color = c ? rgbHex(c.color) : CN.colors.Note;
  const pt = at ?? [0, 0];
  const anchor = c ? c.rect : [pt[0] - 10, pt[1] - 10, pt[0] + 10, pt[1] + 10];
  const z = S.scale * CSS_PX;

  const card = el("div", "ccard");
  card.dataset.keep = "";
  card.style.setProperty("--card-color", color);
  const head = el("div", "chead");
  const who = el("b");
  who.textContent = (c ? c.author : CN.author) || "Comment";
  const date = el("span", "cdate");
  date.textContent = isNew ? "now" : c.date === null ? "" : longDate(c.date);
  const del = el("button", "cdel");
  del.title = isNew ? "Discard this note" : "Delete this comment (Delete)";
  del.innerHTML = BIN;
  del.addEventListener("click", () => deleteCard());
  const close = el("button", "cx");
  close.title = "Close (Esc)";
  close.innerHTML = CROSS;
  close.addEventListener("click", () => closeCard(true));
  head.append(who, date, del, close);

  const area = document.createElement("textarea");
  area.spellcheck = true;
  area.value = c ? c.text : "";
  area.placeholder = isNew ? "Type your note…" : "Add a comment…";
  area.addEventListener("keydown", onCardKey);

  const replies = el("div", "creplies");
  for (const r of c?.replies ?? []) {
    const block = el("div", "creply");
    const line = el("b");
    line.textContent = r.author || "Reply";
    block.append(line);
    if (r.date !== null) block.append(` · ${shortDate(r.date)}`);
    block.append("\n", r.text);
    replies.append(block);
  }
  const hint = el("div", "chint");
  hint.textContent = "Esc, Ctrl+Enter or clicking away closes it; your text is kept";
  card.append(head, area, replies, hint);
  // Presses and clicks inside the card are the card's own.
  for (const type of ["pointerdown", "mousedown", "click"])
    card.addEventListener(type, (e) => e.stopPropagation());

  let ghost = null;
  if (isNew) {
    ghost = ghostBox(color, anchor[0] * z, anchor[1] * z);
    pageEl.append(ghost);
  }

  const pw = pageEl.clientWidth;
  let left = anchor[2] * z + 10;
  if (left + CARD_W > pw && anchor[0] * z - 10 - CARD_W >= 0) left = anchor[0] * z - 270;
  card.style.left = `${Math.max(0, Math.min(left, pw - 40))}px`;
  card.style.top = `${Math.max(0, anchor[1] * z - 4)}px`;
  pageEl.append(card);

  CC = { card, area, ghost, src, id: c ? c.id : null, at: isNew ? pt : null, text: area.value, pageEl };
  if (c) {
    SEL.open = { src, id: c.id };
    markBox(pageEl, c.id, true);
    CN.last = { src, id: c.id };
  }
  area.focus({ preventScroll: true });
  area.setSelectionRange(area.value.length, area.value.length);
  card.scrollIntoView({ block: "nearest", inline: "nearest" });
}

/** @param {number} ms */
function longDate(ms) {
  return new Date(ms).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

/** @param {number} ms */
function shortDate(ms) {
  return new Date(ms).toLocaleDateString(undefined, { dateStyle: "short" });
}

/**
 * Keys typed in the card stay there, but for closing, saving and printing.
 * @param {KeyboardEvent} e
 */
function onCardKey(e) {
  e.stopPropagation();
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (key === "Escape" || (ctrl && key === "Enter")) {
    e.preventDefault();
    closeCard(true);
  } else if (ctrl && key === "s") {
    e.preventDefault();
    save(e.shiftKey);
  } else if (ctrl && key === "p") {
    e.preventDefault();
    print();
  }
}

/**
 * Closes the card; with `apply`, its text is sent when it changed (a new
 * note with text is added). Answers the save, which runs at most once.
 * @param {boolean} apply
 * @returns {Promise<void>}
 */
export function closeCard(apply) {
  if (ccBusy) return ccBusy;
  const open = CC;
  if (!open) return Promise.resolve();
  const text = open.area.value.trimEnd();
  open.card.remove();
  open.ghost?.remove();
  if (open.id !== null) markBox(open.pageEl, open.id, false);
  SEL.open = null;
  CC = null;
  if (!apply) return Promise.resolve();
  /** @type {Promise<unknown> | null} */
  let job = null;
  if (open.id === null) {
    if (text && open.at) {
      job = commentStep(
        open.src,
        "note",
        { at: open.at, text, author: CN.author, color: hexRGB(CN.colors.Note) },
        "Note added · Ctrl+Z to undo",
      );
    }
  } else if (text !== open.text.trimEnd()) {
    job = commentStep(open.src, "commentText", { id: open.id, text, author: CN.author });
  }
  if (!job) return Promise.resolve();
  const busy = job
    .then(() => {})
    .finally(() => {
      ccBusy = null;
    });
  ccBusy = busy;
  return busy;
}

/** Deletes the comment whose card is open; a new note's card is simply discarded. */
export async function deleteCard() {
  const open = CC;
  if (!open) return;
  await closeCard(false);
  if (open.id !== null) {
    await commentStep(open.src, "deleteComment", { id: open.id }, "Comment deleted · Ctrl+Z to undo");
  }
}

export function wireCard() {
  registerEditor({ name: "comment card", isOpen: () => CC !== null || ccBusy !== null, close: closeCard });
}
