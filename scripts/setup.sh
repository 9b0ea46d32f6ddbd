#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, then the npm
# dependencies, and builds the module into build/Release.
# With --list it only prints the Debian packages it would install, with --programs the table
# of programs below.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every program that the build, the tests, the benchmarks and the scripts run, with the Debian
# package that brings it; test/setup/programs.test.js checks that each is on PATH from its
# package and that the tests name no other. Programs of Debian's essential and required packages
# (sh, tar, unshare, sleep, dpkg-deb, apt-get) need no line. --programs prints this table.
programs=$(cat <<'TABLE'
cmake              cmake
make               make
g++                g++
gcc                gcc
strip              binutils
readelf            binutils
aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
aarch64-linux-gnu-strip binutils-aarch64-linux-gnu
qemu-aarch64       qemu-user
Xvfb               xvfb
xdotool            xdotool
xset               x11-xserver-utils
xmodmap            x11-xserver-utils
setxkbmap          x11-xkb-utils
xkbcomp            x11-xkb-utils
pgrep              procps
gsettings          libglib2.0-bin
gdbus              libglib2.0-bin
dconf              dconf-cli
dbus-daemon        dbus-daemon
dbus-run-session   dbus-daemon
dbus-send          dbus-bin
dbus-monitor       dbus-bin
gnome-shell        gnome-shell
xprop              x11-utils
xfwm4              xfwm4
xfsettingsd        xfce4-settings
marco              marco
mate-settings-daemon mate-settings-daemon
cinnamon           cinnamon
kwin_x11           kwin-x11
kglobalaccel5      libkf5globalaccel-bin
kreadconfig5       libkf5config-bin
kwriteconfig5      libkf5config-bin
kwin_wayland       kwin-wayland
openbox            openbox
budgie-wm          budgie-core
budgie-daemon      budgie-core
lxqt-globalkeysd   lxqt-globalkeys
wayland-scanner    libwayland-bin
bwrap              bubblewrap
xdg-dbus-proxy     xdg-dbus-proxy
TABLE
)
# The packages of the programs above, and these, which bring libraries, headers and data.
packages=(
    pkg-config                  # the build
    libx11-dev                  # the module
    libxi-dev                   # its XInput 2 header (libXi itself is loaded at run time)
    libxtst-dev                 # the X tools of the tests
    libgtest-dev libgmock-dev   # C++ unit tests
    gsettings-desktop-schemas mutter-common # the GNOME schemas the settings are read from
    # The rest of the real GNOME Shell of the GNOME tests (about 420 MB with it): dconf's
    # service and GSettings backend, and Mesa's software renderer.
    dconf-service dconf-gsettings-backend libgl1-mesa-dri libegl-mesa0
    # The other X11 desktops of the desktop tests (scripts/x-desktops.js) besides their window
    # managers and shortcut daemons above: Xfce's settings store (the grab probe that meets
    # Cinnamon's grabs uses XInput 2 too, from libxi-dev above). With them Xfce takes about
    # 18 MB, MATE 32 MB, Cinnamon 161 MB, KDE Plasma's KWin with kglobalaccel 177 MB.
    # Budgie is its core (budgie-wm, budgie-daemon and their schemas) without the desktop's
    # metapackage, which brings a whole session's applications.
    xfconf
    # MATE's custom shortcuts: the Control Center's schema for them, which the settings daemon
    # reads (the Control Center's common files alone, not its programs).
    mate-control-center-common
    # Wayland: sd-bus's header for the portal engine (libsystemd itself is loaded at run
    # time); the Wayland tests' xdg-desktop-portal with its KDE backend beside KWin above; the
    # fake-input and xdg-shell protocols and libwayland for their clients (a key injector and
    # a window that records its keys).
    libsystemd-dev xdg-desktop-portal xdg-desktop-portal-kde
    plasma-wayland-protocols wayland-protocols libwayland-dev
)
while read -r _ package; do
    packages+=("$package")
done <<<"$programs"

# The arm64 libraries the linux-arm64 binary links and runs with (under qemu-user in the
# package test): unpacked into build/arm64-root rather than installed (scripts/arm64-root.sh),
# with every dependency named.
arm64_packages=(
    libx11-dev x11proto-dev libxi-dev libxext-dev libxfixes-dev libsystemd-dev
    libc6 libgcc-s1 libstdc++6 libx11-6 libxcb1 libxau6 libxdmcp6 libbsd0 libmd0
    libxi6 libxext6
)

if [ "${1:-}" = --programs ]; then
    printf '%s\n' "$programs"
    exit 0
fi

if [ "${1:-}" = --list ]; then
    printf '%s\n' "${packages[@]}" | sort -u
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
bash scripts/arm64-root.sh "${arm64_packages[@]}"

npm install
npm run compile
