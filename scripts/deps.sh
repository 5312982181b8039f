#!/usr/bin/env bash
# Makes sure the Debian 12 packages that building and testing Orvane need are installed.
# As root it installs what is missing; otherwise it prints the install line and stops.
set -euo pipefail

# Compilers, build tools, libxml2, GoogleTest/GoogleMock, Google Benchmark, and the two XML libraries
# that the benchmarks use as yardsticks. libclang-rt-14-dev holds clang's sanitizer runtimes (only a
# recommendation of clang, so it must be named).
PACKAGES="g++ clang libclang-rt-14-dev clang-tidy-14 cmake ninja-build pkg-config libxml2-dev libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libtinyxml2-dev doxygen abigail-tools dpkg-dev file"

say() { printf 'deps: %s\n' "$*"; }

if ! command -v dpkg-query >/dev/null 2>&1; then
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
    say "all $(wc -w <<<"$PACKAGES") packages present"
    exit 0
fi

say "missing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    say "run this as root, or install them with:"
    printf '  sudo apt-get install -y --no-install-recommends %s\n' "${missing[*]}"
    say "then run the command again."
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"

still=()
for pkg in "${missing[@]}"; do
    installed "$pkg" || still+=("$pkg")
done
if [ ${#still[@]} -ne 0 ]; then
    say "apt-get finished but these are still not installed: ${still[*]}"
    exit 1
fi
say "installed: ${missing[*]}"
