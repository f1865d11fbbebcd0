#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tapedeck needs.
# Does nothing when all of them are present; otherwise one apt-get update, then one install.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl1-mesa-dev portaudio19-dev libasound2-dev
  libavcodec-dev libavutil-dev libswresample-dev libmpg123-dev
  libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  sox ffmpeg lame jackd2 xvfb xauth
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
