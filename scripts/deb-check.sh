#!/usr/bin/env bash
# Builds the Debian packages with CPack and checks that a host can build against them.
#
#   scripts/deb-check.sh            build liborvaneN, liborvane-dev and orvane-tool, check their contents
#                                   and dependencies, unpack liborvaneN + liborvane-dev into a scratch root
#                                   (dpkg-deb -x, no root needed) and build and run tests/consumer against
#                                   it, through find_package and through pkg-config
#   scripts/deb-check.sh --system   the same, then install the packages with apt-get (as root), build the
#                                   consumer against /usr, and remove the packages again
#
# DEB_BUILD_DIR=DIR chooses the build tree (default build/deb); the packages land in DIR/packages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
BUILD=${DEB_BUILD_DIR:-$ROOT/build/deb}
CXX=${CXX:-g++}

# shellcheck source=scripts/lib.sh
source scripts/lib.sh deb-check

system=0
case ${1:-} in
    "") ;;
    --system) system=1 ;;
    -h | --help) usage_lines 2 12; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
esac

require_tools "Debian: cmake, dpkg-dev, binutils, pkg-config" cmake cpack dpkg-deb dpkg-shlibdeps readelf pkg-config

banner "build and package in $BUILD"
rm -rf "$BUILD/packages" "$BUILD/root" "$BUILD/consumer-cmake" "$BUILD/consumer-pkgconfig" "$BUILD/consumer-system"
cmake -S "$ROOT" --preset deb -B "$BUILD" -DCMAKE_CXX_COMPILER="$CXX"
cmake --build "$BUILD" --parallel "${JOBS:-$(nproc)}"
cmake --build "$BUILD" --target package

lib=$(find "$BUILD" -maxdepth 1 -name 'liborvane.so.*.*' -type f -print -quit)
[ -n "$lib" ] || die "no liborvane.so.* built in $BUILD"
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
major=${soname#liborvane.so.}
[[ $major =~ ^[0-9]+$ ]] || die "$lib has no versioned SONAME (found '$soname')"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
[ -n "$version" ] || die "no package version in $BUILD/CPackConfig.cmake"

banner "package contents and dependencies"
# The one .deb of package $1 in the package directory.
deb_of() {
    local found
    found=$(find "$BUILD/packages" -maxdepth 1 -name "$1_*.deb" -print)
    if [ -z "$found" ] || [ "$(wc -l <<<"$found")" -ne 1 ]; then
        die "expected one $1_*.deb in $BUILD/packages, found: ${found:-none}"
    fi
    echo "$found"
}
# Fails unless the listing of .deb $1 has a path matching $2.
has_path() { dpkg-deb -c "$1" | awk '{print $6}' | grep -Eq "$2" || die "$(basename "$1") has no file matching $2"; }
lacks_path() { ! dpkg-deb -c "$1" | awk '{print $6}' | grep -Eq "$2" || die "$(basename "$1") must not hold $2"; }
# Fails unless the Depends of .deb $1 names liborvaneN of exactly this version.
depends_on_runtime() {
    local depends
    depends=$(dpkg-deb -f "$1" Depends)
    grep -Fq "liborvane$major (= $version-" <<<"$depends" ||
        die "$(basename "$1") must depend on liborvane$major (= $version-...); its Depends: $depends"
}

runtime=$(deb_of "liborvane$major")
dev=$(deb_of liborvane-dev)
tool=$(deb_of orvane-tool)
for deb in "$runtime" "$dev" "$tool"; do
    printf '%s\n' "--- $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Architecture Depends
done

has_path "$runtime" "^\./usr/lib/.*/?$soname\$"
has_path "$runtime" "^\./usr/lib/.*/?liborvane\.so\.$version\$"
lacks_path "$runtime" '^\./usr/include/'
lacks_path "$runtime" 'liborvane\.so$'
dpkg-deb -f "$runtime" Depends | grep -q 'libxml2' || die "$(basename "$runtime") must depend on libxml2"

has_path "$dev" '^\./usr/include/orvane/orvane\.h$'
has_path "$dev" '^\./usr/include/orvane/version\.h$'
has_path "$dev" '^\./usr/include/orvane/orvane_c\.h$'
has_path "$dev" '^\./usr/lib/.*/?liborvane\.so$'
has_path "$dev" '^\./usr/lib/.*/?cmake/Orvane/OrvaneConfig\.cmake$'
has_path "$dev" '^\./usr/lib/.*/?pkgconfig/orvane\.pc$'
lacks_path "$dev" "liborvane\\.so\\.$version\$"
depends_on_runtime "$dev"

has_path "$tool" '^\./usr/bin/orvane-tool$'
has_path "$tool" '^\./usr/share/man/man1/orvane-tool\.1$'
depends_on_runtime "$tool"
say "liborvane$major, liborvane-dev and orvane-tool $version hold what they should"

banner "consumer against liborvane$major + liborvane-dev unpacked in a scratch root"
root=$BUILD/root
mkdir -p "$root"
for deb in "$runtime" "$dev" "$tool"; do dpkg-deb -x "$deb" "$root"; done
libdir=$(dirname "$(find "$root/usr/lib" -name "$soname" -print -quit)")
pcdir=$(dirname "$(find "$root/usr/lib" -name orvane.pc -print -quit)")
[ -e "$libdir/liborvane.so" ] || die "the liborvane.so link in liborvane-dev points nowhere"

consumer_cmake "$BUILD/consumer-cmake" "$root/usr"
found=$(sed -n 's/^Orvane_DIR:PATH=//p' "$BUILD/consumer-cmake/CMakeCache.txt")
[[ $found == "$root"/* ]] || die "find_package found Orvane in $found, not in the scratch root"
LD_LIBRARY_PATH=$libdir "$BUILD/consumer-cmake/orvane_consumer" >/dev/null
LD_LIBRARY_PATH=$libdir "$BUILD/consumer-cmake/orvane_c_consumer" >/dev/null
say "find_package: consumer built against $found and ran"

# PKG_CONFIG_LIBDIR, not _PATH: only the scratch root's orvane.pc may be found.
flags=$(PKG_CONFIG_LIBDIR=$pcdir pkg-config --cflags --libs orvane)
consumer_pkgconfig "$BUILD/consumer-pkgconfig" "$flags"
LD_LIBRARY_PATH=$libdir "$BUILD/consumer-pkgconfig/orvane_consumer" >/dev/null
LD_LIBRARY_PATH=$libdir "$BUILD/consumer-pkgconfig/orvane_c_consumer" >/dev/null
say "pkg-config: consumer built with '$flags' and ran"

# The sample return holds what a save drops, so check reports findings: exit status 1.
status=0
LD_LIBRARY_PATH=$libdir "$root/usr/bin/orvane-tool" --quiet check examples/tax-return.xml || status=$?
[ "$status" -eq 1 ] || die "orvane-tool check of the sample return ended with $status, not 1"
say "orvane-tool from the package checks the sample return"

if [ "$system" -eq 1 ]; then
    banner "install on this machine, consumer against /usr, remove"
    [ "$(id -u)" -eq 0 ] || die "--system installs packages: run it as root"
    for pkg in "liborvane$major" liborvane-dev orvane-tool; do
        if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            die "$pkg is installed already; --system would remove it afterwards, so it stops here"
        fi
    done
    remove() { DEBIAN_FRONTEND=noninteractive apt-get purge -y "liborvane$major" liborvane-dev orvane-tool >/dev/null; }
    trap remove EXIT
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$runtime" "$dev" "$tool"
    consumer_cmake "$BUILD/consumer-system" ""
    found=$(sed -n 's/^Orvane_DIR:PATH=//p' "$BUILD/consumer-system/CMakeCache.txt")
    [[ $found == /usr/* ]] || die "find_package found Orvane in $found, not under /usr"
    "$BUILD/consumer-system/orvane_consumer" >/dev/null
    consumer_pkgconfig "$BUILD/consumer-system/pkg-config" "$(pkg-config --cflags --libs orvane)" c++-only
    "$BUILD/consumer-system/pkg-config/orvane_consumer" >/dev/null
    status=0
    orvane-tool --quiet check examples/tax-return.xml || status=$?
    [ "$status" -eq 1 ] || die "installed orvane-tool: check of the sample return ended with $status, not 1"
    say "installed packages: consumer built against /usr (find_package, pkg-config) and ran; orvane-tool ran"
fi

say "all checks passed for liborvane$major, liborvane-dev and orvane-tool $version"
