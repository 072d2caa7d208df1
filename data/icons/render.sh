#!/usr/bin/env bash
# Renders the committed 256-pixel PNG icon from the hand-drawn SVG. Run again after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
if command -v rsvg-convert >/dev/null; then
  rsvg-convert --width 256 --height 256 --output vorlisk-256.png vorlisk.svg
else
  convert -background none -density 96 vorlisk.svg -resize 256x256 png32:vorlisk-256.png
fi
# Keep the committed file small and free of timestamps.
if command -v optipng >/dev/null; then optipng -quiet -strip all vorlisk-256.png; fi
