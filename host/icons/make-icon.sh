#!/usr/bin/env bash
# The icon's source is quiltern.svg; the window's own icon (embedded in the
# program) is its 128-pixel rendering. Installed PNG sizes are made at build time.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 128 -h 128 quiltern.svg -o quiltern.png
