# Shared by the *-vs-sox.sh benchmarks: the scratch folder, the 60-minute 16-bit stereo 44.1 kHz
# test wave (made by sox, read once so that every run reads it from the page cache), and timing
# the best of a few runs. Sourced, not run.

require() { command -v "$1" >/dev/null || { echo "$0: needs $1" >&2; exit 2; }; }

build=${1:-build}
cli=$build/cli/tapedeck-cli
[ -x "$cli" ] || { echo "$0: no $cli (build first, or give the build folder)" >&2; exit 2; }
require sox
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tapedeck-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
wave=$scratch/one-hour.wav
sox -n -r 44100 -c 2 -b 16 "$wave" synth 3600 sine 440 vol 0.5
cat "$wave" >/dev/null
wave_bytes=$(stat -c %s "$wave")

# best_of N COMMAND...: runs COMMAND (after `before_run` when defined) N times and prints the
# shortest wall time in seconds.
best_of() {
    local runs=$1 best= start end t i
    shift
    for ((i = 0; i < runs; i++)); do
        if declare -F before_run >/dev/null; then before_run; fi
        sync # what earlier runs wrote goes to disk first, not during this one
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || { echo "$0: failed: $*" >&2; exit 1; }
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        best=$(awk -v t="$t" -v best="${best:-$t}" 'BEGIN { print (t < best ? t : best) }')
    done
    printf '%.3f\n' "$best"
}

# rate BYTES SECONDS: megabytes per second.
rate() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
