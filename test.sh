#!/usr/bin/env bash
# Builds Orvane and runs every test:
#   a) g++, warnings as errors      b) clang++, warnings as errors
#   c) AddressSanitizer + UndefinedBehaviorSanitizer
#   d) ThreadSanitizer on the tests that read fields across threads
#   e) a tiny consumer built against the installed package, through find_package and through pkg-config,
#      and against the static library (ORVANE_SHARED=OFF) the same two ways
#   f) the API reference   g) clang-tidy   h) the ABI check   i) the Debian packages   j) a minute of fuzzing
#   k) a) again against the newest libxml2 Debian has (unstable), built once from its source package into
#      ${XDG_CACHE_HOME:-~/.cache}/orvane by scripts/libxml2-new.sh and reused on later runs; then the load
#      transcripts of the shared and generated inputs from both builds, which must not differ
#   l) the Python package: its wheel built, installed into scratch virtual environments, and its pytest suite
# "./test.sh quick" runs step a) only. Build trees go to build/<preset>.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=scripts/lib.sh
source scripts/lib.sh test.sh

mode=${1:-all}
case $mode in
    all | quick) ;;
    *) echo "usage: ./test.sh [quick]" >&2; exit 2 ;;
esac

export JOBS=${JOBS:-$(nproc)}  # JOBS=N ./test.sh leaves the other cores free (the scripts take it too)
ROOT=$PWD
current=""
timings=()

on_exit() {
    local rc=$1
    if [ "$rc" -ne 0 ] && [ -n "$current" ]; then
        printf '\n' >&2
        say_fd=2 say "FAILED in step $current (exit $rc)"
    fi
}
trap 'on_exit $?' EXIT

# Runs one named step and records how long it took.
step() {
    local name=$1
    shift
    current=$name
    banner "$name"
    local start=$SECONDS
    "$@"
    timings+=("$(printf '%-52s %4d s' "$name" $((SECONDS - start)))")
    current=""
}

# Configure, build and test one preset; extra words run the build and the tests under a wrapper.
preset() {
    local name=$1
    shift
    cmake --preset "$name"
    "$@" cmake --build --preset "$name" --parallel "$JOBS"
    "$@" ctest --preset "$name" --parallel "$JOBS"
}

# clang 14's ThreadSanitizer cannot cope with the high address randomisation of newer kernels
# ("unexpected memory mapping"); running without randomisation avoids that.
tsan_wrapper() {
    local bits
    bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)
    if [ "$bits" -gt 28 ] && command -v setarch >/dev/null 2>&1; then
        echo setarch "$(uname -m)" -R
    fi
}

consumer() {
    local prefix=$ROOT/build/install
    rm -rf "$prefix" build/consumer-cmake build/consumer-pkgconfig
    cmake --install build/gcc --prefix "$prefix"

    local lib
    lib=$(find "$prefix" -name 'liborvane.so.*' -type f -print -quit)
    [ -n "$lib" ] || { echo "no liborvane.so.* installed under $prefix" >&2; return 1; }
    readelf -d "$lib" | grep -q 'SONAME.*liborvane\.so\.[0-9]' ||
        { echo "$lib has no versioned SONAME" >&2; return 1; }
    local internals
    internals=$(nm -DC --defined-only "$lib" | grep -E 'orvane::detail|\(anonymous namespace\)' || true)
    [ -z "$internals" ] || { printf 'internals exported from %s:\n%s\n' "$lib" "$internals" >&2; return 1; }

    banner "consumer through find_package(Orvane CONFIG REQUIRED)"
    consumer_cmake build/consumer-cmake "$prefix"
    build/consumer-cmake/orvane_consumer
    build/consumer-cmake/orvane_c_consumer

    banner "consumer through pkg-config"
    local pcdir
    pcdir=$(dirname "$(find "$prefix" -name orvane.pc -print -quit)")
    local flags libdir
    flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs orvane)
    libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir orvane)
    # For a C++ host and, with the C compiler, for a C host.
    consumer_pkgconfig build/consumer-pkgconfig "$flags" -Wl,-rpath,"$libdir"
    build/consumer-pkgconfig/orvane_consumer
    build/consumer-pkgconfig/orvane_c_consumer
    echo "consumers: find_package and pkg-config builds ran (C++ and C)"

    static_consumer
}

# The static form (ORVANE_SHARED=OFF): the library alone, installed, and the consumer linked with it both
# ways; the programs must not need liborvane.so.
static_consumer() {
    local prefix=$ROOT/build/install-static
    rm -rf "$prefix" build/static build/consumer-static-cmake build/consumer-static-pkgconfig
    banner "static library: build, install, consumer through find_package and pkg-config"
    cmake --preset static -DCMAKE_CXX_COMPILER="${CXX:-g++}" >/dev/null
    cmake --build --preset static --parallel "$JOBS"
    cmake --install build/static --prefix "$prefix" >/dev/null
    [ -n "$(find "$prefix" -name liborvane.a -print -quit)" ] || { echo "no liborvane.a installed" >&2; return 1; }
    [ -z "$(find "$prefix" -name 'liborvane.so*' -print -quit)" ] || { echo "the static form installed a liborvane.so" >&2; return 1; }

    consumer_cmake build/consumer-static-cmake "$prefix" >/dev/null
    local pcdir flags
    pcdir=$(dirname "$(find "$prefix" -name orvane.pc -print -quit)")
    flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --static --cflags --libs orvane)
    consumer_pkgconfig build/consumer-static-pkgconfig "$flags" c++-only
    local program
    for program in build/consumer-static-cmake/orvane_consumer build/consumer-static-pkgconfig/orvane_consumer; do
        ! ldd "$program" | grep -q liborvane || { echo "$program loads liborvane.so" >&2; return 1; }
        "$program" >/dev/null
    done
    echo "static consumers: find_package and pkg-config ('$flags') builds ran without liborvane.so"
}

# The suite again, built against the newest libxml2 that Debian has (its unstable suite), which
# scripts/libxml2-new.sh builds once from Debian's source package into a cache outside the clone.
newer_libxml2() {
    local prefix dir=build/libxml2-new
    prefix=$(bash scripts/libxml2-new.sh | tail -n 1)
    # A cache made against another libxml2 (sid moved on) would keep finding the old one.
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^LIBXML2_LIBRARY:FILEPATH=$prefix/" "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    PKG_CONFIG_PATH=$prefix/lib/pkgconfig cmake --preset libxml2-new -DCMAKE_PREFIX_PATH="$prefix"
    grep -q "^LIBXML2_LIBRARY:FILEPATH=$prefix/" "$dir/CMakeCache.txt" ||
        { echo "$dir did not find the libxml2 in $prefix" >&2; return 1; }
    cmake --build --preset libxml2-new --parallel "$JOBS"
    # The build tree's RUNPATH must lead the tests to the newer libxml2, not to the system's.
    local program
    for program in "$dir/tests/orvane_tests" "$dir/liborvane.so"; do
        ldd "$program" | grep -q "libxml2\.so.* => $prefix/lib/" ||
            { ldd "$program" >&2; echo "$program does not load the libxml2 in $prefix" >&2; return 1; }
    done
    echo "libxml2 $(cat "$prefix/.complete") from $prefix"
    ctest --preset libxml2-new --parallel "$JOBS"
    load_transcripts "$dir" "$(cat "$prefix/.complete")"
}

# The same texts must load alike with the system's libxml2 (build/gcc, step a) and the newer one: one
# transcript per input (result, log, report, tree) from each build, and no difference between the two.
load_transcripts() {
    local dir=$1 version=$2 system=build/load-transcript-system.txt newer=build/load-transcript-newer.txt
    cmake --build build/gcc --target orvane_load_transcript >/dev/null
    build/gcc/tests/orvane_load_transcript >"$system"
    "$dir/tests/orvane_load_transcript" >"$newer"
    # The inputs that the README lists as still differing are compared apart: each must still differ.
    local known=tests/load_transcript_differences.txt name inputs listed=0
    while IFS=$'\t' read -r name _; do
        case $name in "" | "#"*) continue ;; esac
        listed=$((listed + 1))
        if cmp -s <(transcript_of "$name" <"$system") <(transcript_of "$name" <"$newer"); then
            echo "'$name' loads alike now: take it out of $known" >&2
            return 1
        fi
    done <"$known"
    without_known "$known" <"$system" >"$system.compared"
    without_known "$known" <"$newer" >"$newer.compared"
    inputs=$(grep -c '^== ' "$system.compared" || true)
    [ "$inputs" -gt 0 ] || { echo "no load transcripts to compare in $system" >&2; return 1; }
    if ! diff -u "$system.compared" "$newer.compared" >build/load-transcript.diff; then
        head -n 80 build/load-transcript.diff >&2
        echo "loads differ between libxml2 $(pkg-config --modversion libxml-2.0) and $version (build/load-transcript.diff)" >&2
        return 1
    fi
    echo "load transcripts: $inputs inputs alike with libxml2 $(pkg-config --modversion libxml-2.0) and $version;" \
        "$listed listed in $known differ as the README says"
}

# The transcript of one input (the lines from its "== name" to the next input's).
transcript_of() { awk -v name="== $1" '/^== / { on = ($0 == name) } on'; }

# The transcripts without the inputs named in the list file $1.
without_known() {
    awk -F '\t' -v list="$1" 'BEGIN { while ((getline line < list) > 0) { split(line, f, "\t"); if (f[1] != "" && f[1] !~ /^#/) skip["== " f[1]] = 1 } }
        /^== / { on = !($0 in skip) } on'
}

# The Python package as a host installs it: scripts/python-wheel.sh builds the wheel (the package, its
# compiled core, liborvane) offline with Debian's setuptools and wheel; the suite runs from a scratch
# virtual environment that has the wheel installed and sees Debian's pytest, outside the source tree, with no
# setting that leads to another library. Its install tests put the same wheel into fresh virtual
# environments without system packages: of Debian's python3 and of each self-built CPython found (or named
# in ORVANE_TEST_PYTHONS).
python_package() {
    local py=python3
    [ -x /usr/bin/python3 ] && py=/usr/bin/python3
    local venv=$ROOT/build/python-venv wheel
    wheel=$(PYTHON=$py ORVANE_CMAKE_ARGS="-DORVANE_PYTHON_WERROR=ON" bash scripts/python-wheel.sh "$ROOT/build/wheel" | tail -n 1)
    rm -rf "$venv"
    "$py" -m venv --system-site-packages "$venv"
    "$venv/bin/python" -m pip install --quiet --disable-pip-version-check --no-index "$wheel"
    local others=${ORVANE_TEST_PYTHONS-$(self_built_pythons "$py")}
    echo "wheel: $wheel; also installed into: ${others:-(no self-built CPython found)}"
    (cd "$venv" && env -u LD_LIBRARY_PATH -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 \
        ORVANE_WHEEL="$wheel" ORVANE_TEST_PYTHONS="$others" \
        "$venv/bin/python" -m pytest -q -p no:cacheprovider "$ROOT/python/tests")
}

# The oldest and the newest CPython from 3.9 on that is not Debian's (on the path, or pyenv's), for the
# install tests.
self_built_pythons() {
    local debian found=() candidate v
    debian=$(readlink -f "$1")
    local pyenv_root=""
    command -v pyenv >/dev/null 2>&1 && pyenv_root=$(pyenv root 2>/dev/null || true)
    for v in 9 10 11 12 13 14; do
        candidate=""
        if [ -n "$pyenv_root" ]; then
            candidate=$(find "$pyenv_root/versions" -maxdepth 3 -path "*/versions/3.$v.*/bin/python3.$v" 2>/dev/null |
                sort -V | tail -n 1)
        fi
        [ -n "$candidate" ] || candidate=$(command -v "python3.$v" 2>/dev/null) || continue
        candidate=$("$candidate" -c 'import sys; print(sys.executable)' 2>/dev/null) || continue
        [ -n "$candidate" ] && [ "$(readlink -f "$candidate")" != "$debian" ] || continue
        found+=("$candidate")
    done
    [ ${#found[@]} -gt 0 ] || return 0
    if [ ${#found[@]} -eq 1 ]; then echo "${found[0]}"; else echo "${found[0]} ${found[-1]}"; fi
}

total_start=$SECONDS
step "deps" bash scripts/deps.sh test
step "a) g++ -Werror" preset gcc
if [ "$mode" = all ]; then
    step "b) clang++ -Werror" preset clang
    step "c) g++ address,undefined sanitizers" preset asan
    # shellcheck disable=SC2046 # the wrapper is empty or a command of several words
    step "d) clang++ thread sanitizer (tests named *Thread*)" preset tsan $(tsan_wrapper)
    step "e) install + consumers (find_package, pkg-config)" consumer
    step "f) API reference (doxygen; a warning fails)" cmake --build build/gcc --target docs
    step "g) clang-tidy-14 (no finding)" bash scripts/tidy.sh
    step "h) ABI against abi/orvane.abi" bash scripts/abi-check.sh build/gcc
    step "i) Debian packages + consumer against them" bash scripts/deb-check.sh
    step "j) fuzz targets, 60 s each from the corpus" bash scripts/fuzz.sh 60
    step "k) g++ -Werror against the newest libxml2 (Debian unstable)" newer_libxml2
    step "l) Python package (wheel, fresh venvs, pytest)" python_package
fi

banner "timings"
printf '%s\n' "${timings[@]}"
printf '%-52s %4d s\n' "total" $((SECONDS - total_start))
say "all steps passed"
