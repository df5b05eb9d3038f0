#!/usr/bin/env bash
# Builds the Release benchmarks, runs each of them and ends with one table of every benchmark's ratios, their
# goals and whether they hold (gathered from the "Ratios (value, goal, holds):" table each benchmark prints).
set -euo pipefail
cd "$(dirname "$0")/.."
for a in "$@"; do
    case "$a" in
        --help | -h)
            cat <<'TEXT'
usage: scripts/bench.sh [BENCHMARK OPTIONS...]
Installs what is missing, builds the Release preset with the benchmarks (build/release; CMAKE_BUILD_PARALLEL_LEVEL=N
limits the build's jobs), runs every build/release/bench/*_bench with the options given (Google Benchmark's, e.g.
--benchmark_filter=REGEX or --benchmark_repetitions=N) and ends with one table: every ratio each benchmark prints,
its goal and whether it holds.
  --help, -h     this text (nothing is built)
TEXT
            exit 0
            ;;
    esac
done
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
for b in build/release/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $b"
    "$b" "$@" | tee "$logs/$(basename "$b").log"
done

echo
echo "== Summary: every ratio of every benchmark, its goal and whether it holds"
printf '%-18s %-72s %8s %8s %5s\n' benchmark ratio value goal holds
for log in "$logs"/*.log; do
    # The rows follow the heading up to the next empty line; the last three words are value, goal and holds.
    awk -v bench="$(basename "$log" .log)" '
        /^Ratios \(value, goal, holds\):/ { inTable = 1; next }
        inTable && NF == 0 { inTable = 0; next }
        inTable {
            what = $1
            for (i = 2; i <= NF - 3; ++i) what = what " " $i
            printf "%-18s %-72s %8s %8s %5s\n", bench, what, $(NF - 2), $(NF - 1), $NF
        }' "$log"
done | tee "$logs/summary"
awk '$NF == "yes" { ++yes } $NF == "no" { ++no } END { printf "%d of %d ratios with a goal hold.\n", yes, yes + no }' \
    "$logs/summary"
