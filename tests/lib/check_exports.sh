#!/usr/bin/env bash
# The shared library exports only the C interface and _apiLock, each under the
# one symbol version TARNKEL_1.3.
set -euo pipefail
lib="$1"
# "T TarnKelOpen@@TARNKEL_1.3"; the version node itself shows as an absolute symbol.
entries=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}')
symbols=$(echo "$entries" | sed 's/@.*//')
unexpected=$(echo "$symbols" | grep -v -E '^(TarnKel|__TarnKel|_apiLock$)' || true)
if [ -n "$unexpected" ]; then
  echo "unexpected exported symbols:"; echo "$unexpected"; exit 1
fi
unversioned=$(echo "$entries" | grep -v '@@TARNKEL_1\.3$' || true)
if [ -n "$unversioned" ]; then
  echo "symbols without the version TARNKEL_1.3:"; echo "$unversioned"; exit 1
fi
echo "$symbols" | grep -q '^_apiLock$' || { echo "_apiLock not exported"; exit 1; }
echo "$symbols" | grep -q '^TarnKelGetApiVersion$' || { echo "C interface not exported"; exit 1; }
echo "exports ok: $(echo "$symbols" | wc -l) symbols, version TARNKEL_1.3"
