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

for program in kel-sim kel-daq-voru kel-cal-voru; do
  if [ ! -x "$BIN/$program" ]; then
    echo "run: the build made no $BIN/$program." >&2
    exit 1
  fi
done

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display, so the window cannot open. Run it on a virtual one instead:" >&2
  echo "     xvfb-run -a -s '-screen 0 1600x1000x24' $0" >&2
  echo "     (./scripts/screenshot-daq.sh takes a picture of the window that way)" >&2
  exit 1
fi

sim_out=$(mktemp)
"$BIN/kel-sim" --listen "$ADDRESS" >"$sim_out" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; rm -f "$sim_out"' EXIT

# Open the window only once the simulator listens, so that the first connect succeeds.
for _ in $(seq 100); do
  if grep -q "listening on" "$sim_out"; then break; fi
  if ! kill -0 "$SIM_PID" 2>/dev/null; then
    echo "run: kel-sim did not start (is $ADDRESS in use?)" >&2
    exit 1
  fi
  sleep 0.1
done
cat "$sim_out"
"$BIN/kel-daq-voru" "use=net/$ADDRESS"
