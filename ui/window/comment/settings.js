// @ts-check
// Comment mode's settings: the tool, a colour per tool and the author's name,
// kept in local storage; and the colour forms the window and the engine use.

import { rgbHex as colorHex } from "../colors.js";
import { $ } from "../dom.js";
import { userName } from "../host.js";
import { readSetting, writeSetting } from "../store.js";

/** @typedef {"Highlight" | "Underline" | "StrikeOut" | "Note"} Tool */

/** @type {Tool[]} */
export const TOOLS = ["Highlight", "Underline", "StrikeOut", "Note"];

/** @type {Record<Tool, string>} */
const DEFAULT_COLORS = { Highlight: "#ffe500", Underline: "#4aa8ff", StrikeOut: "#e53935", Note: "#ffe500" };

const HEX = /^#[0-9a-fA-F]{6}$/;

export const CN = {
  /** @type {Tool} */
  tool: "Highlight",
  /** @type {Record<Tool, string>} */
  colors: { ...DEFAULT_COLORS },
  author: "",
  /** @type {{ i: number, n: number }[]} comments per page, as the engine counted them */
  counts: [],
  /** @type {{ src: number, id: number } | null} the comment last opened */
  last: null,
};

export { hexRGB } from "../colors.js";

/**
 * [r, g, b] from 0 to 1 as "#rrggbb"; no colour gives yellow.
 * @param {number[] | null | undefined} rgb
 */
export function rgbHex(rgb) {
  return colorHex(rgb, "#ffe500");
}

/** @param {unknown} t @returns {t is Tool} */
export const isTool = (t) => TOOLS.includes(/** @type {Tool} */ (t));

/** Reads the stored tool, colours and name; asks the host for the name when none is stored. */
export function readCommentSettings() {
  const tool = readSetting("quiltern.commentTool");
  if (isTool(tool)) CN.tool = tool;
  try {
    const stored = JSON.parse(readSetting("quiltern.commentColors") ?? "null");
    if (stored && typeof stored === "object") {
      for (const t of TOOLS)
        if (typeof stored[t] === "string" && HEX.test(stored[t])) CN.colors[t] = stored[t];
    }
  } catch {
    // unreadable: the defaults stay
  }
  const name = readSetting("quiltern.author");
  if (name !== null) {
    CN.author = name;
    $("cAuthor").value = name;
    return;
  }
  userName().then(
    (user) => {
      if (typeof user === "string" && user && !CN.author) {
        CN.author = user;
        $("cAuthor").value = user;
      }
    },
    () => {},
  );
}

/**
 * Makes `t` the tool.
 * @param {Tool} t
 */
export function setTool(t) {
  CN.tool = t;
  writeSetting("quiltern.commentTool", t);
  for (const b of document.querySelectorAll(".ctool")) {
    b.classList.toggle("sel", /** @type {HTMLElement} */ (b).dataset.tool === t);
  }
  document.body.classList.toggle("noteTool", t === "Note");
  showColors();
}

/**
 * A swatch's colour becomes the current tool's.
 * @param {string} color
 */
export function setCommentColor(color) {
  CN.colors[CN.tool] = color;
  writeSetting("quiltern.commentColors", JSON.stringify(CN.colors));
  showColors();
}

function showColors() {
  for (const s of document.querySelectorAll(".cswatch")) {
    s.classList.toggle("sel", /** @type {HTMLElement} */ (s).dataset.color === CN.colors[CN.tool]);
  }
  for (const b of document.querySelectorAll(".ctool")) {
    const t = /** @type {HTMLElement} */ (b).dataset.tool;
    if (isTool(t)) /** @type {HTMLElement} */ (b).style.setProperty("--tool-color", CN.colors[t]);
  }
}

/** The name field changed: the name, trimmed, is stored. */
export function authorChanged() {
  CN.author = $("cAuthor").value.trim();
  $("cAuthor").value = CN.author;
  writeSetting("quiltern.author", CN.author);
}
