#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, headless. Then builds the
# library and the unit tests again with the address and undefined-behaviour sanitizers (into
# build-asan/) and runs the unit tests there, so a memory fault or undefined behaviour that the
# plain build survives by luck fails the run. Last, the library and only the tests that run
# threads against each other are built with the thread sanitizer (into build-tsan/) and run.
# Beside them, a tree with SIMD off (build-plain/) runs the unit tests of the model, the DSP and the
# engine (where the kernels are) and must render what the SIMD build renders, to the bit.
#
# The sanitizer and SIMD-off trees are built while the plain tree's tests run: neither keeps every
# core busy on its own (a build waits on its longest framework module and its links, a test run on
# its slowest few tests). Any failing build or test fails the run; at the end a table says how long each
# phase took.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QORV_JOBS:-$(nproc)}
headless=(xvfb-run -a -s "-screen 0 1280x800x24")
started=$SECONDS
phases=$(mktemp)
trap 'rm -f "$phases"' EXIT

# phase NAME COMMAND...: runs the command and notes when it started and ended, in seconds since
# the start of the run. Returns the command's status.
phase() {
    local name=$1 from=$((SECONDS - started)) status=0
    shift
    "$@" || status=$?
    printf '%s\t%d\t%d\t%s\n' "$name" "$from" "$((SECONDS - started))" \
        "$([[ $status == 0 ]] && echo ok || echo "FAILED ($status)")" >>"$phases"
    return "$status"
}

# A tree's list of failed tests is only written when some fail, so an old one is cleared before
# each run; the list and each failure's own lines are printed last, where a cut log still shows them.
trees=(build build-asan build-tsan build-plain)
for tree in "${trees[@]}"; do
    rm -f "$root/$tree/Testing/Temporary/LastTestsFailed.log"
done

failures() {
    local tree log name
    for tree in "${trees[@]}"; do
        log="$root/$tree/Testing/Temporary/LastTestsFailed.log"
        [[ -s $log ]] || continue
        echo
        echo "=== failed in $tree ==="
        while IFS=: read -r _ name; do
            echo "--- $name"
            awk -v name="$name" '
                /^[0-9]+\/[0-9]+ Testing: / { test = $0; sub (/^[0-9]+\/[0-9]+ Testing: /, "", test); if (test == name) { inside = 1; next } }
                inside && index($0, "\"" name "\" end time") == 1 { exit }
                inside && /Failure|Expected|Which is|Value of|Actual|error|ERROR|SUMMARY|Google Test trace|Timeout|\.(cpp|h):[0-9]+/ { print; if (++n == 60) exit }
            ' "$root/$tree/Testing/Temporary/LastTest.log"
        done <"$log"
    done
}

table() {
    echo
    printf '%-26s %7s %7s %7s  %s\n' phase from to took result
    sort -t $'\t' -k2,2n -k3,3n "$phases" | while IFS=$'\t' read -r name from to result; do
        printf '%-26s %6ds %6ds %6ds  %s\n' "$name" "$from" "$to" "$((to - from))" "$result"
    done
    printf '%-26s %7s %6ds\n' "whole run ($jobs jobs)" "" "$((SECONDS - started))"
}

# A failure to install or to build the plain tree ends the run at once: nothing after it can run.
if ! phase install "$root/scripts/install-deps.sh" || ! phase "build plain" "$root/scripts/build.sh"; then
    table
    exit 1
fi

# The sanitizer tree. Every finding stops the program with a failing exit status: ASan stops at
# its first report, UBSan is built not to recover, and leaks are reported at exit. The options
# are set for the build too, since it runs the test program to list its tests.
# Not run there: the host test and the standalone smoke test, which load the plug-in and the
# program as separate binaries (they are not built in this tree), and the looper's thread
# sanitizer test, which cannot share a process with the address sanitizer (it runs in build/).
# Every factory preset's sound (the "presets" label) is left to the plain run: minutes under the
# sanitizers for code paths the other unit tests run too.
asan_options="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
ubsan_options="halt_on_error=1:print_stacktrace=1"

# The thread sanitizer tree: the library and the few threaded tests (the "threads" label), so a
# data race between the audio thread, the host's automation, the message thread and the band
# fails the run. It cannot share a process with the address sanitizer, hence a tree of its own.
#
# Both sanitizer trees are built, one after the other, while the plain tree's tests run; their
# build output is kept in build-asan/build.log and build-tsan/build.log and printed after the
# plain run's. Their tests run after that, alone: a few threaded tests play for a set time, and a
# sanitized build beside them would thin out what they see.
mkdir -p "$root/build-asan" "$root/build-tsan" "$root/build-plain"
(
    asan=0 tsan=0 plain=0
    ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=$ubsan_options \
        phase "build asan+ubsan" env QORV_SANITIZERS="address;undefined" QORV_BUILD_DIR="$root/build-asan" \
        "$root/scripts/build.sh" qorv_tests >"$root/build-asan/build.log" 2>&1 || asan=1
    phase "build tsan" env QORV_SANITIZERS="thread" QORV_BUILD_DIR="$root/build-tsan" \
        "$root/scripts/build.sh" qorv_thread_tests >"$root/build-tsan/build.log" 2>&1 || tsan=1
    phase "build simd-off" env QORV_SIMD=OFF QORV_BUILD_DIR="$root/build-plain" \
        "$root/scripts/build.sh" qorv_tests qorv_render_table >"$root/build-plain/build.log" 2>&1 || plain=1
    exit $((asan * 1 + tsan * 2 + plain * 4))
) &
sanitized=$!

# The editor and the standalone program need a display; Xvfb gives them one.
status=0
phase "tests plain" "${headless[@]}" ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" || status=1
built=0
wait "$sanitized" || built=$?

for tree in build-asan build-tsan build-plain; do
    echo
    echo "=== $tree ==="
    cat "$root/$tree/build.log"
done

if ((built & 1)); then
    status=1
else
    ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=$ubsan_options \
        phase "tests asan+ubsan" "${headless[@]}" ctest --test-dir "$root/build-asan" --label-regex unit \
        --output-on-failure --parallel "$jobs" || status=1
fi
if ((built & 2)); then
    status=1
else
    phase "tests tsan" "${headless[@]}" ctest --test-dir "$root/build-tsan" --label-regex threads \
        --output-on-failure --parallel "$jobs" || status=1
fi

# The SIMD-off tree: every kernel at the reference width. Its unit tests (the model's, the DSP's
# and the engine's) run, and the render table must give the same hashes as the SIMD build's, so
# the plain path cannot drift unseen. Each table renders on one core, so the two render side by side.
same_renders() {
    local renders simd=0 plain=0 result=1
    renders=$(mktemp -d)
    "${headless[@]}" "$root/build/tests/qorv_render_table" "$renders/simd" >"$renders/simd.hashes" &
    local simd_pid=$!
    "${headless[@]}" "$root/build-plain/tests/qorv_render_table" "$renders/plain" >"$renders/plain.hashes" || plain=$?
    wait "$simd_pid" || simd=$?
    ((simd == 0 && plain == 0)) && diff "$renders/simd.hashes" "$renders/plain.hashes" && result=0
    rm -rf "$renders"
    return "$result"
}
if ((built & 4)); then
    status=1
else
    phase "tests simd-off" "${headless[@]}" ctest --test-dir "$root/build-plain" --label-regex unit \
        --output-on-failure --parallel "$jobs" || status=1
    phase "renders simd-off" same_renders || status=1
fi

failures
table
exit "$status"
