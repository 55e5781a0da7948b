// @ts-check
// The link layer over a rendered page, and following a link: web and mail
// links open outside through the host, links inside the document scroll.

import { $, el, errorText } from "../dom.js";
import { CSS_PX } from "./geom.js";
import { JUMP_OFFSET, pageBox, scrollToBox } from "./boxes.js";
import { openUrl } from "../host.js";
import { S } from "../document/state.js";
import { toast } from "../toast.js";
import { registerFeature } from "../features.js";

/** A link's destination height ends this far below the top of the view. */
const LINK_OFFSET = 24;
/** Schemes that may leave the program; anything else (scripts, local files) is refused. */
const OPENABLE = new Set(["http", "https", "mailto"]);
/** Some producers write DOI links with the file scheme: file://doi.org/… */
const FILE_DOI = /^file:\/\/(dx\.)?doi\.org(?=[/?#]|$)/i;

/**
 * The link layer for a page's link records at zoom factor z (CSS px per point).
 * @param {any[]} links
 * @param {number} z
 */
export function linkLayer(links, z) {
  const layer = el("div", "linkLayer");
  for (const link of links) {
    const a = el("div", "link");
    // A link of its own in the Tab order, named by where it leads.
    a.setAttribute("role", "link");
    a.tabIndex = 0;
    a.style.left = `${link.x * z}px`;
    a.style.top = `${link.y * z}px`;
    a.style.width = `${link.w * z}px`;
    a.style.height = `${link.h * z}px`;
    if (typeof link.uri === "string") {
      a.dataset.uri = link.uri;
      a.title = link.uri.replace(/^mailto:/i, "");
      a.setAttribute("aria-label", a.title);
    } else {
      a.dataset.page = String(link.page);
      const k = S.order.indexOf(link.page);
      a.setAttribute("aria-label", k < 0 ? "Go to a deleted page" : `Go to page ${k + 1}`);
      if (typeof link.destY === "number") a.dataset.destY = String(link.destY);
    }
    layer.append(a);
  }
  return layer;
}

/** @param {Element | null} at */
function linkAt(at) {
  const target = at instanceof Element ? at.closest(".linkLayer .link") : null;
  return target instanceof HTMLElement ? target : null;
}

/** @param {HTMLElement} target */
function follow(target) {
  if (target.dataset.uri !== undefined) openLink(target.dataset.uri);
  else jump(Number(target.dataset.page), target.dataset.destY);
}

export function wireLinks() {
  $("pages").addEventListener("click", (/** @type {MouseEvent} */ e) => {
    const target = linkAt(e.target instanceof Element ? e.target : null);
    if (target) follow(target);
  });
  registerFeature({
    name: "links",
    keys: [
      {
        phase: "command",
        when: (k) => k.key === "Enter" && !k.ctrl && !k.alt && !!linkAt(document.activeElement),
        act: () => follow(/** @type {HTMLElement} */ (linkAt(document.activeElement))),
      },
    ],
  });
}

/** @param {string} uri */
async function openLink(uri) {
  const url = FILE_DOI.test(uri) ? `https:${uri.slice("file:".length)}` : uri;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(url)?.[1].toLowerCase() ?? "";
  if (!OPENABLE.has(scheme)) {
    toast(`This link can't be opened: ${Array.from(url).slice(0, 80).join("")}`, 4000);
    return;
  }
  try {
    await openUrl(url);
  } catch (e) {
    toast(`Couldn't open the link: ${errorText(e)}`, 4000);
  }
}

/**
 * @param {number} page page index of the destination
 * @param {string | undefined} destY the destination's height on that page, in points
 */
function jump(page, destY) {
  const k = S.order.indexOf(page);
  if (k < 0) {
    toast("The page this link points to has been deleted");
    return;
  }
  const box = pageBox(k);
  if (!box) return;
  const y = destY === undefined ? 0 : Math.max(0, Number(destY) * S.scale * CSS_PX);
  if (y !== 0) scrollToBox(box, y, LINK_OFFSET);
  else scrollToBox(box, 0, JUMP_OFFSET);
}
