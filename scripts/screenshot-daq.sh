#!/usr/bin/env bash
# Takes the README's pictures of kel-daq-voru: runs kel-sim and kel-daq-voru
# on a virtual X display (Xvfb), waits until live frames show and captures
# the window with ImageMagick: the bar graphs (docs/images/kel-daq-voru.png,
# or the first path given) and the Trend tab with a forced capture in
# progress (docs/images/kel-daq-voru-trend.png, or the second path), armed
# and forced with the buttons' shortcuts through xdotool. Builds what is
# needed first; leaves the user's settings alone. SCREENSHOT_SCREEN=1366x768
# takes them on a smaller screen.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/screenshot.sh

screenshot_enter_xvfb kel-daq-voru
screenshot_start_sim
title="Tarn KEL DAQ lite 2.0"
screenshot_capture "$title" "${1:-docs/images/kel-daq-voru.png}" "$BIN/kel-daq-voru" \
  "use=net/$address"
screenshot_stop

# The Trend tab with E5 ... H8 and AIn0 over 30 s, and a one-minute capture
# of the time stamps and AIn0 into a scratch file.
screenshot_settings "Tarn DAQ lite" <<EOF
[controls]
txtFile=$work/capture.csv
tmeCapTime=60000
btnLogCapSampleTimer=true
btnLogAnalog0=true
tabWidget=2

[trend]
channels=36, 45, 54, 63, 64
span=30000
EOF
screenshot_start "$title" "$BIN/kel-daq-voru" "use=net/$address"
sleep 12
screenshot_keys "$title" ctrl+r ctrl+f
sleep 6
screenshot_shoot "$title" "${2:-docs/images/kel-daq-voru-trend.png}"
