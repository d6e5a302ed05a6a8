#!/usr/bin/env bash
# Installs what is missing, builds the standalone program and starts it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" QorvZembrova_Standalone QorvZembrova_VST3

program="$root/build/QorvZembrova_artefacts/Release/Standalone/QORV ZEMBROVA"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display: starting under Xvfb."
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
