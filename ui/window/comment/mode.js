// @ts-check
// Comment mode (highlights, underlines, strike-outs and notes): its switch
// and tools in the toolbar, the comment layer of every page, notes that open
// with a click in any mode, and the keys that reach the card.

import { $ } from "../dom.js";
import { closeEditor } from "../document/editors.js";
import { registerEntryKind } from "../document/history.js";
import { S, docOpen } from "../document/state.js";
import { registerFeature } from "../features.js";
import { toast } from "../toast.js";
import { modeOn, registerMode } from "../toolbar/modes.js";
import { cardOnComment, cardOpen, closeCard, deleteCard, openCard, wireCard } from "./card.js";
import { onPagePress } from "./drag.js";
import { addCommentLayer } from "./layer.js";
import { CN, authorChanged, isTool, readCommentSettings, setCommentColor, setTool } from "./settings.js";
import { countComments, showCount, stepComment } from "./step.js";

const commentMode = () => document.body.classList.contains("commentMode");
const EDITING = ["commentMode", "editMode", "redactMode", "signMode"];

export function wireComment() {
  wireCard();
  registerFeature({
    name: "comment",
    controls: ["commentBtn"],
    keys: [
      { phase: "editor", when: (k) => k.del && !k.typing && cardOnComment(), act: () => deleteCard() },
      { phase: "escape", when: () => cardOpen(), act: () => closeCard(true) },
    ],
    layer: (box, src) => {
      addCommentLayer(box, src);
    },
    loaded: () => {
      CN.counts = [];
      CN.last = null;
      showCount();
      if (commentMode()) countComments();
    },
    arranged: () => showCount(),
  });
  registerMode({
    mode: "comment",
    cls: "commentMode",
    btn: "commentBtn",
    // Leaving the mode closes the card, keeping its text.
    leaving: () => closeEditor(true),
    entered: () => {
      setTool(CN.tool);
      countComments();
      toast(
        CN.tool === "Note"
          ? "Click where to put a note"
          : "Drag over text to mark it · click a comment to open it",
        3000,
      );
    },
  });
  registerEntryKind({ owns: (entry) => !!entry.comment, shown: () => countComments() });

  readCommentSettings();
  setTool(CN.tool);
  for (const b of document.querySelectorAll(".ctool")) {
    b.addEventListener("click", () => {
      const t = /** @type {HTMLElement} */ (b).dataset.tool;
      if (isTool(t)) setTool(t);
    });
  }
  for (const s of document.querySelectorAll(".cswatch")) {
    s.addEventListener("click", () =>
      setCommentColor(/** @type {string} */ (/** @type {HTMLElement} */ (s).dataset.color)),
    );
  }
  const author = $("cAuthor");
  author.addEventListener("change", authorChanged);
  author.addEventListener("keydown", (/** @type {KeyboardEvent} */ e) => {
    if (e.key === "Enter" || e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      author.blur();
    }
  });
  $("cPrev").addEventListener("click", () => stepComment(-1));
  $("cNext").addEventListener("click", () => stepComment(1));

  const pages = $("pages");
  pages.addEventListener("pointerdown", onPagePress);
  // Notes open with a click when no editing mode is on; a press elsewhere closes the card.
  pages.addEventListener("click", onNoteClick);
  document.addEventListener("pointerdown", onPressOutside, true);
}

/** @param {MouseEvent} e */
function onNoteClick(e) {
  if (!docOpen() || EDITING.some((c) => document.body.classList.contains(c))) return;
  const boxEl = e.target instanceof Element ? e.target.closest(".annotLayer .cbox.note") : null;
  if (!(boxEl instanceof HTMLElement)) return;
  const pageEl = /** @type {HTMLElement | null} */ (boxEl.closest(".page"));
  if (!pageEl) return;
  const src = S.order[Number(pageEl.dataset.i)];
  const c = S.text.get(src)?.comments.find((x) => String(x.id) === boxEl.dataset.id);
  if (!c) return;
  e.stopPropagation();
  closeCard(true);
  openCard(pageEl, src, c, null);
}

/** @param {PointerEvent} e */
function onPressOutside(e) {
  if (!cardOpen() || modeOn("comment")) return;
  const target = e.target instanceof Element ? e.target : null;
  if (target?.closest(".ccard, .annotLayer .cbox.note")) return;
  closeCard(true);
}
