#!/usr/bin/env bash
# CPU and memory of kel-daq-voru streaming from kel-sim under Xvfb, against
# its anchor: the same acquisition through the C interface, polled every
# 10 ms by kel-poll-capi. For each rate, each run measures the window for
# SECONDS (after a few seconds to settle), then the anchor; the medians of
# the runs are printed with their ratio. Not a test: the figures depend on
# the machine and on what else runs on it.
#
#   bench/daq-cpu.sh [--runs N] [--seconds S] [RATE...]   (default: 3 runs, 30 s, 50 250)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
runs=3
seconds=30
settle=4
rates=()
while [ $# -gt 0 ]; do
  case $1 in
  --runs) runs=$2; shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  *) rates+=("$1"); shift ;;
  esac
done
[ ${#rates[@]} -gt 0 ] || rates=(50 250)

if [ "${DAQ_CPU_INSIDE:-}" != 1 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
  cmake --build "$BUILD_DIR" --target kel-daq-voru kel-sim kel-poll-capi kelbenchrate >/dev/null
  DAQ_CPU_INSIDE=1 BUILD_DIR="$BUILD_DIR" exec xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$0" --runs "$runs" --seconds "$seconds" "${rates[@]}"
fi

BIN="$BUILD_DIR/bin"
work=$(mktemp -d)
sim_pid=""
trap 'kill $sim_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

"$BIN/kel-sim" --listen 127.0.0.1:0 >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/sim.out" && break
  sleep 0.1
done
address=$(sed -n 's/^kel-sim: listening on \([^,]*\),.*/\1/p' "$work/sim.out")
[ -n "$address" ] || { echo "daq-cpu: kel-sim did not start" >&2; exit 1; }

# cpu_ticks <pid>: user + system time of the process (all its threads).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

# measure <pid>: prints "<percent of a core> <RSS MiB>" over `seconds`.
measure() {
  local pid=$1 before after
  sleep "$settle"
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  awk -v d=$((after - before)) -v t="$ticks" -v s="$seconds" -v r="$(rss_kib "$pid")" \
    'BEGIN { printf "%.2f %.1f\n", 100 * d / t / s, r / 1024 }'
}

daq_run() {
  local rate=$1 pid result
  rm -rf "$work/config"
  XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 LANG=C.UTF-8 \
    QT_PLUGIN_PATH="$BUILD_DIR/bench/plugins" QT_QPA_GENERIC_PLUGINS=kelbenchrate \
    KEL_BENCH_RATE="$rate" "$BIN/kel-daq-voru" "use=net/$address" >"$work/daq.log" 2>&1 &
  pid=$!
  result=$(measure "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$result"
}

anchor_run() {
  local rate=$1 pid result
  "$BIN/kel-poll-capi" "${address%:*}" "${address##*:}" "$rate" $((settle + seconds + 5)) \
    >"$work/poll.out" &
  pid=$!
  result=$(measure "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$result"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf "%-6s %-4s %12s %10s %14s %8s\n" rate run "daq_cpu_%" daq_rss_MiB "anchor_cpu_%" ratio
for rate in "${rates[@]}"; do
  : >"$work/daq" && : >"$work/rss" && : >"$work/anchor" && : >"$work/ratio"
  for run in $(seq "$runs"); do
    read -r cpu rss < <(daq_run "$rate")
    read -r anchor _ < <(anchor_run "$rate")
    ratio=$(awk -v a="$cpu" -v b="$anchor" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
    printf "%-6s %-4s %12s %10s %14s %8s\n" "$rate" "$run" "$cpu" "$rss" "$anchor" "$ratio"
    echo "$cpu" >>"$work/daq" && echo "$rss" >>"$work/rss"
    echo "$anchor" >>"$work/anchor" && echo "$ratio" >>"$work/ratio"
  done
  printf "%-6s %-4s %12s %10s %14s %8s\n" "$rate" median "$(median <"$work/daq")" \
    "$(median <"$work/rss")" "$(median <"$work/anchor")" "$(median <"$work/ratio")"
done
