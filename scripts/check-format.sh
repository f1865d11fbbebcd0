#!/usr/bin/env bash
# Fails when a C++ source of the repository differs from the .clang-format style.
# Fix with: clang-format -i FILE...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(find core arranger engine app cutter cli tests bench fuzz \
  -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
clang-format --dry-run -Werror "${files[@]}"
