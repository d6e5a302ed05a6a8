#!/usr/bin/env bash
# Installs what is missing, builds the benchmark and prints the cost of one instance as one table:
# whole instances, the DSP units against the framework's own, the slowest chunk around every
# command, and the memory of an instance. Times depend on what else the machine is doing, so the
# table states the load; --instructions adds callgrind's instruction counts, which do not (a few
# minutes more). Other arguments go to the program (see bench/BenchMain.cpp).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" qorv_bench >&2 # the table alone on standard output

exec "$root/build/bench/qorv_bench" "$@"
