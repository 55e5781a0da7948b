#!/usr/bin/env bash
# Draws the application icon: a page with a folded corner and a quilted
# stitch pattern, in the app's accent colour. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 128x128 xc:none \
  -fill '#2a62d8' -draw 'roundrectangle 16,8 112,120 10,10' \
  -fill '#ffffff' -draw 'polygon 84,8 112,36 84,36' \
  -stroke '#ffffff' -strokewidth 4 -fill none \
  -draw 'line 32,52 96,52' -draw 'line 32,72 96,72' -draw 'line 32,92 76,92' \
  -strip quiltern.png
