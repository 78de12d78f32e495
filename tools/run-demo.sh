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
"$root/$build/velmora_tc" '../*.*' || true
echo
echo "DDS files written to $demo/out:"
ls -l "$demo/out"
