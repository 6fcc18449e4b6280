#!/usr/bin/env bash
# The shared library exports only the C interface and _apiLock.
set -euo pipefail
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}')
unexpected=$(echo "$symbols" | grep -v -E '^(TarnKel|__TarnKel|_apiLock$)' || true)
if [ -n "$unexpected" ]; then
  echo "unexpected exported symbols:"; echo "$unexpected"; exit 1
fi
echo "$symbols" | grep -q '^_apiLock$' || { echo "_apiLock not exported"; exit 1; }
echo "$symbols" | grep -q '^TarnKelGetApiVersion$' || { echo "C interface not exported"; exit 1; }
echo "exports ok: $(echo "$symbols" | wc -l) symbols"
