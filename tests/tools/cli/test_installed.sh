#!/usr/bin/env bash
# `cmake --install` puts kel-cli beside the other programs, and it finds the
# library through its RPATH alone: it lists kel-sim from the scratch prefix.
set -euo pipefail
build_dir=$1
sim=$2
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/kel-cli" ] && [ -x "$work/prefix/bin/kel-sim" ]

"$sim" --listen 127.0.0.1:0 >"$work/sim.log" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "kel-sim did not start"; cat "$work/sim.log"; exit 1; }

env -u LD_LIBRARY_PATH "$work/prefix/bin/kel-cli" list --net "127.0.0.1:$port" | tee "$work/list.txt"
grep -q "^net/127.0.0.1:$port  TarnKel  firmware 1.4" "$work/list.txt"
