#!/usr/bin/env bash
# Builds and runs the C++ unit tests: plainly, under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer; each run isolated (some start processes).
set -euo pipefail
cd "$(dirname "$0")/.."
run() {
    echo "== unit tests ${2:+under $2}"
    bash scripts/build-test-tree.sh "$1" "${2:-}"
    bash scripts/isolated.sh ctest --test-dir "$1" --output-on-failure --timeout 120 --parallel "$(nproc)"
}
run build/unit
run build/asan address,undefined
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/test/unit/tsan-suppressions.txt" \
    run build/tsan thread
