#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and fuzzing zentrix needs.
# Idempotent: packages already present are left alone. Run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config make
    libgtest-dev libgmock-dev libbenchmark-dev clang
    # the formatter scripts/format.sh runs; the layering checks the tests run
    clang-format python3
    # reference maths for tests and benchmarks (header-only)
    libglm-dev
    # the archive benchmark's comparison reader
    libphysfs-dev
    # an independent image writer for the image-reader tests
    imagemagick
    # a virtual display for the tests that draw into a real window
    xvfb
    # decimal-comma locales, so the tests that numbers are read without the locale run
    locales-all
    # a peer that writes and decodes AVI files for the movie reader's tests
    ffmpeg
    # compression
    zlib1g-dev libbz2-dev libdeflate-dev
    # images
    libjpeg-dev
    # scripting
    liblua5.1-0-dev
    # slash-command arguments, loader pools
    libboost-program-options-dev libboost-dev
    # XML for the movie player
    libexpat1-dev
    # window, input, controllers (X11 for reading a real window's pixels in tests, XTest for typing into it)
    libsdl2-dev libx11-dev libxtst-dev
    # 3D drawing (Mesa's software rasteriser renders headless)
    libgl-dev libegl-dev libgl1-mesa-dri
    # sound
    libopenal-dev libsndfile1-dev libvorbis-dev
    # voice chat frames
    libopus-dev
    # physics
    libbullet-dev
    # glyphs (Liberation Sans: the advance widths of Arial, which the windows' layouts were made for)
    libfreetype-dev fonts-dejavu-core fonts-liberation2
    # the in-game browser's page layout and HTML parsing
    liblitehtml-dev libgumbo-dev
    # secrets at rest
    libsodium-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages present"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
