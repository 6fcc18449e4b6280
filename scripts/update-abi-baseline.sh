#!/usr/bin/env bash
# Rewrites abi/libtarnkel-1.3.abi from the library in the build tree. Run it
# only for an intended change of the C interface (a new function, a changed
# signature); the test suite compares every build against this file.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
lib=$(readlink -f "$BUILD_DIR/lib/libtarnkel-1.3.so")
abidw --headers-dir include --drop-private-types --exported-interfaces-only \
      --no-corpus-path --no-comp-dir-path --short-locs \
      --out-file abi/libtarnkel-1.3.abi "$lib"
echo "update-abi-baseline: abi/libtarnkel-1.3.abi written from $lib"
