# shellcheck shell=bash
# Shared by the project's scripts. Source it with the script's name, which leads every message:
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" tidy
# say_fd=2 after sourcing sends say's lines to standard error (for a script whose output is a result).

orvane_script=${1:?lib.sh: source it with the script name}
say_fd=1

# One line behind the script's name.
say() { printf '%s: %s\n' "$orvane_script" "$*" >&"$say_fd"; }
# say on standard error, then stop with status 1.
die() { say_fd=2 say "$*"; exit 1; }
# The heading of a step of the output.
banner() { printf '\n==== %s\n' "$*"; }
# Prints lines FIRST to LAST of the calling script's header comment, without the comment marks.
usage_lines() { sed -n "$1,$2p" "${BASH_SOURCE[1]}" | sed 's/^# \{0,1\}//'; }
# Stops unless every tool named after the hint is on PATH; the hint names the packages that hold them.
require_tools() {
    local hint=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || die "$tool not found ($hint)"
    done
}

# The consumer in miniature (tests/consumer) against an installed Orvane, the two ways a host builds.
# consumer_cmake DIR PREFIX [CMAKE ARG...]: configures it in DIR with find_package from PREFIX (none: the
# system's), and builds it with $CXX (default g++).
consumer_cmake() {
    local dir=$1 prefix=$2
    shift 2
    local args=(-DCMAKE_CXX_COMPILER="${CXX:-g++}")
    [ -z "$prefix" ] || args+=(-DCMAKE_PREFIX_PATH="$prefix")
    cmake -S tests/consumer -B "$dir" -G Ninja "${args[@]}" "$@"
    cmake --build "$dir"
}
# consumer_pkgconfig DIR "FLAGS" [c++-only] [LINK ARG...]: builds DIR/orvane_consumer ($CXX, C++17) and,
# unless c++-only, DIR/orvane_c_consumer ($CC, C99), warnings as errors, from the flags pkg-config gave.
consumer_pkgconfig() {
    local dir=$1 flags=$2
    shift 2
    local c=1
    if [ "${1:-}" = c++-only ]; then
        c=0
        shift
    fi
    mkdir -p "$dir"
    # shellcheck disable=SC2086 # the flags are words on purpose
    "${CXX:-g++}" -std=c++17 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.cpp $flags "$@" \
        -o "$dir/orvane_consumer"
    [ "$c" -eq 1 ] || return 0
    # shellcheck disable=SC2086 # the flags are words on purpose
    "${CC:-gcc}" -std=c99 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.c $flags "$@" \
        -o "$dir/orvane_c_consumer"
}
