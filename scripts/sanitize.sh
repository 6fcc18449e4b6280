#!/usr/bin/env bash
# Builds and runs tests under a sanitizer; extra arguments go to ctest.
#
#   scripts/sanitize.sh address   the whole suite under AddressSanitizer + UBSan (build-asan/)
#   scripts/sanitize.sh thread    the threaded tests under ThreadSanitizer (build-tsan/):
#                                 capture engine, sensor graph, C interface, simulator server
#
# A sanitizer report fails the test that ran into it.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?"usage: scripts/sanitize.sh address|thread [ctest arguments]"}
shift

# Test programs of the threaded parts, and the tests of theirs to run.
THREADED_TARGETS=(test_capture test_capture_sim test_sensorgraph test_tarnsource_sim
                  test_capi test_capi_sim test_capi_stress test_sim_net kel-sim)
THREADED_SUITES=(CaptureAverage CaptureErrors CaptureFrames CaptureLifetime CaptureRequests
                 CaptureSim CaptureSimIpv6 AbstractSource GraphLifetime SensorGraphTest TarnSource
                 TarnSourceSim CInterface CInterfaceChecks CInterfaceClose CInterfaceHandles
                 CInterfaceSim CInterfaceStress KelSim ServerTest SimServer)
THREADED_TESTS="^([A-Za-z0-9_]+/)?($(IFS='|'; echo "${THREADED_SUITES[*]}"))\\."

case "$kind" in
  address)
    build_dir=${BUILD_DIR:-build-asan}
    configure=(-DTARNKEL_SANITIZE_ADDRESS=ON)
    targets=(all)
    select=()
    ;;
  thread)
    build_dir=${BUILD_DIR:-build-tsan}
    configure=(-DTARNKEL_SANITIZE_THREAD=ON -DTARNKEL_BUILD_BENCH=OFF)
    targets=("${THREADED_TARGETS[@]}")
    select=(-R "$THREADED_TESTS")
    ;;
  *)
    echo "scripts/sanitize.sh: unknown sanitizer '$kind' (address or thread)" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" -G Ninja "${configure[@]}" >/dev/null
cmake --build "$build_dir" --target "${targets[@]}"
# Full stacks for every report; the Qt tests add their leak suppressions.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" "${select[@]}" "$@"
