// @ts-check
// The Tidy setting and its pop-up: the switch, and the document properties
// that the open file carries (what Tidy would remove).

import { $, el, restoreFocus } from "../dom.js";
import { registerFeature } from "../features.js";
import { setMenu } from "../toolbar/menu.js";
import { closePopups, registerPopup } from "../toolbar/popups.js";
import { S } from "../document/state.js";
import { writeSetting } from "../store.js";

/** The Info keys shown, in order, with their labels. */
const ROWS = /** @type {const} */ ([
  ["Title", "Title"],
  ["Author", "Author"],
  ["Subject", "Subject"],
  ["Keywords", "Keywords"],
  ["Creator", "Creating app"],
  ["Producer", "Producer"],
  ["CreationDate", "Created"],
  ["ModDate", "Modified"],
]);

/** @param {boolean} on */
export function setTidy(on) {
  S.tidy = on;
  /** @type {HTMLInputElement} */ ($("tidyOn")).checked = on;
  $("tidyBtn").classList.toggle("on", on);
  $("tidyState").textContent = on ? "on" : "off";
  writeSetting("quiltern.tidy", on ? "1" : "0");
}

/** @type {import("../toolbar/popups.js").Popup} */
const POP = {
  selector: "#pop, #tidyBtn",
  isOpen: () => !$("pop").hidden,
  close: () => setPop(false),
};

/** Where the focus was when the pop-up opened. */
let openedFrom = /** @type {Element | null} */ (null);

/**
 * Shows or hides the pop-up; closing gives the focus back to where it was
 * when the pop-up opened, if it was inside.
 * @param {boolean} open
 * @param {boolean} [focusIn] focus the switch (the pop-up was opened from the keyboard)
 */
function setPop(open, focusIn = false) {
  const pop = $("pop");
  if (open && pop.hidden) openedFrom = document.activeElement;
  const inside = pop.contains(document.activeElement);
  pop.hidden = !open;
  $("tidyBtn").setAttribute("aria-expanded", String(open));
  if (open && focusIn) $("tidyOn").focus();
  if (!open && inside && !restoreFocus(openedFrom))
    /** @type {HTMLElement} */ (document.activeElement)?.blur();
}

/**
 * Fills the list of document properties.
 * @param {{ info?: Record<string, string>, xmp?: boolean }} meta
 */
export function showMeta(meta) {
  const list = $("meta");
  list.replaceChildren();
  const info = meta?.info ?? {};
  /** @type {[string, string][]} */
  const rows = [];
  for (const [key, label] of ROWS) if (Object.hasOwn(info, key)) rows.push([label, fmtVal(info[key])]);
  if (meta?.xmp) rows.push(["XMP data", "present"]);
  if (!rows.length) {
    const none = el("li", "wide");
    none.textContent = "This file has no document properties or XMP data.";
    list.append(none);
    return;
  }
  const head = el("li", "wide head");
  head.textContent = "Found in this file";
  list.append(head);
  for (const [label, value] of rows) {
    const item = el("li");
    const name = el("span", "k");
    name.textContent = label;
    const text = el("span", "v");
    text.textContent = value;
    text.title = value;
    item.append(name, text);
    list.append(item);
  }
}

// D:YYYY[MM[DD[HH[mm[SS]]]]][(+|-|Z)[HH['mm]]]; what follows is ignored.
const PDF_DATE = /^D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?([Zz+-])?(\d{2})?'?(\d{2})?/;

/**
 * A document property as shown: PDF dates as a date and time in the user's
 * locale and time zone, anything else as stored.
 * @param {string} value
 */
export function fmtVal(value) {
  const m = PDF_DATE.exec(value);
  if (!m) return value;
  const [
    ,
    year,
    month = "01",
    day = "01",
    hour = "00",
    minute = "00",
    second = "00",
    sign,
    zh = "00",
    zm = "00",
  ] = m;
  const zone = !sign || sign === "Z" || sign === "z" ? "Z" : `${sign}${zh}:${zm}`;
  // The date parser would roll 30 February over into March.
  const daysInMonth = new Date(Date.UTC(Number(year), Number(month), 0)).getUTCDate();
  if (Number(day) > daysInMonth || Number(hour) > 23 || Number(zh) > 23 || Number(zm) > 59) return value;
  const date = new Date(`${year}-${month}-${day}T${hour}:${minute}:${second}${zone}`);
  if (Number.isNaN(date.getTime())) return value;
  return date.toLocaleString();
}

export function wireTidy() {
  setTidy(S.tidy);
  $("tidyOn").addEventListener("change", () =>
    setTidy(/** @type {HTMLInputElement} */ ($("tidyOn")).checked),
  );
  // A click that came from the keyboard has a click count of 0.
  $("tidyBtn").addEventListener("click", (/** @type {MouseEvent} */ e) => {
    setMenu(false);
    closePopups(POP);
    setPop($("pop").hidden, e.detail === 0);
  });
  registerPopup(POP);
  registerFeature({ name: "tidy", controls: ["tidyBtn"], loaded: (info) => showMeta(info.meta) });
}
