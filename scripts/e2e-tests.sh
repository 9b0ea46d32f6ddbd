#!/usr/bin/env bash
# Builds the module, the X tools and the module under AddressSanitizer (build/asan), then runs
# the end-to-end tests against the built module, then the package as users get it. Each phase
# is isolated from the desktop of whoever runs it (scripts/isolated.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
node_modules/.bin/cmake-js build >/dev/null
bash scripts/build-test-tree.sh
bash scripts/build-test-tree.sh build/asan address,undefined
isolated=(bash scripts/isolated.sh)
"${isolated[@]}" node --test --test-concurrency=4 test/setup/*.test.js test/e2e/*.test.js
# The GNOME tests start a real GNOME Shell, which every IOManager of its PID namespace would
# see (detection looks for a process named gnome-shell): they run on their own, after the others.
"${isolated[@]}" node --test --test-concurrency=1 test/e2e/gnome/
# The other desktops' tests, one desktop at a time, for the same reason.
"${isolated[@]}" node --test --test-concurrency=1 test/e2e/desktops/
# The Wayland tests start KWin with its portals and kglobalaccel, likewise on their own.
"${isolated[@]}" node --test --test-concurrency=1 test/e2e/wayland/
# Packs this tree (prepack rebuilds the module only where it is out of date), installs the
# tarball with each package manager and uses it in each runtime. One file at a time: each packs,
# and a pack replaces prebuilds/ while it runs.
"${isolated[@]}" node --test --test-concurrency=1 test/package/
