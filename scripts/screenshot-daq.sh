#!/usr/bin/env bash
# Takes the README's picture of kel-daq-voru: runs kel-sim and kel-daq-voru
# on a virtual X display (Xvfb), waits until live frames show, captures the
# window with ImageMagick and writes docs/images/kel-daq-voru.png (or the
# path given). Builds what is needed first; leaves the user's settings alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-docs/images/kel-daq-voru.png}
TITLE="Tarn KEL DAQ lite 2.0"

if [ "${SCREENSHOT_DAQ_INSIDE:-}" != 1 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
  cmake --build "$BUILD_DIR" --target kel-daq-voru kel-sim
  SCREENSHOT_DAQ_INSIDE=1 BUILD_DIR="$BUILD_DIR" \
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

# From here on we run inside Xvfb.
BIN="$BUILD_DIR/bin"
work=$(mktemp -d)
sim_pid=""
daq_pid=""
cleanup() {
  for pid in $daq_pid $sim_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for <seconds> <command...>: polls the command every 0.1 s.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then return 1; fi
    sleep 0.1
  done
}

# A free port: kel-sim picks it and says which.
"$BIN/kel-sim" --listen 127.0.0.1:0 >"$work/sim.out" &
sim_pid=$!
wait_for 10 grep -q "listening on" "$work/sim.out" || { echo "screenshot-daq: kel-sim did not start" >&2; exit 1; }
address=$(sed -n 's/^kel-sim: listening on \([^,]*\),.*/\1/p' "$work/sim.out")

# Own settings folder, so the default (light) theme shows.
XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 LANG=C.UTF-8 \
  "$BIN/kel-daq-voru" "use=net/$address" &
daq_pid=$!
window_shown() { xwininfo -name "$TITLE" >/dev/null 2>&1; }
wait_for 20 window_shown || { echo "screenshot-daq: the window did not show" >&2; exit 1; }
# A few seconds of live frames, so the bars and the counter move.
sleep 3

geometry=$(xwininfo -name "$TITLE" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF}
  END {printf "%dx%d+%d+%d", w, h, x, y}')
mkdir -p "$(dirname "$OUT")"
import -window root -crop "$geometry" +repage "$OUT"
echo "screenshot-daq: $OUT ($geometry)"
