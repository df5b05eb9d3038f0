#!/usr/bin/env bash
# Builds the Release benchmarks and runs each of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
for b in build/release/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $b"
    "$b" "$@"
done
