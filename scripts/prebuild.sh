#!/usr/bin/env bash
# Builds the release module with cmake-js for this machine and, cross-compiled, for
# linux-arm64, and places copies without symbol tables where index.js looks for them:
# prebuilds/<platform>-<arch>/, tagged as Node-API binaries (any runtime, any ABI) linked
# against glibc.
set -euo pipefail
cd "$(dirname "$0")/.."

# prebuild BUILD-DIR PLATFORM-ARCH STRIP [cmake-js option...]
prebuild() {
    local out=$1 tuple=$2 strip=$3
    shift 3
    # Configured anew, so a tree left in another configuration still yields a release build.
    node_modules/.bin/cmake-js configure --out "$out" "$@"
    node_modules/.bin/cmake-js build --out "$out" "$@"
    rm -rf "prebuilds/$tuple"
    mkdir -p "prebuilds/$tuple"
    "$strip" --strip-all -o "prebuilds/$tuple/native-io-manager.napi.glibc.node" \
        "$out/Release/native-io-manager.node"
}

prebuild build "$(node -p 'process.platform + "-" + process.arch')" strip
if [ ! -f build/arm64-root/.packages ]; then
    echo "prebuild: build/arm64-root is missing; bash scripts/setup.sh unpacks it" >&2
    exit 1
fi
prebuild build/arm64 linux-arm64 aarch64-linux-gnu-strip \
    --arch arm64 --CDCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
