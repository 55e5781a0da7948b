// @ts-check
// Pages mode: the grid takes the page view's place. Entering notes the
// current page and centres its tile; leaving lays the page view out again if
// changes made it stale, and opens it at the one selected page.

import { $ } from "../dom.js";
import { extractSelected } from "./extract.js";
import { arrangeGrid, forgetThumb, resetGrid, selected, tileAt, wireGrid } from "./grid.js";
import { dropSpot, endDrag, hideMarker, lastPress, onDragMove, showDropSpot } from "./drag.js";
import { clearSelection, onGridPress, selectAll, selectOnly } from "./select.js";
import { registerFeature } from "../features.js";
import { menuItem } from "../toolbar/menu.js";
import { registerMode, setMode } from "../toolbar/modes.js";
import { closePopups } from "../toolbar/popups.js";
import { curPage, goPage, updatePageNum } from "../view/pagenum.js";
import { deleteSelected, insertFiles, pickAndInsert, rotateSelected } from "./edits.js";
import { S, pagesMode } from "../document/state.js";
import { layout } from "../view/view.js";
import { GRID_KEYS, GRID_RULES, setCursor, wireGridCursor } from "./keyboard.js";

const PM = {
  /** display position of the current page when the mode was switched on */
  entryPage: 0,
  /** display position of the first selected page when the mode was switched off, or -1 */
  leavePage: -1,
};

/** @type {import("../toolbar/modes.js").Mode} */
const MODE = {
  mode: "pages",
  cls: "pagesMode",
  btn: "pagesBtn",
  entering() {
    // Once the page view is hidden its boxes all report a top of 0.
    PM.entryPage = curPage();
  },
  entered() {
    closePopups();
    arrangeGrid();
    setCursor(PM.entryPage, false);
    centreTile(PM.entryPage);
  },
  leaving() {
    endDrag(null, true);
    const first = selected()[0];
    PM.leavePage = first === undefined ? -1 : S.order.indexOf(first);
  },
  left() {
    closePopups();
    if (S.viewStale) layout();
    if (S.sel.size === 1 && PM.leavePage >= 0) goPage(PM.leavePage + 1);
    updatePageNum();
  },
  // Escape clears the selection first.
  escape: () => clearSelection(),
  drops: {
    over: showDropSpot,
    leave: hideMarker,
    drop: (paths, at) => {
      insertFiles(paths, at ? dropSpot(at.x, at.y, false) : undefined);
    },
  },
};

/**
 * Scrolls the grid so that the tile at display position k is centred vertically.
 * @param {number} k
 */
function centreTile(k) {
  const box = tileAt(k);
  if (!box) return;
  const grid = $("grid");
  const g = grid.getBoundingClientRect();
  const r = box.getBoundingClientRect();
  grid.scrollTop += r.top + r.height / 2 - (g.top + grid.clientHeight / 2);
}

/** @param {MouseEvent} e */
function onDoubleClick(e) {
  // The pointer was captured by the grid at the press, so the event names the
  // grid; the tile is the one under the pointer, and must be the one pressed
  // without moving pages (a quick click then drag is no double-click).
  const under = document.elementFromPoint(e.clientX, e.clientY);
  const hit = under ? under.closest("#grid .tile") : null;
  if (!(hit instanceof HTMLElement)) return;
  const src = Number(hit.dataset.src);
  const press = lastPress();
  if (!press || press.src !== src || press.moved || !S.order.includes(src)) return;
  selectOnly(src);
  S.anchor = src;
  setMode("pages", false);
}

export function wirePages() {
  wireGrid();
  registerFeature({
    name: "pages",
    controls: ["pagesBtn", "miInsert"],
    keys: [
      ...GRID_RULES,
      { phase: "command", when: (k) => k.ctrl && k.key === "a" && pagesMode(), act: selectAll },
      { phase: "command", when: (k) => k.del && pagesMode() && !k.typing, act: () => deleteSelected() },
    ],
    loaded: resetGrid,
    emptied: resetGrid,
    arranged: () => {
      if (pagesMode()) arrangeGrid();
    },
    pageChanged: forgetThumb,
    pixelRatio: () => {
      resetGrid();
      if (pagesMode()) arrangeGrid();
    },
  });
  registerMode(MODE);
  menuItem("miInsert", pickAndInsert);

  const grid = $("grid");
  grid.addEventListener("pointerdown", onGridPress);
  grid.addEventListener("pointermove", onDragMove);
  grid.addEventListener("pointerup", (/** @type {PointerEvent} */ e) => endDrag(e, false));
  grid.addEventListener("pointercancel", (/** @type {PointerEvent} */ e) => endDrag(e, true));
  grid.addEventListener("dblclick", onDoubleClick);
  wireGridCursor();
  grid.title = GRID_KEYS;
  const btn = $("pagesBtn");
  btn.title = `${btn.title} · ${GRID_KEYS}`;

  $("insertBtn").addEventListener("click", () => pickAndInsert());
  $("rotLBtn").addEventListener("click", () => rotateSelected(-90));
  $("rotRBtn").addEventListener("click", () => rotateSelected(90));
  $("delBtn").addEventListener("click", () => deleteSelected());
  $("extractBtn").addEventListener("click", () => extractSelected());
}
