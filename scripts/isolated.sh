#!/usr/bin/env bash
# Runs a test phase away from the desktop of the person running it: in a PID namespace of its
# own where the system allows one (a gnome-shell or IOManager it starts is not seen outside it,
# and it sees none of the machine's), with a fresh HOME and XDG folders, a session bus of its
# own that ends with it, and no DISPLAY (tests start their own X servers and name them). So no
# gsettings write of a test reaches the user's dconf, nor a grab the user's X session. Nor does
# it say Wayland (WAYLAND_DISPLAY, XDG_SESSION_TYPE): the X11 tests' IOManagers take X11.
# NATIVE_IO_MANAGER_ISOLATED=1 tells a program (bench/run.js) that it runs so.
# Usage: isolated.sh command [argument...]
set -euo pipefail

root=$(mktemp -d "${TMPDIR:-/tmp}/native-io-manager-tests.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -m 700 "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/runtime"

# npm finds the registry in the user's settings, which the fresh HOME hides.
registry=$(npm config get registry)

namespace=()
if unshare --pid --fork --mount-proc true 2>/dev/null; then
    namespace=(unshare --pid --fork --mount-proc)
fi
"${namespace[@]}" env \
    -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u DBUS_SESSION_BUS_ADDRESS -u XDG_SESSION_ID \
    -u XDG_CURRENT_DESKTOP -u XDG_SESSION_DESKTOP -u DESKTOP_SESSION -u GSETTINGS_BACKEND \
    HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
    XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime" \
    npm_config_registry="$registry" NATIVE_IO_MANAGER_ISOLATED=1 \
    dbus-run-session -- "$@"
