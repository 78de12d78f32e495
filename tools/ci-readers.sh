#!/usr/bin/env bash
# CI step: common image readers open every DDS file the tool writes.
# Installs ImageMagick and Pillow when missing (as root, with apt-get), builds
# the reader tests and runs the ctest label "readers". A missing reader fails
# here instead of skipping.
#
# Usage: tools/ci-readers.sh [build-dir]     (default: build-readers)
set -euo pipefail

cd "$(dirname "$0")/.."
build="${1:-build-readers}"
jobs="${JOBS:-2}"

have_imagemagick() { [ -x /usr/bin/convert ] && /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick; }
have_pillow() { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null; }

missing=()
have_imagemagick || missing+=(imagemagick)
have_pillow || missing+=(python3-pil)
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing image readers: ${missing[*]}" >&2
    echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

tools/ensure-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target velmora_readers_test
cd "$build"
VELMORA_READERS_REQUIRED=1 ctest -L readers --verbose -j "$jobs"
