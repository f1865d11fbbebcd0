#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Tapedeck desktop program (a project file may be
# given). Without a display the program says so in one line and exits with status 1; tapedeck-cli
# (build/cli/tapedeck-cli) works without one.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
exec "$root/build/tapedeck" "$@"
