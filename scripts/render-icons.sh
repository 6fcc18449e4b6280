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

# The two programs' icons for the desktop, in the hicolor theme's sizes
# (gui/icons/apps/<size>/<program>.png), installed with the programs.
declare -A app_icons=([kel-daq-voru]=server [kel-cal-voru]=controls)
rm -rf apps
for program in "${!app_icons[@]}"; do
  for size in 16 24 32 48 64 128 256; do
    mkdir -p "apps/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" -o "apps/${size}x${size}/$program.png" \
                 "src/${app_icons[$program]}.svg"
  done
done
echo "render-icons: desktop icons for ${!app_icons[*]}"
