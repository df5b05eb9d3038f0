#!/usr/bin/env bash
# Builds zentrix with the sanitizers and runs every test: the one command that CI and developers use.
# Arguments go to ctest (for example `-L unit`, or `-R zx_core_tests`). The last lines say how many test cases ran
# and how long the whole command took.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
results=build/dev/test-results
rm -rf "$results"
mkdir -p "$results"
status=0
ctest --preset dev -j "$(nproc)" --output-junit "$PWD/$results/ctest.xml" "$@" || status=$?
bash scripts/test_summary.sh "$results" $((SECONDS - started))
exit "$status"
