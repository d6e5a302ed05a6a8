#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, headless. Then builds the
# library and the unit tests again with the address and undefined-behaviour sanitizers (into
# build-asan/) and runs the unit tests there, so a memory fault or undefined behaviour that the
# plain build survives by luck fails the run. Last, the library and only the tests that run
# threads against each other are built with the thread sanitizer (into build-tsan/) and run.
# Between the two, a tree with SIMD off (build-plain/) runs the unit tests and must render what
# the SIMD build renders, to the bit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QORV_JOBS:-$(nproc)}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

# The editor and the standalone program need a display; Xvfb gives them one.
headless=(xvfb-run -a -s "-screen 0 1280x800x24")
"${headless[@]}" ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"

# The plain tree: SIMD off, every kernel at the reference width. Its unit tests run, and the render
# table must give the same hashes as the SIMD build's, so the plain path cannot drift unseen.
QORV_SIMD=OFF QORV_BUILD_DIR="$root/build-plain" "$root/scripts/build.sh" qorv_tests qorv_render_table
"${headless[@]}" ctest --test-dir "$root/build-plain" --label-regex unit --output-on-failure --parallel "$jobs"
renders=$(mktemp -d)
"${headless[@]}" "$root/build/tests/qorv_render_table" "$renders/simd" >"$renders/simd.hashes"
"${headless[@]}" "$root/build-plain/tests/qorv_render_table" "$renders/plain" >"$renders/plain.hashes"
diff "$renders/simd.hashes" "$renders/plain.hashes"
rm -rf "$renders"

# The sanitizer tree. Every finding stops the program with a failing exit status: ASan stops at
# its first report, UBSan is built not to recover, and leaks are reported at exit. The options
# are set for the build too, since it runs the test program to list its tests.
# Not run there: the host test and the standalone smoke test, which load the plug-in and the
# program as separate binaries (they are not built in this tree), and the looper's thread
# sanitizer test, which cannot share a process with the address sanitizer (it runs in build/).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
QORV_SANITIZERS="address;undefined" "$root/scripts/build.sh" qorv_tests
# Every factory preset's sound (the "presets" label) is left to the plain run above: minutes
# under the sanitizers for code paths the other unit tests run too.
"${headless[@]}" ctest --test-dir "$root/build-asan" --label-regex unit --output-on-failure --parallel "$jobs"

# The thread sanitizer tree: the library and the few threaded tests (the "threads" label), so a
# data race between the audio thread, the host's automation, the message thread and the band
# fails the run. It cannot share a process with the address sanitizer, hence a tree of its own.
unset ASAN_OPTIONS UBSAN_OPTIONS
QORV_SANITIZERS="thread" QORV_BUILD_DIR="$root/build-tsan" "$root/scripts/build.sh" qorv_thread_tests
"${headless[@]}" ctest --test-dir "$root/build-tsan" --label-regex threads --output-on-failure --parallel "$jobs"
