#!/usr/bin/env bash
# Builds the C++ unit tests and the X test tools in build/unit, then runs the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-test-tree.sh
ctest --test-dir build/unit --output-on-failure --timeout 120
