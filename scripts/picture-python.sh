#!/usr/bin/env bash
# Draws the README's picture of the Python example: runs kel-sim on a free
# port, captures 2 s with python/examples/capture_heatmap.py (Debian's
# python3 with python3-numpy and python3-matplotlib) and writes
# docs/images/python-capture.png (or the path given). Builds what is needed first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
output=${1:-docs/images/python-capture.png}
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target tarnkel kel-sim

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$BUILD_DIR/bin/kel-sim" --listen 127.0.0.1:0 >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/sim.out" && break
  sleep 0.1
done
address=$(sed -n 's/^kel-sim: listening on \([^,]*\),.*/\1/p' "$work/sim.out")
[ -n "$address" ] || { echo "picture-python: kel-sim did not start" >&2; exit 1; }

TARNKEL_LIBRARY="$BUILD_DIR/lib/libtarnkel-1.3.so.1" PYTHONPATH=python PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 python/examples/capture_heatmap.py "net/$address" -o "$output"
