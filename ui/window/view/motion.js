// @ts-check
// How the view is moving: still, read through, or flung. Pages that fly past
// in a fling cost the engine a drawing and this thread a frame each, and
// nobody sees them; so drawing waits while the view moves fast, and text
// layers wait until it stops.

/** A scroll faster than a view's height in this long is a fling, not reading. */
const FAST_SPAN = 100;
/** Text layers wait until the view has not scrolled for this long. */
const QUIET = 150;
/** How often a wait looks again. */
const RECHECK = 40;

/** Where the view was lately: its scroll position by time (performance.now()). */
const M = {
  /** @type {{ t: number, top: number, left: number }[]} */
  recent: [],
  /** the view's height when it last scrolled */
  height: 0,
};

/**
 * The view scrolled.
 * @param {HTMLElement} view
 */
export function noteScroll(view) {
  const t = performance.now();
  M.recent.push({ t, top: view.scrollTop, left: view.scrollLeft });
  M.height = view.clientHeight;
  while (M.recent.length > 1 && M.recent[0].t < t - FAST_SPAN) M.recent.shift();
}

/** The view has moved more than its own height within the last `FAST_SPAN` ms. */
export function flinging() {
  const since = performance.now() - FAST_SPAN;
  const lately = M.recent.filter((p) => p.t >= since);
  if (lately.length < 2) return false;
  const tops = lately.map((p) => p.top);
  const lefts = lately.map((p) => p.left);
  const moved = Math.max(Math.max(...tops) - Math.min(...tops), Math.max(...lefts) - Math.min(...lefts));
  return moved > Math.max(1, M.height);
}

const recheck = () => new Promise((done) => setTimeout(done, RECHECK));

/** Resolves once the view is not being flung. */
export async function notFlinging() {
  while (flinging()) await recheck();
}

/** Resolves once the view has not scrolled for `QUIET` ms. */
export async function scrollPause() {
  for (;;) {
    const last = M.recent.length ? M.recent[M.recent.length - 1].t : -Infinity;
    const left = QUIET - (performance.now() - last);
    if (left <= 0) return;
    await new Promise((done) => setTimeout(done, left));
  }
}
