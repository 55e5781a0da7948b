// @ts-check
// The toolbar in a narrow window: labels give way to icons in two stages,
// first on every labelled button but the active mode's (class c1), then on
// that one too (class c2).

import { $ } from "../dom.js";

export function fitBar() {
  const bar = $("bar");
  bar.classList.remove("c1", "c2");
  if (!shortOfRoom(bar)) return;
  bar.classList.add("c1");
  if (shortOfRoom(bar)) bar.classList.add("c2");
}

/** @param {HTMLElement} bar */
function shortOfRoom(bar) {
  if (bar.scrollWidth > bar.clientWidth + 1) return true;
  const name = $("name");
  return name.scrollWidth > name.clientWidth + 1 && name.clientWidth < 160;
}

export function wireFitBar() {
  const bar = $("bar");
  // Fitting changes sizes itself; doing it in the next frame keeps the
  // observer from being told about its own changes in the same round.
  let frame = 0;
  const later = () => {
    if (!frame) {
      frame = requestAnimationFrame(() => {
        frame = 0;
        fitBar();
      });
    }
  };
  const sizes = new ResizeObserver(later);
  sizes.observe(bar);
  for (const item of bar.querySelectorAll("#bar > *, .tools > *, #nav > *")) sizes.observe(item);
  // Tool groups fill themselves as their modes are built: their new items are watched too.
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node instanceof HTMLElement && node.parentElement?.matches(".tools")) sizes.observe(node);
      }
    }
  }).observe(bar, { childList: true, subtree: true });
  new MutationObserver(later).observe(document.body, {
    attributes: true,
    attributeFilter: ["class"],
  });
  fitBar();
}
