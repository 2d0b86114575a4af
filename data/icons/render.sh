#!/usr/bin/env bash
# Renders the application icon, rotalune.svg, to the PNG sizes the desktop's icon theme wants.
# The PNGs are committed; run this again after changing the drawing. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
convert=${CONVERT:-/usr/bin/convert}
for size in 48 128 256; do
  # Drawn at 4x and reduced, for smooth edges at every size; -strip keeps the files free of dates.
  "$convert" -background none -density $((96 * 4 * size / 256)) rotalune.svg -resize "${size}x${size}" \
    -strip "png32:rotalune-$size.png"
done
