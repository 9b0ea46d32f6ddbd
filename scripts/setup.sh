#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, then builds the module
# with `npm install`.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake g++ make pkg-config   # the build
    binutils                    # strip for the prebuilt binary, readelf for its test
    libx11-dev                  # the module
    libxtst-dev xvfb xdotool    # X server and key injection for tests and the demo
    libgtest-dev libgmock-dev   # C++ unit tests
    gsettings-desktop-schemas mutter-common libglib2.0-bin procps # GNOME settings and pgrep
    # The real GNOME Shell of the GNOME tests (about 420 MB): the shell, its buses, dconf
    # (service, GSettings backend and the dconf tool the tests reset it with), Mesa's
    # software renderer, and setxkbmap for keymap changes.
    gnome-shell dbus-daemon dconf-service dconf-gsettings-backend dconf-cli
    libgl1-mesa-dri libegl-mesa0 x11-xkb-utils
)
# The linux-arm64 binary: Debian's cross compiler, qemu-user to run it in the package test,
# and the arm64 libraries it links and runs with, unpacked into build/arm64-root rather than
# installed (scripts/arm64-root.sh), with every dependency named.
packages+=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user)
packages+=(util-linux) # flock: package tests that pack this tree take turns
arm64_packages=(
    libx11-dev x11proto-dev
    libc6 libgcc-s1 libstdc++6 libx11-6 libxcb1 libxau6 libxdmcp6 libbsd0 libmd0
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
bash scripts/arm64-root.sh "${arm64_packages[@]}"

npm install
