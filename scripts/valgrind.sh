#!/usr/bin/env bash
# Runs the unit tests under Valgrind memcheck (no sanitizers: Valgrind needs a plain build) and fails on
# any memory error or leak. The slowest tests (large or deep documents, tens of seconds each under
# Valgrind) are skipped unless --all is given; AddressSanitizer covers them in the normal run.
#
#   scripts/valgrind.sh [--all] [GTEST_FILTER]
#
#   VALGRIND_BUILD_DIR=DIR  build directory (default build/valgrind)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
BUILD=${VALGRIND_BUILD_DIR:-$ROOT/build/valgrind}
SLOW='Limits.*:WideTree.*:DeepTree.*:Hostile.TwentyMegabyteTextNodeLoadsWhole:Saver.TenThousandDeepChainSaves'

# shellcheck source=scripts/lib.sh
source scripts/lib.sh valgrind

all=0
if [ "${1:-}" = "--all" ]; then
    all=1
    shift
fi
filter=${1:-*}
if [ "$all" = 0 ]; then
    case $filter in
        *-*) filter="$filter:$SLOW" ;;  # already has negative patterns
        *) filter="$filter-$SLOW" ;;
    esac
fi
require_tools "Debian: valgrind" valgrind

cmake -S "$ROOT" --preset valgrind -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target orvane_tests >/dev/null

log=$BUILD/valgrind.log
say "orvane_tests --gtest_filter='$filter', log in $log"
start=$(date +%s)
status=0
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --track-origins=yes --num-callers=30 --log-file="$log" \
    "$BUILD/tests/orvane_tests" --gtest_filter="$filter" --gtest_brief=1 || status=$?
say "$(grep -E 'ERROR SUMMARY' "$log" | tail -1 | sed 's/^==[0-9]*== //') in $(( $(date +%s) - start ))s"
[ "$status" = 0 ] || say "failed (status $status): see $log" >&2
exit "$status"
