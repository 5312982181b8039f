#!/usr/bin/env bash
# Runs clang-tidy-14 with the checks of .clang-tidy over the library's sources (src/**/*.cpp, and the
# headers they include) and fails on any finding.
#
#   scripts/tidy.sh    (TIDY_BUILD_DIR=DIR chooses where compile_commands.json is made; default build/tidy)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
BUILD=${TIDY_BUILD_DIR:-$ROOT/build/tidy}

# shellcheck source=scripts/lib.sh
source scripts/lib.sh tidy

require_tools "Debian: clang-tidy-14, clang" clang-tidy-14 run-clang-tidy-14 clang++

# Configuring is enough: it writes compile_commands.json and the generated version header.
cmake -S "$ROOT" --preset tidy -B "$BUILD" >/dev/null

mapfile -t sources < <(find "$ROOT/src" -name '*.cpp' | sort)
[ ${#sources[@]} -gt 0 ] || die "no sources under $ROOT/src"
# A source that is not compiled would silently go unchecked.
for src in "${sources[@]}"; do
    grep -Fq "\"file\": \"$src\"" "$BUILD/compile_commands.json" || die "$src is not in the build (compile_commands.json)"
done

log=$BUILD/tidy.log
rc=0
run-clang-tidy-14 -quiet -clang-tidy-binary "$(command -v clang-tidy-14)" -p "$BUILD" -j "${JOBS:-$(nproc)}" \
    "^$ROOT/src/.*\.cpp\$" >"$log.color" 2>&1 || rc=$?
# run-clang-tidy-14 always asks for colours; the log is for reading anywhere.
sed 's/\x1b\[[0-9;]*m//g' "$log.color" >"$log"
rm -f "$log.color"
# clang prints a count of the warnings of system headers that it suppressed; that is not a finding.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^[^ ]*clang-tidy-14 ' "$log" || true
if [ "$rc" -ne 0 ] || grep -Eq '(warning|error): ' "$log"; then
    die "findings above (full log: $log)"
fi
say "no finding in ${#sources[@]} sources"
