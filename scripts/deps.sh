#!/usr/bin/env bash
# Makes sure the Debian 12 packages of one group are installed. As root it installs what is missing;
# otherwise it prints the install line and stops.
#
#   scripts/deps.sh build   what building the library, orvane-tool and the example needs (./build.sh)
#   scripts/deps.sh bench   build + the benchmarks and the yardstick libraries they compare with
#   scripts/deps.sh python  build + what scripts/python-wheel.sh needs to build the Python wheel
#   scripts/deps.sh test    everything ./test.sh runs: build, bench, GoogleTest, clang and its sanitizer
#                           runtimes, clang-tidy, Doxygen, the ABI check, the Debian packages, and what
#                           scripts/libxml2-new.sh needs to build the newest libxml2 from its source package,
#                           and the python group with pytest for the Python package
#   scripts/deps.sh --check GROUP   only says whether the group is complete (exit 0) or not (exit 1)
set -euo pipefail

# Compilers and build tools, and the one library Orvane links.
BUILD="g++ cmake ninja-build pkg-config libxml2-dev"
# Google Benchmark, and the two XML libraries that the comparison program measures beside Orvane.
BENCH="libbenchmark-dev libpugixml-dev libtinyxml2-dev"
# libclang-rt-14-dev holds clang's sanitizer runtimes (only a recommendation of clang, so it must be named);
# dpkg-dev and file make and check the Debian packages, and dpkg-dev and xz-utils unpack a source package;
# pytest tests the Python package.
TEST="clang libclang-rt-14-dev clang-tidy-14 libgtest-dev libgmock-dev doxygen abigail-tools dpkg-dev file xz-utils python3-pytest"
# The Python wheel (scripts/python-wheel.sh): Python's headers for the compiled core, venv for a scratch pip,
# and Debian's setuptools and wheel as wheels (/usr/share/python-wheels), so it builds without network.
PYTHON="python3 python3-dev python3-venv python3-setuptools-whl python3-wheel-whl"

# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" deps
usage() { usage_lines 2 12; }

check_only=0
if [ "${1:-}" = "--check" ]; then
    check_only=1
    shift
fi
group=${1:-test}
case $group in
    build) PACKAGES=$BUILD ;;
    bench) PACKAGES="$BUILD $BENCH" ;;
    python) PACKAGES="$BUILD $PYTHON" ;;
    test) PACKAGES="$BUILD $BENCH $TEST $PYTHON" ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
    [ "$check_only" -eq 0 ] || exit 1
    say "no dpkg-query here (not Debian?): cannot check; make sure these (or your system's equivalents) are installed:"
    say "  $PACKAGES"
    exit 0
fi

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]
}

missing=()
for pkg in $PACKAGES; do
    installed "$pkg" || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
    [ "$check_only" -eq 1 ] || say "$group: all $(wc -w <<<"$PACKAGES") packages present"
    exit 0
fi
[ "$check_only" -eq 0 ] || exit 1

# apt-get knows no package at all until its lists have been fetched once.
lists_empty() {
    ! find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -print -quit 2>/dev/null | grep -q .
}

say "$group: missing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    say "install them as root, then run this again:"
    if lists_empty; then
        say "(the package lists are empty: fetch them first)"
        printf '  su -c "apt-get update && apt-get install -y --no-install-recommends %s"\n' "${missing[*]}"
        printf '  sudo apt-get update && sudo apt-get install -y --no-install-recommends %s\n' "${missing[*]}"
    else
        printf '  su -c "apt-get install -y --no-install-recommends %s"\n' "${missing[*]}"
        printf '  sudo apt-get install -y --no-install-recommends %s\n' "${missing[*]}"
        say "(if apt-get cannot find a package, run apt-get update first)"
    fi
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# The lists are fetched only when there are none, or when they are too old to install from.
if lists_empty; then
    apt-get update
fi
if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
    say "installing from the present package lists failed: fetching them anew"
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

still=()
for pkg in "${missing[@]}"; do
    installed "$pkg" || still+=("$pkg")
done
if [ ${#still[@]} -ne 0 ]; then
    say "apt-get finished but these are still not installed: ${still[*]}"
    exit 1
fi
say "installed: ${missing[*]}"
