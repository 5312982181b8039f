#!/usr/bin/env bash
# Builds the Python wheel, offline, with what Debian ships: the package orvane, its compiled core and
# liborvane, in one file that installs into any CPython 3.9 or later on Linux x86-64.
#   scripts/python-wheel.sh [OUT_DIR]      (default build/wheel; prints the wheel's path last)
#   PYTHON=/path/to/python3 scripts/python-wheel.sh   builds with another interpreter (the wheel is the same)
# pip runs from a scratch virtual environment (python3-venv) and takes setuptools and wheel from
# /usr/share/python-wheels (python3-setuptools-whl, python3-wheel-whl); the core and the library are built
# with CMake into build/python-ext/cp3XY. Extra CMake arguments can be given in ORVANE_CMAKE_ARGS.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh" python-wheel

out="${1:-$root/build/wheel}"
py="${PYTHON:-python3}"
wheels=/usr/share/python-wheels
command -v "$py" >/dev/null || die "$py not found"
[ -d "$wheels" ] || die "$wheels is missing (Debian: apt-get install python3-setuptools-whl python3-wheel-whl)"

venv="$root/build/python-wheel-venv"
rm -rf "$venv"
"$py" -m venv "$venv"
mkdir -p "$out"
rm -f "$out"/orvane-*.whl
"$venv/bin/python" -m pip wheel --quiet --disable-pip-version-check --no-deps --no-index --find-links "$wheels" \
    -w "$out" "$root/python"
find "$out" -maxdepth 1 -name 'orvane-*.whl' -print -quit
