#!/usr/bin/env bash
# The standalone program comes up and stays up on a machine without an audio device, and a
# screenshot of the screen shows its window.
set -euo pipefail
program=$1
screenshot=${2:-}

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME="$home" "$program" >"$home/out.log" 2>&1 &
pid=$!

sleep 4
if ! kill -0 "$pid" 2>/dev/null; then
    echo "The program exited early:"
    cat "$home/out.log"
    exit 1
fi
echo "The program is running."

if [[ -n "$screenshot" ]]; then
    mkdir -p "$(dirname "$screenshot")"
    import -window root "$screenshot"
    # An empty screen is one colour; the editor's skin, text and controls are hundreds.
    colours=$(identify -format '%k' "$screenshot")
    echo "Screenshot $screenshot has $colours colours."
    if ((colours < 100)); then
        echo "The screenshot does not show the program's window."
        exit 1
    fi
fi
