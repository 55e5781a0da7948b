// @ts-check
// The invisible text layer over a rendered page: one transparent span per
// line, stretched to cover the line's box, so that text can be selected and
// copied with its line breaks.

import { el } from "../dom.js";
import { CSS_PX } from "./geom.js";
import { pageBox } from "./boxes.js";
import { linkLayer } from "./links.js";
import { scrollPause } from "./motion.js";
import { docCall, isStale } from "../document/session.js";
import { S, textStamp } from "../document/state.js";

/** The one off-screen canvas used to measure text (the edit box uses it too). */
const measurer = /** @type {CanvasRenderingContext2D} */ (document.createElement("canvas").getContext("2d"));

/**
 * The width of a text in a CSS font, in CSS pixels.
 * @param {string} text
 * @param {string} font
 */
export function measureText(text, font) {
  measurer.font = font;
  return measurer.measureText(text).width;
}

/**
 * Text layers are added one per frame: laying one out costs about half a
 * frame, and the layers of all the pages in view at once would stall it.
 */
let turn = Promise.resolve();

/** Resolves at the next frame after the text layer before this one was added. */
function layerTurn() {
  const mine = turn.then(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));
  turn = mine;
  return mine;
}

/** Page data on its way from the engine, by page index, so that it is asked for once. */
/** @type {Map<number, { stamp: string, promise: Promise<import("../document/state.js").PageText | null> }>} */
const asking = new Map();

/**
 * A page's lines, links and comments: from the cache, or fetched once and
 * cached. Null when the text can't be had (the page then gets no layers).
 * @param {number} src
 * @returns {Promise<import("../document/state.js").PageText | null>}
 */
export function pageData(src) {
  const cached = S.text.get(src);
  if (cached) return Promise.resolve(cached);
  const stamp = textStamp(src);
  const key = src;
  const pending = asking.get(key);
  if (pending && pending.stamp === stamp) return pending.promise;
  const promise = fetchPageData(src, stamp).finally(() => {
    if (asking.get(key)?.promise === promise) asking.delete(key);
  });
  asking.set(key, { stamp, promise });
  return promise;
}

/**
 * @param {number} src
 * @param {string} stamp
 */
async function fetchPageData(src, stamp) {
  // Asked together: the engine answers in order, without waiting on the page between them.
  const asked = docCall("text", { i: src });
  const links = docCall("links", { i: src }).catch(() => []);
  const comments = docCall("comments", { i: src }).catch((e) => {
    if (!isStale(e)) console.error(`comments of page ${src + 1}:`, e);
    return [];
  });
  let lines;
  try {
    lines = await asked;
  } catch {
    return null;
  }
  const entry = { lines, links: await links, comments: await comments };
  // The page changed (or another document came) while this was on its way.
  if (textStamp(src) !== stamp) return null;
  S.text.set(src, entry);
  return entry;
}

/**
 * Adds the text layer (and the link layer) to page `src` in box
 * k, unless the box has moved on from the canvas (or tiles) rendered under generation `gen`.
 * @param {number} src
 * @param {number} k
 * @param {number} gen
 * @param {HTMLElement} canvas
 */
export async function textLayer(src, k, gen, canvas) {
  await scrollPause();
  if (gen !== S.gen || !S.shown.has(k)) return;
  const entry = await pageData(src);
  if (!entry) return;
  await layerTurn();
  const box = pageBox(k);
  if (gen !== S.gen || !S.shown.has(k) || !box || canvas.parentElement !== box) return;

  const z = S.scale * CSS_PX;
  const layer = el("div", "textLayer");
  for (const line of entry.lines) {
    const span = document.createElement("span");
    span.textContent = line.text;
    span.dataset.idx = String(line.idx);
    span.dataset.edit = line.editable ? "1" : "0";
    const size = line.h * z;
    span.style.left = `${line.x * z}px`;
    span.style.top = `${line.y * z}px`;
    span.style.fontSize = `${size}px`;
    const measured = measureText(line.text, `${size}px sans-serif`);
    if (measured > 0) span.style.transform = `scaleX(${(line.w * z) / measured})`;
    layer.append(span, "\n");
  }
  box.append(layer);
  if (entry.links.length) box.append(linkLayer(entry.links, z));
}
