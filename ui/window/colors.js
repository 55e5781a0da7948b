// @ts-check
// Colours as the window stores them ("#rrggbb") and as the engine takes them ([r, g, b] from 0 to 1).

/**
 * "#rrggbb" as [r, g, b] from 0 to 1.
 * @param {string} hex
 * @returns {[number, number, number]}
 */
export function hexRGB(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

/**
 * [r, g, b] from 0 to 1 as "#rrggbb"; no colour gives `fallback`.
 * @param {number[] | null | undefined} rgb
 * @param {string} fallback
 */
export function rgbHex(rgb, fallback) {
  if (!rgb) return fallback;
  return `#${rgb
    .slice(0, 3)
    .map((c) =>
      Math.round(Math.min(1, Math.max(0, c)) * 255)
        .toString(16)
        .padStart(2, "0"),
    )
    .join("")}`;
}
