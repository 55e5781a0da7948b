// @ts-check
// The drawing pad: strokes drawn with the mouse, a pen or a finger, kept as
// points in CSS pixels and drawn at `PAD_RES` canvas pixels per CSS pixel.

/** Canvas pixels per CSS pixel of the pad, so that the signature prints crisply. */
export const PAD_RES = 3;
/** The stroke's width in CSS pixels. */
export const STROKE = 2.6;

/** @typedef {[number, number]} Point */

/**
 * A stroke through the midpoints of its points, smoothly: quadratic curves
 * with the points as control points; a stroke of one point is a dot.
 * @param {CanvasRenderingContext2D} ctx
 * @param {Point[]} points
 * @param {number} k scale
 */
export function strokePath(ctx, points, k) {
  const n = points.length;
  if (!n) return;
  ctx.beginPath();
  ctx.moveTo(points[0][0] * k, points[0][1] * k);
  if (n === 1) ctx.lineTo(points[0][0] * k + 0.1, points[0][1] * k);
  for (let j = 1; j <= n - 2; j++) {
    const [px, py] = points[j];
    const [qx, qy] = points[j + 1];
    ctx.quadraticCurveTo(px * k, py * k, ((px + qx) / 2) * k, ((py + qy) / 2) * k);
  }
  if (n >= 2) ctx.lineTo(points[n - 1][0] * k, points[n - 1][1] * k);
  ctx.stroke();
}

/**
 * Draws every stroke in the ink onto a canvas (cleared first) at `PAD_RES`.
 * @param {HTMLCanvasElement} canvas
 * @param {Point[][]} strokes
 * @param {string} ink
 */
export function drawStrokes(canvas, strokes, ink) {
  const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d"));
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.strokeStyle = ink;
  ctx.lineWidth = STROKE * PAD_RES;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const stroke of strokes) strokePath(ctx, stroke, PAD_RES);
}

/**
 * Sizes the pad's canvas to its CSS size times `PAD_RES`; answers false while
 * it has no size (hidden behind another tab).
 * @param {HTMLCanvasElement} pad
 */
export function sizePad(pad) {
  const r = pad.getBoundingClientRect();
  if (!r.width || !r.height) return false;
  pad.width = Math.round(r.width * PAD_RES);
  pad.height = Math.round(r.height * PAD_RES);
  return true;
}

/**
 * Lets the user draw on the pad: each press starts a stroke, each movement
 * adds every pointer position the platform reports for it.
 * @param {HTMLCanvasElement} pad
 * @param {{ strokes: () => Point[][], changed: () => void }} on
 */
export function wirePad(pad, on) {
  pad.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const origin = pad.getBoundingClientRect();
    /** @type {Point[]} */
    const stroke = [[e.clientX - origin.left, e.clientY - origin.top]];
    on.strokes().push(stroke);
    pad.setPointerCapture(e.pointerId);
    on.changed();
    /** @param {PointerEvent} m */
    const move = (m) => {
      const all = typeof m.getCoalescedEvents === "function" ? m.getCoalescedEvents() : [];
      for (const p of all.length ? all : [m]) stroke.push([p.clientX - origin.left, p.clientY - origin.top]);
      on.changed();
    };
    const end = () => {
      pad.removeEventListener("pointermove", move);
      pad.removeEventListener("pointerup", end);
      pad.removeEventListener("pointercancel", end);
    };
    pad.addEventListener("pointermove", move);
    pad.addEventListener("pointerup", end);
    pad.addEventListener("pointercancel", end);
  });
}
