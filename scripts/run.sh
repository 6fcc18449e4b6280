#!/usr/bin/env bash
# Installs what is missing, builds, starts the device simulator on
# 127.0.0.1:10001 and opens kel-daq-voru on it. Closing the window stops
# the simulator again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
BUILD_DIR=$BUILD_DIR bash scripts/build.sh
BIN="$BUILD_DIR/bin"
ADDRESS=127.0.0.1:10001

if [ ! -x "$BIN/kel-sim" ]; then
  echo "run: the build has no kel-sim yet; nothing to start." >&2
  exit 0
fi

"$BIN/kel-sim" --listen "$ADDRESS" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT

if [ ! -x "$BIN/kel-daq-voru" ]; then
  echo "run: kel-daq-voru is not built yet; kel-sim keeps running on $ADDRESS (Ctrl+C stops it)."
  wait "$SIM_PID"
  exit 0
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display. Run it under a virtual one instead:" >&2
  echo "     xvfb-run -a -s '-screen 0 1600x1000x24' $0" >&2
  exit 1
fi
"$BIN/kel-daq-voru" "use=net/$ADDRESS"
