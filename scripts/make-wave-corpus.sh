#!/usr/bin/env bash
# Writes the seed corpus of the RIFF WAVE fuzz target: a handful of tiny valid and broken wave
# files (each below 2 KB) in fuzz/corpus/VxWaveIOFuzz/. Rerun after changing it; the files are kept
# in the repository.
# usage: scripts/make-wave-corpus.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/fuzz/corpus/VxWaveIOFuzz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Little-endian numbers.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 0xFFFF)); le16 $((($1 >> 16) & 0xFFFF)); }

# chunk ID FILE [SIZE FIELD] [nopad]: a chunk holding FILE, padded to even unless "nopad".
chunk() {
  local n; n=$(stat -c %s "$2")
  printf '%s' "$1"; le32 "${3:-$n}"; cat "$2"
  if (( n % 2 )) && [ "${4:-}" != nopad ]; then printf '\x00'; fi
}
# riff FORM FILE [SIZE FIELD]: the RIFF header and FILE as its chunks.
riff() {
  local n; n=$(stat -c %s "$2")
  printf 'RIFF'; le32 "${3:-$((n + 4))}"; printf '%s' "$1"; cat "$2"
}
# fmtbody TAG CHANNELS RATE BYTERATE ALIGN BITS [CBSIZE]: a "fmt " body; CBSIZE adds cbSize and zero bytes.
fmtbody() {
  le16 "$1"; le16 "$2"; le32 "$3"; le32 "$4"; le16 "$5"; le16 "$6"
  if [ $# -ge 7 ]; then le16 "$7"; head -c "$7" /dev/zero; fi
}
pcmfmt() { fmtbody 1 "$2" "$3" $(($1 * $2 / 8 * $3)) $(($1 * $2 / 8)) "$1"; }
# ramp N: N 16-bit values counting up.
ramp() { local i; for ((i = 1; i <= $1; i++)); do le16 $((i * 97)); done; }
# info ID TEXT ...: a "LIST" "INFO" body.
info() {
  printf 'INFO'
  while [ $# -ge 2 ]; do
    local n=$((${#2} + 1))
    printf '%s' "$1"; le32 "$n"; printf '%s\x00' "$2"
    if (( n % 2 )); then printf '\x00'; fi
    shift 2
  done
}

f="$work/fmt16s"; pcmfmt 16 2 44100 > "$f"
pcmfmt 8 1 8000 > "$work/fmt8m"
ramp 32 > "$work/audio"
le32 16 > "$work/fact"
info INAM "Take 1" IART "Band" ICMT "odd" > "$work/info"
{ le32 1; printf 'Hello\x00'; } > "$work/disp"
fmtbody 2 1 8000 4096 256 4 32 > "$work/adpcm"
fmtbody 2 1 8000 4096 0 4 0 > "$work/align0"
printf 'abc' > "$work/odd"
: > "$work/empty"

make() { # make NAME: the chunks given on standard input become fuzz/corpus/.../NAME
  cat > "$work/body"
  riff WAVE "$work/body" "${2:-}" > "$out/$1"
}

{ chunk 'fmt ' "$f"; chunk data "$work/audio"; } | make valid-16-stereo.wav
{ chunk 'fmt ' "$work/fmt8m"; chunk LIST "$work/info"; chunk DISP "$work/disp"; chunk data "$work/audio"; chunk fact "$work/fact"; } | make valid-8-mono-lists.wav
{ chunk data "$work/audio"; chunk 'fmt ' "$f"; } | make data-before-fmt.wav
{ chunk 'fmt ' "$f"; chunk data "$work/audio" 0; } | make data-size-zero.wav
{ chunk 'fmt ' "$f"; chunk data "$work/audio" 100000; } | make truncated-take.wav
{ chunk 'fmt ' "$f"; chunk data "$work/audio" 0; } | make crashed-recorder.wav 0
{ chunk 'fmt ' "$work/adpcm"; chunk fact "$work/fact"; chunk data "$work/audio"; } | make compressed-extra.wav
{ chunk 'fmt ' "$work/align0"; chunk data "$work/audio"; } | make zero-block-align.wav
{ chunk 'fmt ' "$f" 4294967280; chunk data "$work/audio"; } | make huge-fmt-size.wav
{ chunk 'fmt ' "$f"; } | make no-data.wav
{ chunk 'fmt ' "$work/empty"; chunk data "$work/audio"; } | make empty-fmt.wav
{ chunk junk "$work/odd"; chunk 'fmt ' "$f"; chunk data "$work/audio"; chunk junk "$work/odd" '' nopad; } | make odd-chunks.wav
{ chunk 'fmt ' "$f"; chunk data "$work/audio"; chunk 'fmt ' "$work/fmt8m"; chunk data "$work/audio"; chunk fact "$work/fact"; chunk fact "$work/fact"; } | make repeated-chunks.wav
{ printf 'INFO'; printf 'INAM'; le32 5000; printf 'cut'; } > "$work/badinfo"
{ chunk 'fmt ' "$f"; chunk LIST "$work/badinfo"; chunk data "$work/audio"; } | make info-past-its-list.wav
{ riff WAVE "$work/fmt8m"; } > "$work/inner"
{ chunk 'fmt ' "$f"; chunk RIFF "$work/inner"; chunk data "$work/audio"; } | make nested-riff.wav
{ printf 'RIFX'; le32 44; printf 'WAVE'; chunk 'fmt ' "$f"; } > "$out/not-riff.bin"
ls -l "$out"
