#!/usr/bin/env bash
# Renders N tracks of 10 minutes (16-bit stereo 44.1 kHz, each placed at unity on its own track) with
# `tapedeck-cli render` and mixes the same files with `sox -m` (each at 1/N, so the sum cannot clip)
# in the same run, for N = 4 and N = 16, and prints the median wall time of each, the ratio and how
# many times faster than real time the render ran. The files come from the page cache (read once
# before timing). The render makes its file durable before it takes the target's name and sox does
# not, so sox is also timed with its output flushed to disk afterwards, the like for like figure:
# writing the mix to disk can take longer than mixing it.
#
# usage: bench/render-vs-sox.sh [TAPEDECK_CLI]   (default: build/cli/tapedeck-cli; a Release or
#        RelWithDebInfo build). RUNS (default 3) sets the runs per program; WORK a scratch folder
#        with about 2 GB free (default: a new folder under the build folder's parent).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/cli/tapedeck-cli}
runs=${RUNS:-3}
seconds=600
rate=44100
frames=$((seconds * rate))

for program in sox python3 sync; do
  command -v "$program" >/dev/null || { echo "render-vs-sox: $program is needed" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "render-vs-sox: no tapedeck-cli at $cli (build it first)" >&2; exit 1; }

work=${WORK:-$(mktemp -d "$root/build/render-bench.XXXXXX")}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Track k: a sine of its own pitch, quiet enough that 16 of them at unity stay below full scale.
make_tracks() {
  local n=$1
  for ((k = 1; k <= n; k++)); do
    local file="$work/track$k.wav"
    [ -f "$file" ] || sox -n -r $rate -c 2 -b 16 "$file" synth $seconds sine $((110 * k)) vol 0.05
  done
}

# A project that places track k's file on track k at 0, without fades, on a time line longer than
# the files.
write_project() {
  local n=$1 project=$2
  {
    printf '[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nNumTracks=%d\nNumSamples=%d\n' "$n" "$n"
    printf 'RangeMaxX=%d\n[Options]\nSampleRate=%d\n' $((frames + rate)) $rate
    for ((k = 1; k <= n; k++)); do
      printf '[Sample_%d]\nFileName=%s\nTrackNr=%d\nStartTime=0\nFadeInTime=0\nFadeOutTime=%d\n' \
        "$k" "$work/track$k.wav" $((k - 1)) $frames
    done
  } >"$project"
}

# Median wall time of `runs` runs of the command, in seconds.
median_time() {
  local times=()
  for ((r = 0; r < runs; r++)); do
    local start end
    sync # what earlier runs wrote goes to disk first, not during this one
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "render-vs-sox: failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(python3 -c "print($end - $start)")")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p"
}

printf '%-7s %12s %12s %8s %14s %18s %14s\n' tracks "render (s)" "sox -m (s)" ratio "x realtime" \
  "sox -m, fsync (s)" "ratio, fsync"
for n in 4 16; do
  make_tracks $n
  project="$work/mix$n.mff"
  write_project $n "$project"
  inputs=()
  for ((k = 1; k <= n; k++)); do
    inputs+=(-v "$(python3 -c "print(1 / $n)")" "$work/track$k.wav")
    cat "$work/track$k.wav" >/dev/null # into the page cache
  done
  render=$(median_time "$cli" render "$project" "$work/render$n.wav" --quiet)
  sox=$(median_time sox -m "${inputs[@]}" "$work/sox$n.wav")
  synced=$(median_time sh -c 'sox -m "$@" && sync -d "$0"' "$work/sox$n.wav" "${inputs[@]}" "$work/sox$n.wav")
  python3 -c "print('%-7d %12.3f %12.3f %7.1fx %13.0fx %18.3f %13.1fx' % ($n, $render, $sox, $sox / $render, \
    $seconds / $render, $synced, $synced / $render))"
done
