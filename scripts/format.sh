#!/usr/bin/env bash
# Applies .clang-format to the C++ files changed against HEAD (or to the files given).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || {
    echo "format.sh: clang-format is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
}
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <( { git diff --name-only HEAD; git ls-files --others --exclude-standard; } \
        | grep -E '\.(cpp|h|c)$' | sort -u)
fi
for f in "${files[@]}"; do
    [ -f "$f" ] && clang-format -i "$f"
done
