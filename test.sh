#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal build, then the Qt-free
# tests built with AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)

"$root/scripts/deps.sh"

echo "== build"
"$root/scripts/build.sh" "$root/build"
echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== sanitizer build (address, undefined)"
"$root/scripts/build.sh" "$root/build-asan" -DTAPEDECK_SANITIZE=ON -DTAPEDECK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
echo "== sanitizer tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" -LE no-sanitizer)
