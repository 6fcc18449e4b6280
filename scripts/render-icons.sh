#!/usr/bin/env bash
# Renders the icon sources gui/icons/src/*.svg to the PNGs the programs load
# (gui/icons/*.png) and rewrites gui/icons/icons.qrc to list them all under
# ":/images/icons/". Needs rsvg-convert (librsvg2-bin, in scripts/install-deps.sh).
# The PNGs are committed; run this after changing or adding a source.
set -euo pipefail
cd "$(dirname "$0")/../gui/icons"

# Pictures shown at 16 x 16 (line numbers and I/O lamps); the rest are
# button and tool bar icons at 32 x 32.
small=" number number-1 number-2 number-3 target success "

rm -f ./*.png
names=()
for svg in src/*.svg; do
  name=$(basename "$svg" .svg)
  size=32
  if [[ "$small" == *" $name "* ]]; then size=16; fi
  rsvg-convert -w "$size" -h "$size" -o "$name.png" "$svg"
  names+=("$name")
done

{
  echo '<!DOCTYPE RCC>'
  echo '<RCC version="1.0">'
  echo '  <qresource prefix="/images/icons">'
  for name in "${names[@]}"; do
    echo "    <file>$name.png</file>"
  done
  echo '  </qresource>'
  echo '</RCC>'
} > icons.qrc
echo "render-icons: ${#names[@]} icons"
