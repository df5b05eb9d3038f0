#!/usr/bin/env bash
# Prints the closing lines of a test run: how many test cases passed, failed and were skipped, and how long it took.
# Usage: test_summary.sh <results folder> <seconds>
# The folder holds ctest's JUnit report (ctest.xml) and the gtest XML report of each executable that ran whole
# (<test name>.xml). A CTest test with a gtest report counts its cases; any other (a program run, a script) counts
# as one case; an executable that ended without its report counts as one failed case.
set -euo pipefail
results=$1
seconds=$2
if [ ! -f "$results/ctest.xml" ]; then
    echo "test summary: no test ran"
    exit 0
fi

# One line per CTest test: its name and status (run, fail, disabled, notrun).
tests=$(grep -o '<testcase name="[^"]*"[^>]*status="[^"]*"' "$results/ctest.xml" |
    sed -E 's/<testcase name="([^"]*)".*status="([^"]*)"/\1 \2/')

# A gtest report's root element's attribute.
attribute() { grep -m1 -o "<testsuites [^>]*" "$1" | grep -o " $2=\"[0-9]*\"" | grep -o '[0-9]*' || echo 0; }

passed=0 failed=0 skipped=0 executables=0
while read -r name status; do
    [ -n "$name" ] || continue
    report="$results/$name.xml"
    if [ -f "$report" ]; then
        executables=$((executables + 1))
        total=$(attribute "$report" tests)
        bad=$(( $(attribute "$report" failures) + $(attribute "$report" errors) ))
        skip=$(grep -c '<skipped' "$report" || true)
        disabled=$(attribute "$report" disabled)
        passed=$((passed + total - bad - skip - disabled))
        failed=$((failed + bad))
        skipped=$((skipped + skip + disabled))
        # A failure gtest did not report (a leak found at exit, a crash after the report) fails the executable.
        if [ "$status" = fail ] && [ "$bad" -eq 0 ]; then failed=$((failed + 1)); fi
    else
        case "$status" in
            run) passed=$((passed + 1)) ;;
            fail) failed=$((failed + 1)) ;;
            *) skipped=$((skipped + 1)) ;;
        esac
    fi
done <<< "$tests"

printf 'test summary: %d CTest tests (%d whole test executables), %d min %02d s for the whole command\n' \
    "$(printf '%s\n' "$tests" | grep -c .)" "$executables" $((seconds / 60)) $((seconds % 60))
echo "cases: $passed passed, $failed failed, $skipped skipped"
