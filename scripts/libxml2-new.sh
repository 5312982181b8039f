#!/usr/bin/env bash
# Builds the newest libxml2 that Debian carries (its unstable suite, "sid") from Debian's source package
# into a private prefix, so that Orvane can be built and tested against it beside the system's libxml2.
#
#   scripts/libxml2-new.sh            fetch and build once, then print the prefix (the last line of output)
#   scripts/libxml2-new.sh --refresh  look for a newer source package even when a build is cached
#
# Everything stays in the cache directory ORVANE_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/orvane):
# a private apt configuration whose only entry is a deb-src line for sid, the source package, the build
# tree and the prefix. The machine's own apt sources, package lists and installed packages are not
# touched, and no root is needed. A warm run finds the prefix and builds nothing.
#
# The build leaves out what needs other libraries or tools (Python, iconv, ICU, zlib, lzma) and what Orvane
# never uses (programs, tests, HTTP); the parser itself is as hosts get it.
# LIBXML2_MIRROR=URI chooses the Debian mirror (default: the one this machine's apt sources name).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

CACHE=${ORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane}
BASE=$CACHE/libxml2-sid
APT=$BASE/apt
JOBS=${LIBXML2_JOBS:-$(nproc)}

# shellcheck source=scripts/lib.sh
source scripts/lib.sh libxml2-new
say_fd=2  # standard output carries the prefix only

refresh=0
case ${1:-} in
    "") ;;
    --refresh) refresh=1 ;;
    -h | --help) usage_lines 2 15; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
esac

# The cached build: BASE/current names the prefix of the last complete build.
cached_prefix() {
    local prefix
    [ -f "$BASE/current" ] || return 1
    prefix=$(cat "$BASE/current")
    [ -f "$prefix/.complete" ] && [ -f "$prefix/lib/pkgconfig/libxml-2.0.pc" ] || return 1
    echo "$prefix"
}

if [ "$refresh" -eq 0 ] && prefix=$(cached_prefix); then
    say "cached: libxml2 $(cat "$prefix/.complete") in $prefix"
    echo "$prefix"
    exit 0
fi

require_tools "Debian: apt, dpkg-dev, cmake, ninja-build, gcc" apt-get dpkg-source cmake ninja cc

# The Debian mirror this machine already uses for its own release (deb822 or one-line sources).
mirror() {
    if [ -n "${LIBXML2_MIRROR:-}" ]; then
        echo "$LIBXML2_MIRROR"
        return
    fi
    local files=() found
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && files+=("$f")
    done
    [ ${#files[@]} -gt 0 ] || return 1
    found=$(
        awk '
            /^[[:space:]]*#/ { next }
            /^URIs:/ { for (i = 2; i <= NF; i++) print $i; next }
            /^deb(-src)?[[:space:]]/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }
        ' "${files[@]}" | grep -E '/debian/?$' | grep -v -- '-security' | head -n 1
    )
    [ -n "$found" ] || return 1
    echo "${found%/}"
}
uri=$(mirror) || die "no Debian mirror found in /etc/apt/sources*; set LIBXML2_MIRROR=URI"

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || die "$keyring not found (Debian: debian-archive-keyring)"

mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/etc/sources.list.d" "$APT/etc/preferences.d" \
    "$BASE/src"
printf 'deb-src [signed-by=%s] %s sid main\n' "$keyring" "$uri" >"$APT/etc/sources.list"
: >"$APT/etc/apt.conf"
private=(
    -c "$APT/etc/apt.conf"
    -o Dir::Etc::sourcelist="$APT/etc/sources.list"
    -o Dir::Etc::sourceparts="$APT/etc/sources.list.d"
    -o Dir::Etc::preferencesparts="$APT/etc/preferences.d"
    -o Dir::State::Lists="$APT/lists"
    -o Dir::Cache="$APT/cache"
    -o APT::Sandbox::User="$(id -un)"
    -o Debug::NoLocking=1
)

say "package lists for sid's sources (private to $APT)"
apt-get "${private[@]}" -qq update >&2 || die "apt-get update of the sid sources failed"

version=$(apt-get "${private[@]}" source --print-uris libxml2/sid 2>/dev/null |
    sed -n "s/^'[^']*' libxml2_\([^ ]*\)\.dsc .*/\1/p" | head -n 1)
[ -n "$version" ] || die "no libxml2 source package found in sid"
say "source package libxml2 $version"

work=$BASE/src/libxml2-$version
prefix=$BASE/libxml2-$version/prefix
if [ "$refresh" -eq 1 ] && [ -f "$prefix/.complete" ]; then
    echo "$prefix" >"$BASE/current"
    say "libxml2 $version is built already in $prefix"
    echo "$prefix"
    exit 0
fi

if [ ! -d "$work/debian" ]; then
    rm -rf "$work"
    mkdir -p "$work.download"
    (cd "$work.download" && apt-get "${private[@]}" -qq source --download-only "libxml2=$version" >&2) ||
        die "apt-get source libxml2=$version failed"
    # apt-get checked the files against the signed index; dpkg-source checks them against the .dsc and
    # applies Debian's patches.
    dpkg-source -x "$work.download/libxml2_$version.dsc" "$work" >&2
    rm -rf "$work.download"
fi
upstream=${version#*:}
upstream=${upstream%-*}
upstream=${upstream%%+*}

say "building libxml2 $upstream into $prefix"
rm -rf "$BASE/libxml2-$version"
build=$BASE/libxml2-$version/build
cmake --no-warn-unused-cli -S "$work" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=ON \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_DOCS=OFF -DLIBXML2_WITH_THREADS=ON >"$BASE/build.log" 2>&1 ||
    { tail -30 "$BASE/build.log" >&2; die "configuring libxml2 failed (log: $BASE/build.log)"; }
cmake --build "$build" --parallel "$JOBS" >>"$BASE/build.log" 2>&1 ||
    { tail -30 "$BASE/build.log" >&2; die "building libxml2 failed (log: $BASE/build.log)"; }
cmake --install "$build" >>"$BASE/build.log" 2>&1 ||
    { tail -30 "$BASE/build.log" >&2; die "installing libxml2 failed (log: $BASE/build.log)"; }
[ -f "$prefix/lib/pkgconfig/libxml-2.0.pc" ] || die "the build installed no libxml-2.0.pc under $prefix"
built=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion libxml-2.0)
echo "$built" >"$prefix/.complete"
echo "$prefix" >"$BASE/current"
say "libxml2 $built in $prefix"
echo "$prefix"
