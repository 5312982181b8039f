#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for SECONDS from its seed corpus (fuzz/corpus/<target>) and kept finds (fuzz/regressions/<target>).
# Fails when a target finds anything; the input is left in $FUZZ_BUILD_DIR/artifacts/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 60 seconds, targets load_save host_ops)
#
#   FUZZ_BUILD_DIR=DIR  build and work directory (default build/fuzz)
#   FUZZ_JOBS=N         fuzzing processes per target (default 1); the targets run side by side
#   FUZZ_ARGS="..."     extra libFuzzer flags, e.g. "-max_len=8192"
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build/fuzz}
SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(load_save host_ops)
JOBS=${FUZZ_JOBS:-1}

# shellcheck source=scripts/lib.sh
source scripts/lib.sh fuzz

[[ $SECONDS_EACH =~ ^[0-9]+$ ]] || die "SECONDS must be a number, not '$SECONDS_EACH'"
require_tools "Debian: clang" clang++

say "${#TARGETS[@]} target(s) (${TARGETS[*]}) will fuzz side by side for ${SECONDS_EACH} s once they are built"
cmake -S "$ROOT" --preset fuzz -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]/#/fuzz_}" >/dev/null

run_target() {
    local target=$1
    local work=$BUILD/corpus/$target artifacts=$BUILD/artifacts/$target log=$BUILD/$target.log
    mkdir -p "$work" "$artifacts"
    local seeds=("$ROOT/fuzz/corpus/$target" "$ROOT/fuzz/regressions/$target")
    # The unit tests' hostile inputs are load_save seeds too, kept once in tests/data.
    [ "$target" = load_save ] && seeds+=("$ROOT/tests/data")
    local dict=()
    [ -f "$ROOT/fuzz/$target.dict" ] && dict=(-dict="$ROOT/fuzz/$target.dict")
    local parallel=()
    [ "$JOBS" -gt 1 ] && parallel=(-fork="$JOBS")
    # New inputs go to the first directory, so the checked-in corpus stays as it is.
    # shellcheck disable=SC2086
    "$BUILD/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "${parallel[@]}" ${FUZZ_ARGS:-} \
        "$work" "${seeds[@]}" >"$log" 2>&1
}

pids=()
for target in "${TARGETS[@]}"; do
    [ -f "$ROOT/fuzz/$target.cpp" ] || die "no fuzz target '$target' (fuzz/$target.cpp)"
    say "$target: ${SECONDS_EACH}s, log in $BUILD/$target.log"
    run_target "$target" &
    pids+=($!)
done

failed=0
for i in "${!TARGETS[@]}"; do
    target=${TARGETS[$i]}
    log=$BUILD/$target.log
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
        # With -fork the final stats are not printed: the last progress line counts the runs of all jobs.
        if [ -z "$runs" ]; then
            runs=$(grep -a -E '^#[0-9]+:' "$log" | tail -1 | sed -E 's/^#([0-9]+):.*/\1/')
            [ -n "$runs" ] && [ "$SECONDS_EACH" -gt 0 ] && rate=$((runs / SECONDS_EACH))
        fi
        units=$(find "$BUILD/corpus/$target" "$ROOT/fuzz/corpus/$target" -type f | wc -l)
        say "$target: no find in ${runs:-?} runs (${rate:-?}/s), corpus ${units} files"
    else
        failed=1
        say "$target: FOUND a fault; the input is in $BUILD/artifacts/$target/, the report:" >&2
        grep -E -m1 -A40 '^(==[0-9]+==ERROR|[a-z_]+: |SUMMARY|.*runtime error)' "$log" >&2 || tail -40 "$log" >&2
    fi
done
exit "$failed"
