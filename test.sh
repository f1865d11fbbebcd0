#!/usr/bin/env bash
# Installs what is missing, checks the source style, builds with warnings as errors and runs every
# test: the normal build, then the Qt-free tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the tests that run worker threads under ThreadSanitizer.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)

"$root/scripts/deps.sh"

echo "== source style"
"$root/scripts/check-format.sh"

echo "== build"
"$root/scripts/build.sh" "$root/build" -DTAPEDECK_WERROR=ON
echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== sanitizer build (address, undefined)"
"$root/scripts/build.sh" "$root/build-asan" -DTAPEDECK_WERROR=ON -DTAPEDECK_SANITIZE=ON -DTAPEDECK_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug
echo "== sanitizer tests"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" -LE no-sanitizer
)

echo "== thread sanitizer build"
TAPEDECK_TARGET=threaded_tests "$root/scripts/build.sh" "$root/build-tsan" -DTAPEDECK_WERROR=ON \
  -DTAPEDECK_SANITIZE=thread -DTAPEDECK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== thread sanitizer tests"
(
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" -L threads
)
