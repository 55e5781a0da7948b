// @ts-check
// The page view: the pages of `order` one under another, each rendered at
// exactly the device pixels its box covers, and only while it is near the
// visible part of the view.

import { $, dpr, el } from "../dom.js";
import { pagePx, fitScale } from "./geom.js";
import { clearBox, pageBox, releaseCanvases, surfaceOf } from "./boxes.js";
import { closeEditor } from "../document/editors.js";
import { notify } from "../features.js";
import { docCall, isStale } from "../document/session.js";
import { S, docOpen, forgetText, pagesMode } from "../document/state.js";
import { textLayer } from "./textlayer.js";
import { noteScroll, notFlinging } from "./motion.js";
import { giveBack, pixelsCanvas } from "./pixels.js";
import { dropFarTiles, drawTiles, isTiled, missingTiles, newTiles, tilesOf } from "./tiles.js";

/** Pages this far above or below the visible area are rendered. */
const BAND = 600;
/** Fit width follows resizes this long after the last one. */
const RESIZE_DELAY = 150;

const V = {
  /** a render pump is running */
  busy: false,
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  resizeTimer: undefined,
  /** @type {IntersectionObserver} made by `wireView` */
  band: /** @type {IntersectionObserver} */ (/** @type {unknown} */ (null)),
  /** @type {Set<number>} pages drawn in tiles that must be drawn afresh, not only topped up */
  fresh: new Set(),
  /** a check for tiles that came near the view waits for the next frame */
  tilesDue: false,
  /** the first page since the window started has been shown */
  firstShown: false,
};

export function wireView() {
  const view = $("view");
  V.band = new IntersectionObserver(onBand, {
    root: view,
    rootMargin: `${BAND}px 0px ${BAND}px 0px`,
  });
  new ResizeObserver(onResize).observe(view);
  view.addEventListener(
    "scroll",
    () => {
      noteScroll(view);
      tilesSoon();
    },
    { passive: true },
  );
  watchPixelRatio();
}

/**
 * Rebuilds the page column; with `keep` the reading position stays.
 * @param {boolean} [keep]
 */
export function layout(keep = false) {
  closeEditor(true).catch((e) => console.error("closing the editor:", e));
  const view = $("view");
  const column = $("pages");
  // The reading position: what lies at the middle of the view, as fractions of
  // the column (sideways too, for pages wider than the view).
  const fraction = (view.scrollTop + view.clientHeight / 2) / Math.max(1, column.offsetHeight);
  const across = (view.scrollLeft + view.clientWidth / 2) / Math.max(1, column.offsetWidth);
  if (S.fit) S.scale = fitScale();

  V.band.disconnect();
  S.gen++;
  S.queue.length = 0;
  S.shown.clear();
  V.fresh.clear();
  S.viewStale = false;

  const ratio = dpr();
  const boxes = S.order.map((src, k) => {
    const { w, h } = pagePx(src);
    const box = el("div", "page");
    box.dataset.i = String(k);
    box.style.width = `${w / ratio}px`;
    box.style.height = `${h / ratio}px`;
    return box;
  });
  const all = document.createDocumentFragment();
  all.append(...boxes);
  releaseCanvases(column);
  column.replaceChildren(all);
  for (const box of boxes) V.band.observe(box);

  $("zoomv").value = `${Math.round(S.scale * 100)}%`;
  $("zfit").classList.toggle("active", S.fit);
  if (keep) {
    view.scrollTop = fraction * column.offsetHeight - view.clientHeight / 2;
    view.scrollLeft = across * column.offsetWidth - view.clientWidth / 2;
  } else {
    scrollToStart();
  }
}

/** Shows the top of the column, centred sideways where pages are wider than the view. */
export function scrollToStart() {
  const view = $("view");
  view.scrollTop = 0;
  view.scrollLeft = ($("pages").offsetWidth - view.clientWidth) / 2;
}

/** @param {IntersectionObserverEntry[]} entries */
function onBand(entries) {
  for (const entry of entries) {
    const box = /** @type {HTMLElement} */ (entry.target);
    if (!box.isConnected) continue; // a box of an earlier layout
    const k = Number(box.dataset.i);
    if (entry.isIntersecting) want(k);
    else drop(k);
  }
}

/**
 * Page k entered the render band.
 * @param {number} k
 */
export function want(k) {
  if (S.shown.has(k)) return;
  S.shown.add(k);
  V.fresh.add(k);
  S.queue.push(k);
  pump();
}

/**
 * Page k left the render band: free its box, which keeps its size.
 * @param {number} k
 */
export function drop(k) {
  if (!S.shown.has(k)) return;
  S.shown.delete(k);
  V.fresh.delete(k);
  unqueue(k);
  const box = pageBox(k);
  if (box) clearBox(box);
}

/** @param {number} k */
function unqueue(k) {
  const at = S.queue.indexOf(k);
  if (at >= 0) S.queue.splice(at, 1);
}

/** Renders the queued pages one at a time, in the order they were wanted. */
async function pump() {
  if (V.busy) return;
  V.busy = true;
  try {
    while (S.queue.length) {
      await notFlinging();
      if (!S.queue.length) break; // the pages waiting left the view meanwhile
      const k = /** @type {number} */ (S.queue.shift());
      const gen = S.gen;
      const src = S.order[k];
      const { w, h } = pagePx(src);
      if (isTiled(w, h)) {
        await showTiled(k, src, { w, h });
        continue;
      }
      let image;
      try {
        image = await docCall("render", { i: src, w, h });
      } catch (e) {
        if (!isStale(e)) console.error(`rendering page ${src + 1}:`, e);
        continue;
      }
      const box = pageBox(k);
      if (gen !== S.gen || !S.shown.has(k) || !box) {
        giveBack(image);
        continue;
      }
      // A page that fails to show stays blank; the pages after it still render.
      try {
        showSurface(box, toCanvas(image), src, k, gen);
      } catch (e) {
        console.error(`showing page ${src + 1}:`, e);
      }
    }
  } finally {
    V.busy = false;
  }
}

/**
 * Puts a page's pixels (a canvas, or the holder of its tiles) into page box k
 * in place of what it showed, with the layers drawn over them.
 * @param {HTMLElement} box
 * @param {HTMLElement} surface
 * @param {number} src
 * @param {number} k
 * @param {number} gen
 */
function showSurface(box, surface, src, k, gen) {
  clearBox(box); // an open comment card or note icon stays, above the pixels
  box.prepend(surface);
  snap(surface);
  notify("layer", box, src);
  textLayer(src, k, gen, surface);
  if (!V.firstShown) markFirstPage();
}

/**
 * Draws a large page's tiles near the view. A page shown for the first time
 * shows its tiles as they come; a page drawn again (it changed) keeps showing
 * the old tiles until the new ones near the view are all drawn; otherwise the
 * tiles that came near the view are added.
 * @param {number} k
 * @param {number} src
 * @param {{ w: number, h: number }} size
 */
async function showTiled(k, src, size) {
  const gen = S.gen;
  const box = pageBox(k);
  if (!box || !S.shown.has(k)) return;
  const current = tilesOf(box);
  const fresh = V.fresh.delete(k) || !current;
  const holder = fresh ? newTiles(size.w, size.h) : /** @type {HTMLElement} */ (current);
  if (fresh && !current) showSurface(box, holder, src, k, gen);
  const done = await drawTiles(k, box, holder, size);
  if (done && fresh && current) showSurface(box, holder, src, k, gen);
}

/** After a scroll or a resize: tiles come near the view, others go far from it. */
function tilesSoon() {
  if (V.tilesDue) return;
  V.tilesDue = true;
  requestAnimationFrame(() => {
    V.tilesDue = false;
    for (const k of S.shown) {
      const box = pageBox(k);
      const holder = box && tilesOf(box);
      if (!box || !holder) continue;
      const { w, h } = pagePx(S.order[k]);
      dropFarTiles(box, holder, w, h);
      if (!S.queue.includes(k) && missingTiles(box, holder, w, h).length) S.queue.push(k);
    }
    pump();
  });
}

/**
 * Marks on the page's timeline (read by the benchmark) when the first page's
 * pixels entered the page and when the frame that shows them was done: the
 * next frame after it has begun.
 */
function markFirstPage() {
  V.firstShown = true;
  performance.mark("quiltern:first-page");
  requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("quiltern:first-page-painted")));
}

/**
 * A canvas of the rendered size holding the rendered pixels unchanged, shown
 * at one canvas pixel per device pixel.
 * @param {import("./pixels.js").Image} image
 */
function toCanvas(image) {
  const canvas = pixelsCanvas(image);
  const ratio = dpr();
  canvas.style.width = `${image.w / ratio}px`;
  canvas.style.height = `${image.h / ratio}px`;
  return canvas;
}

/**
 * Moves a canvas (or a holder of tiles) onto whole device pixels: centring
 * can leave it half a device pixel off, which blurs it.
 * @param {HTMLElement} canvas
 */
export function snap(canvas) {
  canvas.style.transform = "";
  const ratio = dpr();
  const r = canvas.getBoundingClientRect();
  const dx = Math.round(r.left * ratio) / ratio - r.left;
  const dy = Math.round(r.top * ratio) / ratio - r.top;
  if (Math.abs(dx) > 0.001 || Math.abs(dy) > 0.001) {
    canvas.style.transform = `translate(${dx}px, ${dy}px)`;
  }
}

/**
 * A page's content changed: render it again (and fetch its text again).
 * @param {number} src
 */
export function refreshPage(src) {
  forgetText(src);
  notify("pageChanged", src);
  if (pagesMode()) {
    notify("arranged");
    return;
  }
  const k = S.order.indexOf(src);
  if (k < 0 || !S.shown.has(k)) return;
  S.shown.delete(k);
  unqueue(k);
  want(k);
}

function onResize() {
  if (!docOpen() || pagesMode()) return;
  if (S.fit) {
    clearTimeout(V.resizeTimer);
    V.resizeTimer = setTimeout(() => {
      if (S.fit && !pagesMode()) layout(true);
    }, RESIZE_DELAY);
    return;
  }
  for (const box of $("pages").children) {
    const surface = surfaceOf(box);
    if (surface) snap(surface);
  }
  tilesSoon();
}

/**
 * Follows the device pixel ratio (the window moved to a screen with other
 * scaling) through a media query on the current ratio, renewed after each change.
 */
function watchPixelRatio() {
  const query = window.matchMedia(`(resolution: ${dpr()}dppx)`);
  query.addEventListener(
    "change",
    () => {
      onPixelRatio();
      watchPixelRatio();
    },
    { once: true },
  );
}

function onPixelRatio() {
  if (!docOpen()) return;
  if (pagesMode()) S.viewStale = true;
  else layout(true);
  notify("pixelRatio");
}
