#!/usr/bin/env bash
# Builds the libFuzzer programs with clang in build-fuzz/ and runs one of them on its corpus.
# usage: scripts/fuzz.sh NAME [libFuzzer options...]   e.g. scripts/fuzz.sh VxWaveIOFuzz -max_total_time=60
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=$1; shift
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build-fuzz" -DTAPEDECK_FUZZ=ON -DTAPEDECK_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec "$root/build-fuzz/fuzz/$name" "$work" "$root/fuzz/corpus/$name" "$@"
