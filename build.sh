#!/usr/bin/env bash
# Builds the optimised library (release preset) into build/release and runs the example program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

bash scripts/deps.sh
cmake --preset release
cmake --build --preset release --parallel "$(nproc)"

example=build/release/examples/orvane_example
if [ -x "$example" ]; then
    echo "==== $example"
    "$example"
else
    echo "build.sh: library built in build/release (no example program to run yet)"
fi
