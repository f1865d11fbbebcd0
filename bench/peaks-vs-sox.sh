#!/usr/bin/env bash
# Building the peak display data of a 60-minute 16-bit stereo 44.1 kHz wave (635 MB) from the page
# cache with `tapedeck-cli peaks`, next to `sox FILE -n stat` (one pass over the same audio
# computing the same kind of statistics) in the same run. Prints both wall times, the rates and
# how many times faster the build is (the aim: at least 3 GB/s and 8 times sox).
# usage: bench/peaks-vs-sox.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/vs-sox-common.sh

export XDG_CACHE_HOME=$scratch/cache
# Every run builds afresh: the display data of the run before is removed.
before_run() { find "$scratch" -iname '*.sdd' -delete; }
ours=$(best_of 5 "$cli" peaks --quiet "$wave")
unset -f before_run
sox_time=$(best_of 3 sox "$wave" -n stat)

echo "tapedeck-cli peaks: ${ours} s  $(rate "$wave_bytes" "$ours") MB/s"
echo "sox -n stat:        ${sox_time} s  $(rate "$wave_bytes" "$sox_time") MB/s"
echo "ratio (sox / tapedeck-cli): $(ratio "$sox_time" "$ours")"
