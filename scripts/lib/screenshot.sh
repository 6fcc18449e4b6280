# shellcheck shell=bash
# Sourced by scripts/screenshot-daq.sh and scripts/screenshot-cal.sh: runs
# kel-sim and one program on a virtual X display (Xvfb), waits until live
# frames show and captures the program's window with ImageMagick. The
# program gets a settings folder of its own, so the user's settings are left
# alone and the default (light) theme shows.

# The messages name the entry script, e.g. "screenshot-cal: ...".
SCREENSHOT_NAME=$(basename "$0" .sh)

# screenshot_enter_xvfb <program target>
# Builds the program and kel-sim, sets up the work folder and starts a
# virtual X display for the rest of the script. Xvfb picks a free display
# number itself and says which once it accepts connections: choosing the
# number beforehand (xvfb-run -a) can pick the display of a server that is
# still going away after an earlier run.
screenshot_enter_xvfb() {
  local target=$1
  BUILD_DIR=${BUILD_DIR:-build}
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
  cmake --build "$BUILD_DIR" --target "$target" kel-sim
  BIN="$BUILD_DIR/bin"
  work=$(mktemp -d)
  sim_pid=""
  app_pid=""
  trap screenshot_cleanup EXIT
  Xvfb -displayfd 3 -screen 0 "${SCREENSHOT_SCREEN:-1600x1000}x24" -nolisten tcp \
    3>"$work/display" 2>"$work/xvfb.err" &
  xvfb_pid=$!
  wait_for 20 test -s "$work/display" ||
    { echo "$SCREENSHOT_NAME: Xvfb did not start: $(cat "$work/xvfb.err")" >&2; exit 1; }
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
}

screenshot_cleanup() {
  for pid in $app_pid $sim_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# wait_for <seconds> <command...>: polls the command every 0.1 s.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then return 1; fi
    sleep 0.1
  done
}

# Starts kel-sim on a free port (it picks one and says which) and sets
# `address` to its host:port.
screenshot_start_sim() {
  "$BIN/kel-sim" --listen 127.0.0.1:0 >"$work/sim.out" &
  sim_pid=$!
  wait_for 10 grep -q "listening on" "$work/sim.out" ||
    { echo "$SCREENSHOT_NAME: kel-sim did not start" >&2; exit 1; }
  # shellcheck disable=SC2034 # read by the entry scripts
  address=$(sed -n 's/^kel-sim: listening on \([^,]*\),.*/\1/p' "$work/sim.out")
}

# screenshot_settings <application name>: the program's settings file,
# standard input as its contents (Qt's INI format), read at its start.
screenshot_settings() {
  mkdir -p "$work/config/Orvan GmbH"
  cat >"$work/config/Orvan GmbH/$1.conf"
}

# screenshot_start <window title> <program> [arguments...]
# Starts the program and waits for its window.
screenshot_start() {
  local title=$1
  shift
  XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 LANG=C.UTF-8 "$@" &
  app_pid=$!
  # shellcheck disable=SC2317 # called through wait_for
  window_shown() { xwininfo -name "$title" >/dev/null 2>&1; }
  wait_for 20 window_shown || { echo "$SCREENSHOT_NAME: the window did not show" >&2; exit 1; }
}

# screenshot_keys <window title> <keys...>: types keys into the window, as
# xdotool names them (ctrl+r).
screenshot_keys() {
  local title=$1
  shift
  local id
  id=$(xdotool search --name "^$title\$" | head -n 1)
  xdotool windowfocus --sync "$id"
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.5
  done
}

# screenshot_shoot <window title> <output png>: writes the window's picture.
screenshot_shoot() {
  local title=$1 out=$2
  local geometry
  geometry=$(xwininfo -name "$title" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF}
    END {printf "%dx%d+%d+%d", w, h, x, y}')
  mkdir -p "$(dirname "$out")"
  import -window root -crop "$geometry" +repage "$out"
  echo "$SCREENSHOT_NAME: $out ($geometry)"
}

# screenshot_stop: ends the program started last.
screenshot_stop() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

# screenshot_capture <window title> <output png> <program> [arguments...]
# Starts the program, waits for its window and a few seconds of live
# frames, and writes the window's picture.
screenshot_capture() {
  local title=$1 out=$2
  shift 2
  screenshot_start "$title" "$@"
  # A few seconds of live frames, so the bars (and the DAQ's counter) move.
  sleep 3
  screenshot_shoot "$title" "$out"
}
