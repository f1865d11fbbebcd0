#!/usr/bin/env bash
# Configures a build folder when it is new or its options changed, then builds it incrementally.
# usage: scripts/build.sh BUILD_DIR [extra cmake options...]
# TAPEDECK_TARGET names one target to build instead of all.
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
options="$*"
stamp="$dir/.tapedeck-options"
if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$options" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  printf '%s' "$options" > "$stamp"
fi
cmake --build "$dir" ${TAPEDECK_TARGET:+--target "$TAPEDECK_TARGET"}
