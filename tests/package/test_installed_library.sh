#!/usr/bin/env bash
# Installs the project into a scratch prefix that is chosen only at install
# time, then builds the C example against it twice, as users do: with the
# installed pkg-config file and through the installed CMake package. Both
# programs stream frames from kel-sim.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$2" && pwd)
sim=$3
example_source=$source_dir/examples/stream.c
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name 'tarnkel-1.3.pc')
[ -n "$pc" ] || fail "no tarnkel-1.3.pc installed"
grep -qx "prefix=$prefix" "$pc" || fail "the pkg-config file names another prefix: $(grep '^prefix=' "$pc")"
libdir=$(dirname "$(dirname "$pc")")

# CC and EXTRA_CFLAGS come from the build: a sanitizer build passes its flags.
cc=${CC:-cc}
# shellcheck disable=SC2206
extra=(${EXTRA_CFLAGS:-})

# pkg-config, exactly as the README says.
export PKG_CONFIG_PATH="$(dirname "$pc")"
"$cc" -std=c99 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Werror "${extra[@]}" "$example_source" \
   $(pkg-config --cflags --libs tarnkel-1.3) -o "$work/example-pc"

# The CMake package, with the version rule of the library's name.
consumer=$source_dir/tests/package/consumer
cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${EXTRA_CFLAGS:-}" \
      -DEXAMPLE_SOURCE="$example_source" >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "the CMake consumer does not configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "the CMake consumer does not build"; }
for wrong in 1.2 1.4 2.0; do
  if cmake -S "$consumer" -B "$work/consumer-$wrong" -DCMAKE_PREFIX_PATH="$prefix" \
           -DEXAMPLE_SOURCE="$example_source" -DWANTED_VERSION=$wrong >/dev/null 2>&1; then
    fail "find_package(TarnKel $wrong) accepted version 1.3"
  fi
done

# The log exists before the simulator starts, so that the wait below can read it at once.
: >"$work/sim.log"
"$sim" --listen 127.0.0.1:0 >"$work/sim.log" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$work/sim.log"; fail "kel-sim did not start"; }

for program in "$work/example-pc" "$work/consumer/stream"; do
  LD_LIBRARY_PATH="$libdir" "$program" 127.0.0.1 "$port" 1.5 >"$work/out.txt"
  head -2 "$work/out.txt"
  tail -1 "$work/out.txt"
  grep -q '^frame 0: counter' "$work/out.txt" || fail "$program printed no frame"
  frames=$(tail -1 "$work/out.txt" | awk '{print $1}')
  [ "$frames" -ge 10 ] || fail "$program: only $frames frames"
done
echo "pkg-config and CMake consumers stream from kel-sim"
