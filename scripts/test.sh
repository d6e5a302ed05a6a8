#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, headless.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

# The editor and the standalone program need a display; Xvfb gives them one.
xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --test-dir "$root/build" --output-on-failure --parallel "$(nproc)"
