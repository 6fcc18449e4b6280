#!/usr/bin/env bash
# Formats every C and C++ source of the tree with the checked-in .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i
