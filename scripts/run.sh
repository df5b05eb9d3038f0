#!/usr/bin/env bash
# Builds the optimised program without sanitizers (only what changed) and runs it from its build folder on the
# sample data.yfs the build writes there. Arguments go to the program; its exit code is the script's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
[ -f build/run/CMakeCache.txt ] || cmake --preset run >/dev/null
cmake --build --preset run --target zentrix
cd build/run/app
exec ./zentrix "$@"
