#!/usr/bin/env bash
# The soak run, outside CI (docs/soak.md): builds the optimised client without sanitizers (the run preset) with its
# soak driver, then plays it for half an hour on SDL's offscreen video driver against the demo service with 400
# walkers, walking a loop in the world and sampling each minute what the process holds. Exits with 0 when nothing
# grew past its first five minutes' level by more than 5% and no error was logged.
#   scripts/soak.sh [--minutes N] [--crowd N]
# CMAKE_BUILD_PARALLEL_LEVEL=N limits the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
[ -f build/run/CMakeCache.txt ] || cmake --preset run >/dev/null
cmake --build --preset run --target zx_soak
exec build/run/tools/soak/zx_soak "$@"
