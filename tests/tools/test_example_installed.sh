#!/usr/bin/env bash
# Installs the project into a scratch prefix, builds the C example against the
# installed header and pkg-config file, and streams frames from kel-sim.
set -euo pipefail
build_dir=$1
example_source=$2
sim=$3
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name 'tarnkel-1.3.pc' -printf '%h\n' | head -1)
export PKG_CONFIG_PATH="$libdir"
cc -std=c99 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Werror "$example_source" \
   $(pkg-config --define-variable=prefix="$work/prefix" --cflags --libs tarnkel-1.3) \
   -o "$work/example"

"$sim" --listen 127.0.0.1:0 >"$work/sim.log" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "kel-sim did not start"; cat "$work/sim.log"; exit 1; }

LD_LIBRARY_PATH="$(dirname "$libdir")" "$work/example" 127.0.0.1 "$port" 1.5 >"$work/out.txt"
head -5 "$work/out.txt"
tail -1 "$work/out.txt"
grep -q '^frame 0: counter' "$work/out.txt"
frames=$(tail -1 "$work/out.txt" | awk '{print $1}')
[ "$frames" -ge 10 ] || { echo "only $frames frames"; exit 1; }
