#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tapedeck. Until the desktop program is built this
# runs tapedeck-cli with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
exec "$root/build/cli/tapedeck-cli" "$@"
