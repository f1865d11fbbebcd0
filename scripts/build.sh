#!/usr/bin/env bash
# Configures (once) and builds one build folder incrementally.
# usage: scripts/build.sh BUILD_DIR [extra cmake options...]
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir"
