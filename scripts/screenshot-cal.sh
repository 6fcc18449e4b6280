#!/usr/bin/env bash
# Takes the README's picture of kel-cal-voru: runs kel-sim and kel-cal-voru
# on a virtual X display (Xvfb) with a small calibration file, waits until
# live frames show, captures the window with ImageMagick and writes
# docs/images/kel-cal-voru.png (or the path given). Builds what is needed
# first; leaves the user's settings alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${1:-docs/images/kel-cal-voru.png}
TITLE="Tarn KEL CAL lite 2.0"

if [ "${SCREENSHOT_CAL_INSIDE:-}" != 1 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
  cmake --build "$BUILD_DIR" --target kel-cal-voru kel-sim
  SCREENSHOT_CAL_INSIDE=1 BUILD_DIR="$BUILD_DIR" \
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

# From here on we run inside Xvfb.
BIN="$BUILD_DIR/bin"
work=$(mktemp -d)
sim_pid=""
cal_pid=""
cleanup() {
  for pid in $cal_pid $sim_pid; do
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

# All sensors take part; a few have calibration points, whose ticks show.
{
  echo '<?xml version="1.0" ?>'
  echo '<calibration enableMode="1" unit="kPa">'
  echo '  <customSelected />'
  echo '  <columns>'
  for column in 0 1 2 3 4 5 6 7; do
    echo "    <column sensitivity=\"$((28 + column))\">"
    for row in 0 1 2 3 4 5 6 7; do
      if [ $(((column + row) % 3)) -eq 0 ]; then
        echo '      <row>'
        echo '        <point x="0.050000" y="5.000000" />'
        echo '        <point x="0.300000" y="32.000000" />'
        echo '        <point x="0.600000" y="70.000000" />'
        echo '      </row>'
      else
        echo '      <row />'
      fi
    done
    echo '    </column>'
  done
  echo '  </columns>'
  echo '</calibration>'
} >"$work/sample.kelcal3"

# A free port: kel-sim picks it and says which.
"$BIN/kel-sim" --listen 127.0.0.1:0 >"$work/sim.out" &
sim_pid=$!
wait_for 10 grep -q "listening on" "$work/sim.out" || { echo "screenshot-cal: kel-sim did not start" >&2; exit 1; }
address=$(sed -n 's/^kel-sim: listening on \([^,]*\),.*/\1/p' "$work/sim.out")

# Own settings folder, so the default (light) theme shows.
XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 LANG=C.UTF-8 \
  "$BIN/kel-cal-voru" "use=net/$address" "cfg=$work/sample.kelcal3" &
cal_pid=$!
window_shown() { xwininfo -name "$TITLE" >/dev/null 2>&1; }
wait_for 20 window_shown || { echo "screenshot-cal: the window did not show" >&2; exit 1; }
# A few seconds of live frames, so the bars show the pressure spot.
sleep 3

geometry=$(xwininfo -name "$TITLE" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF}
  END {printf "%dx%d+%d+%d", w, h, x, y}')
mkdir -p "$(dirname "$OUT")"
import -window root -crop "$geometry" +repage "$OUT"
echo "screenshot-cal: $OUT ($geometry)"
