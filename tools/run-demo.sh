#!/usr/bin/env bash
# Writes the sample game files into BUILD/demo and converts them from
# BUILD/demo/out, so the console output and the DDS files can be looked at;
# then takes them through velmora_ti's round trip: extract into
# BUILD/demo/textures, one texture edited, build into BUILD/demo/build, and
# the gallery page of BUILD/demo/textures, whose path it prints last.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/$build/demo"
rm -rf "$demo"
mkdir -p "$demo/out"
"$root/$build/velmora_samples" "$demo"
cd "$demo/out"
echo "\$ velmora_tc \"../*.*\"   (in $demo/out)"
# The tool prints its messages as Shift-JIS bytes; shown here in UTF-8.
if command -v iconv >/dev/null 2>&1; then
  { "$root/$build/velmora_tc" '../*.*' || true; } | iconv -f CP932 -t UTF-8 -c
else
  "$root/$build/velmora_tc" '../*.*' || true
fi
echo "(broken.gvr is an IA8 texture, a format the tool does not convert: it fails on purpose;"
echo " ., .. and out are folders, which fail as not supported.)"
echo
echo "DDS files written to $demo/out:"
ls -l "$demo/out"

echo
echo "\$ velmora_ti extract -q -o textures scene.mld props.mll   (in $demo)"
cd "$demo"
"$root/$build/velmora_ti" extract -q -o textures scene.mld props.mll
# The edit: the orb's first row of pixels painted opaque red (A8R8G8B8 is
# stored B, G, R, A), as an editor would save it.
orb=textures/props.mll/orb_rgba8.dds
for i in $(seq 0 31); do printf '\000\000\377\377'; done |
  dd of="$orb" bs=1 seek=128 conv=notrunc status=none
echo "(edited $orb: its top row painted red)"
echo "\$ velmora_ti build -o build textures"
"$root/$build/velmora_ti" build -o build textures
echo
echo "build/props.mll is props.mll with the edit; scene.mld, not edited, is not written."
echo
echo "\$ velmora_ti gallery textures"
"$root/$build/velmora_ti" gallery textures
echo
echo "The gallery, to open in a browser: $demo/textures/index.html"
