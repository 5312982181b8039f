#!/usr/bin/env bash
# Builds the optimised library, orvane-tool and the example (release preset) into build/release and runs
# the example program. It installs only what those need (scripts/deps.sh build); the benchmarks are built
# too when their packages are there (scripts/deps.sh bench, or after ./test.sh). JOBS=N builds with N
# jobs (default: every core).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=scripts/lib.sh
source scripts/lib.sh build.sh

bash scripts/deps.sh build
bench=OFF
if bash scripts/deps.sh --check bench; then
    bench=ON
else
    say "benchmarks not built (scripts/deps.sh bench installs what they need)"
fi
cmake --preset release -DORVANE_BUILD_BENCH=$bench
cmake --build --preset release --parallel "${JOBS:-$(nproc)}"

example=build/release/examples/orvane_example
if [ -x "$example" ]; then
    echo "==== $example"
    "$example"
else
    say "library built in build/release (no example program to run yet)"
fi
