#!/usr/bin/env bash
# Configures and builds everything (plug-in, program, tests) into build/. Extra arguments are
# build targets.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

# ccache shares results between clones of the project in different folders.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if (($#)); then
    cmake --build "$build" --parallel "${QORV_JOBS:-$(nproc)}" --target "$@"
else
    cmake --build "$build" --parallel "${QORV_JOBS:-$(nproc)}"
fi
