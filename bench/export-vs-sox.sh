#!/usr/bin/env bash
# Exporting 50 minutes (from minute 5 to minute 55) of a plain 60-minute 16-bit stereo 44.1 kHz
# wave from the page cache with `tapedeck-cli export --from --to`, next to `sox in.wav out.wav trim`
# of the same range in the same run. Prints both wall times and how many times faster the export
# is (the aim: 3 times sox). The export makes its file durable before it takes the target's name
# and sox does not, so sox is also timed with its output flushed to disk afterwards, the like
# for like figure.
# usage: bench/export-vs-sox.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/vs-sox-common.sh
require sync

out=$scratch/out.wav
before_run() { rm -f "$out"; }
from=$((44100 * 300))
to=$((44100 * 3300))
sox_then_sync() { sox "$wave" "$out" trim "${from}s" "=${to}s" && sync -d "$out"; }

ours=$(best_of 3 "$cli" export --quiet "$wave" "$out" --from "$from" --to "$to")
out_bytes=$(stat -c %s "$out")
sox_time=$(best_of 3 sox "$wave" "$out" trim "${from}s" "=${to}s")
sox_synced=$(best_of 3 sox_then_sync)

echo "tapedeck-cli export:  ${ours} s  $(rate "$out_bytes" "$ours") MB/s written"
echo "sox trim:             ${sox_time} s"
echo "sox trim, then fsync: ${sox_synced} s"
echo "ratio (sox / tapedeck-cli): $(ratio "$sox_time" "$ours"), with fsync $(ratio "$sox_synced" "$ours")"
