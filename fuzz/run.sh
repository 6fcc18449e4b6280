#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan+UBSan) and runs them.
#
#   fuzz/run.sh --smoke [TARGET...]      every seed once, then 30 s of fuzzing each (CI)
#   fuzz/run.sh [SECONDS] [TARGET...]    SECONDS of fuzzing each (default 600), one
#                                        after the other at the lowest priority
#
# Seeds come from fuzz/seeds/<target>/ and are never changed; the growing
# corpus of long runs stays in $FUZZ_BUILD_DIR/corpus/<target>/, crashes and
# hangs go to $FUZZ_BUILD_DIR/findings/. Exits non-zero when a target finds one.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
ALL_TARGETS=(fuzz_calibration fuzz_sim_requests fuzz_device_replies fuzz_capi)

smoke=0
seconds=600
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  seconds=${FUZZ_SMOKE_SECONDS:-30}
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${ALL_TARGETS[@]}")

bash scripts/install-deps.sh fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNKEL_BUILD_FUZZERS=ON -DTARNKEL_BUILD_TESTS=OFF -DTARNKEL_BUILD_BENCH=OFF \
  -DTARNKEL_BUILD_APPS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target "${targets[@]}"

findings="$BUILD_DIR/findings"
mkdir -p "$findings"
# Leaks are findings too; a hang is an input that runs longer than 10 s.
options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
failed=0
summary=()
for target in "${targets[@]}"; do
  binary="$BUILD_DIR/fuzz/$target"
  seeds="fuzz/seeds/$target"
  corpus="$BUILD_DIR/corpus/$target"
  log="$BUILD_DIR/$target.log"
  mkdir -p "$corpus"
  if [ "$smoke" = 1 ]; then
    # The seeds as regression inputs: each one runs once and must pass.
    echo "== $target: $(find "$seeds" -type f | wc -l) seeds"
    if ! "$binary" "${options[@]}" -runs=0 "$seeds" >"$log" 2>&1; then
      tail -40 "$log"
      failed=1
      continue
    fi
    runner=()
  else
    runner=(nice -n 19)
  fi
  echo "== $target: fuzzing for $seconds s"
  status=0
  "${runner[@]}" "$binary" "${options[@]}" -max_total_time="$seconds" "$corpus" "$seeds" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  line="$target: ${runs:-?} runs (${rate:-?}/s), cov ${cov:-?} edges, ft ${ft:-?}, exit $status"
  summary+=("$line")
  echo "$line"
  if [ "$status" != 0 ]; then
    tail -60 "$log"
    failed=1
  fi
done
printf '%s\n' "== fuzzing summary" "${summary[@]}"
exit "$failed"
