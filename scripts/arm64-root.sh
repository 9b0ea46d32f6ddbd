#!/usr/bin/env bash
# Unpacks Debian's arm64 packages named on the command line into build/arm64-root: the
# libraries the linux-arm64 binary is linked against, and the root qemu-aarch64 runs it in.
# apt works on a state of its own there, so the machine's dpkg gets no foreign architecture
# and its package lists stay as they are. Packages come from the machine's apt sources;
# their dependencies are not followed, so the caller names every one.
# Usage: arm64-root.sh PACKAGE...
set -euo pipefail
cd "$(dirname "$0")/.."
root=build/arm64-root
state=build/arm64-apt
# A root unpacked from the same list is kept: the list is the only input.
if [ "$(cat "$root/.packages" 2>/dev/null)" = "$*" ]; then
    exit 0
fi
rm -rf "$root" "$state"
mkdir -p "$state/lists/partial" "$state/archives/partial" "$root"
touch "$state/status"
# Run as root, apt would download as the user _apt, who may not write into this tree.
apt_options=(
    -q
    -o APT::Architecture=arm64 -o APT::Architectures::=arm64
    -o Dir::State::Lists="$PWD/$state/lists" -o Dir::State::status="$PWD/$state/status"
    -o Dir::Cache="$PWD/$state" -o Dir::Cache::archives="$PWD/$state/archives"
    -o APT::Sandbox::User=root
)
apt-get "${apt_options[@]}" update >/dev/null
(cd "$state/archives" && apt-get "${apt_options[@]}" download "$@" >/dev/null)
for deb in "$state"/archives/*.deb; do
    dpkg-deb --extract "$deb" "$root"
done
echo "$*" >"$root/.packages"
rm -rf "$state"
