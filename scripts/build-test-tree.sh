#!/usr/bin/env bash
# Configures and builds build/unit: the unit tests and the X tools the end-to-end tests use.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/unit -DNATIVE_IO_MANAGER_TESTS=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/unit --parallel "$(nproc)"
