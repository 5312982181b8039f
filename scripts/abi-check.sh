#!/usr/bin/env bash
# Compares the ABI of liborvane with the committed baseline abi/orvane.abi (abigail-tools).
#
#   scripts/abi-check.sh [LIBRARY]            check; LIBRARY is a built liborvane.so.N.N.N with debug
#                                             information, or the build tree that holds it (default:
#                                             build one with g++ in build/abi)
#   scripts/abi-check.sh --update [LIBRARY]   record the library's ABI as the new baseline
#   (ABI_BUILD_DIR=DIR chooses where the library is built; default build/abi)
#
# Only types and functions of the public headers count. The check passes when the library's ABI is the
# baseline's. It fails on an incompatible change (a public function removed or its signature changed, a
# public type's layout changed), and also on compatible additions, so that the baseline always describes
# what hosts may rely on: record those with --update and commit abi/orvane.abi. --update refuses an
# incompatible change unless the major version, and with it the SONAME, was raised in the same change.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
BASELINE=$ROOT/abi/orvane.abi
SUPPRESSIONS=$ROOT/abi/orvane.abignore  # what is not the library's ABI (std:: instances)

# shellcheck source=scripts/lib.sh
source scripts/lib.sh abi-check

update=0
lib=""
for arg in "$@"; do
    case $arg in
        --update) update=1 ;;
        -h | --help) usage_lines 2 14; exit 0 ;;
        -*) die "unknown option $arg" ;;
        *) [ -z "$lib" ] || die "one LIBRARY only"; lib=$arg ;;
    esac
done

require_tools "Debian: abigail-tools, binutils" abidw abidiff readelf

# The ABI is that of an optimised g++ build with debug information, as hosts get it from the packages.
build_library() {
    local dir=${ABI_BUILD_DIR:-$ROOT/build/abi}
    say "building liborvane in $dir"
    cmake -S "$ROOT" --preset abi -B "$dir" >/dev/null
    cmake --build "$dir" --target orvane >/dev/null
    lib=$(library_in "$dir")
}

# The library that a build tree made last: its liborvane.so link follows the current version.
library_in() {
    [ -e "$1/liborvane.so" ] || die "no liborvane.so in $1"
    realpath "$1/liborvane.so"
}

soname_of_abi() { sed -n "s/.*<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$1" | head -n 1; }
major_of_soname() { sed -n 's/^liborvane\.so\.\([0-9][0-9]*\)$/\1/p' <<<"$1"; }

[ -n "$lib" ] || build_library
[ -d "$lib" ] && lib=$(library_in "$lib")
[ -f "$lib" ] || die "$lib: no such file"
lib=$(realpath "$lib")

# Public means declared in include/orvane, or in the version header generated beside the library.
headers=(--headers-dir "$ROOT/include/orvane")
generated=$(dirname "$lib")/include/orvane
[ -d "$generated" ] && headers+=(--headers-dir "$generated")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
current=$work/orvane.abi
abidw --suppressions "$SUPPRESSIONS" "${headers[@]}" --drop-private-types --no-show-locs --no-corpus-path --no-comp-dir-path \
    --type-id-style hash --out-file "$current" "$lib"
grep -q "<abi-corpus " "$current" || die "abidw wrote no ABI for $lib"
grep -q "<function-decl " "$current" || die "$lib has no public function with debug information (built without -g?)"

new_soname=$(soname_of_abi "$current")
[ -n "$(major_of_soname "$new_soname")" ] || die "$lib has no versioned SONAME (found '$new_soname')"

if [ ! -f "$BASELINE" ]; then
    [ "$update" -eq 1 ] || die "no baseline $BASELINE yet: make it with --update"
    mkdir -p "$(dirname "$BASELINE")"
    cp "$current" "$BASELINE"
    say "baseline recorded for $new_soname: $BASELINE"
    exit 0
fi
old_soname=$(soname_of_abi "$BASELINE")

rc=0
abidiff --no-default-suppression --suppressions "$SUPPRESSIONS" "$BASELINE" "$current" >"$work/report" || rc=$?
if [ $((rc & 3)) -ne 0 ]; then
    cat "$work/report" >&2
    die "abidiff could not compare (exit $rc)"
fi

major_raised=0
old_major=$(major_of_soname "$old_soname")
new_major=$(major_of_soname "$new_soname")
if [ -n "$old_major" ] && [ "$new_major" -gt "$old_major" ]; then major_raised=1; fi

if [ "$rc" -eq 0 ]; then
    say "the ABI of $new_soname is the baseline's"
    exit 0
fi
cat "$work/report"

if [ $((rc & 8)) -ne 0 ] && [ "$major_raised" -eq 0 ]; then
    die "INCOMPATIBLE change to the ABI of $new_soname (above). Undo it, or raise the major version in" \
        "project(VERSION) (the SONAME follows it) and record the new baseline with --update."
fi

if [ "$update" -eq 1 ]; then
    cp "$current" "$BASELINE"
    if [ "$major_raised" -eq 1 ]; then
        say "baseline replaced: the major version was raised ($old_soname -> $new_soname)"
    else
        say "baseline updated with the compatible changes above; commit $BASELINE"
    fi
    exit 0
fi

if [ "$major_raised" -eq 1 ]; then
    die "the major version was raised ($old_soname -> $new_soname): record the new ABI with --update and commit it"
fi
die "compatible changes to the ABI (above) are not in the baseline: run scripts/abi-check.sh --update and" \
    "commit $BASELINE"
