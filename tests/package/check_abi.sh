#!/usr/bin/env bash
# The shared library's interface matches the stored baseline: no function,
# variable, signature or type of the public header changed, none added or
# removed. An intended change is a new baseline (scripts/update-abi-baseline.sh).
set -uo pipefail
baseline=$1
lib=$2
headers=$3
report=$(abidiff --exported-interfaces-only --drop-private-types --headers-dir2 "$headers" \
                 "$baseline" "$lib")
status=$?
if [ $status -ne 0 ]; then
  echo "$report"
  echo "The C interface differs from $baseline (abidiff status $status)."
  echo "If the change is intended, run scripts/update-abi-baseline.sh and commit the baseline."
  exit 1
fi
echo "ABI matches $baseline"
