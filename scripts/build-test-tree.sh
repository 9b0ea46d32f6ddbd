#!/usr/bin/env bash
# Configures and builds a tree with the unit tests and the X tools the end-to-end tests use.
# Usage: build-test-tree.sh [build-dir] [sanitizers, as -fsanitize takes them]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/unit}
cmake -S . -B "$dir" -DNATIVE_IO_MANAGER_TESTS=ON -DCMAKE_BUILD_TYPE=Debug \
    -DNATIVE_IO_MANAGER_SANITIZE="${2:-}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
