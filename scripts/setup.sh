#!/usr/bin/env bash
# Installs what the program and its tests need on Debian 12: compiler, CMake,
# Qt 6 (Widgets, SerialPort, Test, Linguist's lrelease for the English
# translation, and Qt's own Chinese texts), SimpleIni, zlib (the card
# ledger's checksums), GoogleTest, a Song-style CJK
# font, Xvfb for running without a display, and what the Debian package needs
# (dpkg-dev and file to read its dependencies from the binary, appstream and
# desktop-file-utils to validate its metadata, lintian to check it). Safe to
# run again. Further package names given as arguments are installed too (the
# fuzz script's clang).
set -euo pipefail

packages=(
    g++ make cmake pkg-config clang-format
    qt6-base-dev qt6-serialport-dev libgl-dev qt6-translations-l10n
    qt6-l10n-tools qt6-tools-dev
    libsimpleini-dev libicu-dev zlib1g-dev
    googletest libgtest-dev
    fonts-arphic-uming fontconfig
    xvfb xauth
    dpkg-dev file appstream desktop-file-utils lintian
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "setup: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
