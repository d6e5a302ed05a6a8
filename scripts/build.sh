#!/usr/bin/env bash
# Configures and builds everything (plug-in, program, tests) into build/. Extra arguments are
# build targets.
# QORV_SANITIZERS (e.g. "address;undefined") builds the library and what links it with those
# sanitizers, into QORV_BUILD_DIR (build-asan/ unless given); QORV_JOBS caps parallel jobs.
# QORV_SIMD=OFF builds the plain-float kernels only (into QORV_BUILD_DIR, build/ unless given).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitizers=${QORV_SANITIZERS:-}
if [[ -n $sanitizers ]]; then
    build=${QORV_BUILD_DIR:-$root/build-asan}
else
    build=${QORV_BUILD_DIR:-$root/build}
fi

# ccache shares results between clones of the project in different folders.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# The precompiled framework headers (cmake/PrecompiledHeaders.cmake) are cached only when ccache
# trusts them: it cannot see the macros and the time stamps a precompiled header holds, and the
# header is always newer than the build that made it.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DQORV_SANITIZERS=$sanitizers" \
    "-DQORV_SIMD=${QORV_SIMD:-ON}" >/dev/null
if (($#)); then
    cmake --build "$build" --parallel "${QORV_JOBS:-$(nproc)}" --target "$@"
else
    cmake --build "$build" --parallel "${QORV_JOBS:-$(nproc)}"
fi
