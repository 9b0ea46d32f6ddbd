#!/usr/bin/env bash
# Builds the release module with cmake-js and places a copy without symbol tables where
# node-gyp-build looks for it: prebuilds/<platform>-<arch>/, tagged as a Node-API binary
# (any runtime, any ABI) linked against glibc.
set -euo pipefail
cd "$(dirname "$0")/.."
# Configured anew, so a tree left in another configuration still yields a release build.
node_modules/.bin/cmake-js configure
node_modules/.bin/cmake-js build
tuple=$(node -p 'process.platform + "-" + process.arch')
rm -rf "prebuilds/$tuple"
mkdir -p "prebuilds/$tuple"
strip --strip-all -o "prebuilds/$tuple/native-io-manager.napi.glibc.node" \
    build/Release/native-io-manager.node
