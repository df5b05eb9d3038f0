#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them (or lists them).
#   scripts/fuzz.sh                 list the targets
#   scripts/fuzz.sh NAME [SECONDS]  run NAME for SECONDS (default 60) with a corpus in build/fuzz/corpus/NAME
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DZX_BUILD_FUZZ=ON -DZX_BUILD_TESTS=OFF >/dev/null
if [ $# -eq 0 ]; then
    cmake --build build/fuzz
    find build/fuzz -type f -executable -name '*_fuzz' | sort
    exit 0
fi
name=$1
seconds=${2:-60}
# Only the named target: work in progress elsewhere does not block it.
cmake --build build/fuzz --target "$name"
exe=$(find build/fuzz -type f -executable -name "$name" | head -n 1)
[ -n "$exe" ] || { echo "fuzz: no target named $name" >&2; exit 2; }
mkdir -p "build/fuzz/corpus/$name"
"$exe" -max_total_time="$seconds" "build/fuzz/corpus/$name"
