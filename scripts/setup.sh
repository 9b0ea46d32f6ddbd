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
    # Wayland: sd-bus's header for the portal engine (libsystemd itself is loaded at run
    # time), and the tests' headless KWin 5.27 with xdg-desktop-portal and its KDE backend,
    # plus the fake-input and xdg-shell protocols and libwayland for the test clients (a key
    # injector and a window that records its keys).
    libsystemd-dev kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde
    plasma-wayland-protocols wayland-protocols libwayland-dev
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"

npm install
