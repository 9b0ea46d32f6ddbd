#!/usr/bin/env bash
# Builds the X tools in build/unit, then runs the end-to-end tests against the built module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-test-tree.sh
# The package test packs this tree (prepack rebuilds the module only where it is out of date)
# and installs the tarball into a temp project.
node --test --test-concurrency=4 test/e2e/*.test.js test/package/*.test.js
# The GNOME tests start a real GNOME Shell, which every IOManager of the machine would see
# (detection looks for a process named gnome-shell): they run on their own, after the others,
# and in a PID namespace of their own where the system allows one, so that they do not change
# what IOManagers elsewhere on the machine choose.
gnome_tests=(node --test --test-concurrency=1 test/e2e/gnome/)
# The Wayland tests start KWin with its portals, likewise on their own.
wayland_tests=(node --test --test-concurrency=1 test/e2e/wayland/)
if unshare --pid --fork --mount-proc true 2>/dev/null; then
    unshare --pid --fork --mount-proc "${gnome_tests[@]}"
    unshare --pid --fork --mount-proc "${wayland_tests[@]}"
else
    "${gnome_tests[@]}"
    "${wayland_tests[@]}"
fi
