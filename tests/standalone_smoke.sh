#!/usr/bin/env bash
# The standalone program comes up and stays up on a machine without an audio device.
set -euo pipefail
program=$1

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
