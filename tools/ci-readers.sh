#!/usr/bin/env bash
# CI step: common image readers open every DDS file the tool writes, and the
# DDS files they save (ImageMagick's defaults: DXT5 with every level;
# -define dds:compression=none; Pillow's L pictures) go back through
# velmora_ti replace, whose block decoders must agree with theirs.
# Installs ImageMagick and Pillow when missing (as root, with apt-get), builds
# the reader tests and runs the ctest label "readers". A missing reader fails
# here instead of skipping.
#
# Usage: tools/ci-readers.sh [build-dir]     (default: build-readers)
set -euo pipefail

cd "$(dirname "$0")/.."
build="${1:-build-readers}"
jobs="${JOBS:-2}"

tools/ensure-deps.sh readers
tools/ensure-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target velmora_readers_test
cd "$build"
VELMORA_READERS_REQUIRED=1 ctest -L readers --verbose -j "$jobs"
