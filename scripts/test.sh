#!/usr/bin/env bash
# Builds zentrix with the sanitizers and runs every test: the one command that CI and developers use.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev -j "$(nproc)" "$@"
