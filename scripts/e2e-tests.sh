#!/usr/bin/env bash
# Builds the X tools in build/unit, then runs the end-to-end tests against the built module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-test-tree.sh
# The package test packs this tree (prepack rebuilds the module only where it is out of date)
# and installs the tarball into a temp project.
node --test --test-concurrency=4 test/e2e/*.test.js test/package/*.test.js
# A simulated GNOME desktop is a gnome-shell process, which every IOManager on the machine
# would see: those tests run on their own, after the others.
node --test --test-concurrency=1 test/e2e/gnome/
