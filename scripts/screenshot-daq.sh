#!/usr/bin/env bash
# Takes the README's picture of kel-daq-voru: runs kel-sim and kel-daq-voru
# on a virtual X display (Xvfb), waits until live frames show, captures the
# window with ImageMagick and writes docs/images/kel-daq-voru.png (or the
# path given). Builds what is needed first; leaves the user's settings alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/screenshot.sh

screenshot_enter_xvfb kel-daq-voru "$@"
screenshot_start_sim
screenshot_capture "Tarn KEL DAQ lite 2.0" "${1:-docs/images/kel-daq-voru.png}" \
  "$BIN/kel-daq-voru" "use=net/$address"
