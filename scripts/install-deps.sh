#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need. Quick when they
# are already there: apt is only asked when something is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config ccache git
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libgtest-dev libbenchmark-dev valgrind
    xvfb xauth imagemagick
    # The sources the tests make their locales with commas in numbers (de_DE.UTF-8, en_US.UTF-8) from.
    locales
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
