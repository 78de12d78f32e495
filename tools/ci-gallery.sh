#!/usr/bin/env bash
# The page of velmora_ti gallery in a real browser: Debian's Chromium,
# headless, driven by tools/gallery-test/gallery-test.js through the npm
# package puppeteer-core (installed with npm ci from the lock file; no
# browser is downloaded). Two trees are extracted and shown:
#   sample  the demo's game files, an MLD of two textures of one name and
#           one of two names, and props.mll again under the name
#           odd <b>&"'.mll, extracted into a folder named textures <&"'>;
#           then one image edited (orb_rgba8.dds, its top row red) and one
#           removed (rings_i8.dds)
#   big     2,000 small game files of one texture each
# The screenshots and the logs of the pages' requests stay in
# BUILD/gallery-test/ for a look afterwards.
#
# Usage: tools/ci-gallery.sh [BUILD]   (default build; the programs are
# built there if they are not). Without root, where Chromium is missing,
# the test is skipped, saying so; as root it installs it and fails on any
# failed check.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
BUILD=${1:-build}
case "$BUILD" in
  /*) build="$BUILD" ;;
  *) build="$root/$BUILD" ;;
esac
out="$build/gallery-test"

if ! tools/ensure-deps.sh browser; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "ci-gallery: SKIPPED: Chromium or Node is missing and only root can install them"
    exit 0
  fi
  echo "ci-gallery: Chromium or Node could not be installed" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target velmora_ti velmora_samples >/dev/null
ti="$build/velmora_ti"
samples="$build/velmora_samples"

rm -rf "$out"
mkdir -p "$out/sample/game/names" "$out/big/game"

# The sample tree.
"$samples" "$out/sample/game" >/dev/null
"$samples" --bench-names "$out/sample/game/names" 2 >/dev/null
cp "$out/sample/game/props.mll" "$out/sample/game/odd <b>&\"'.mll"
sample="$out/sample/textures <&\"'>"
"$ti" extract -q -o "$sample" "$out/sample/game" >/dev/null
# The orb's first row painted opaque red (A8R8G8B8 is stored B, G, R, A).
for i in $(seq 0 31); do printf '\000\000\377\377'; done |
  dd of="$sample/props.mll/orb_rgba8.dds" bs=1 seek=128 conv=notrunc status=none
rm "$sample/scene.mld/rings_i8.dds"
echo "\$ velmora_ti gallery \"$sample\""
"$ti" gallery "$sample"

# The big tree.
"$samples" --bench-small "$out/big/game" 2000 >/dev/null
"$ti" extract -q -o "$out/big/textures" "$out/big/game" >/dev/null
echo "\$ velmora_ti gallery $out/big/textures"
start=$(date +%s%N)
"$ti" gallery "$out/big/textures"
end=$(date +%s%N)
echo "(gallery of 2,000 textures: $(( (end - start) / 1000000 )) ms; index.html $(stat -c %s "$out/big/textures/index.html") bytes)"

# The browser test, its packages installed beside it from the lock file.
mkdir -p "$out/node"
cp tools/gallery-test/package.json tools/gallery-test/package-lock.json \
  tools/gallery-test/gallery-test.js "$out/node/"
(cd "$out/node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
echo "\$ node gallery-test.js   (Chromium $(/usr/bin/chromium --version 2>/dev/null | awk '{print $2}'))"
node "$out/node/gallery-test.js" "$sample" "$out/big/textures" "$out"
echo "Screenshots: $out/*.png"
