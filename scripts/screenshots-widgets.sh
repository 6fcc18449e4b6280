#!/usr/bin/env bash
# Renders every shared widget and dialog offscreen in the light and dark
# themes into docs/images/ (the pictures in the README). Builds what is needed
# first; runs without a display and without touching the user's settings.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-docs/images}

cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target kel-widget-shots

settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$settings" LC_ALL=C.UTF-8 LANG=C.UTF-8 \
  "$BUILD_DIR/bin/kel-widget-shots" "$OUT"
echo "screenshots-widgets: pictures in $OUT"
