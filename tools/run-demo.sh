#!/usr/bin/env bash
# Writes the sample game files into BUILD/demo and converts them from
# BUILD/demo/out, so the console output and the DDS files can be looked at.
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
