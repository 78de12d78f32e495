#!/usr/bin/env bash
# Both programs on a real exFAT filesystem mounted through FUSE, the usual
# way a USB stick or SD card is mounted on Debian: such a filesystem has
# neither a no-replace rename nor hard links, so every output goes through
# the placeholder publish. Checks that velmora_tc writes the same output
# there as on the build's own filesystem, that the no-loss tests pass with
# their folders on it, and that velmora_ti replace writes its game file
# there. Needs root, /dev/fuse and a loop device; where the machine allows
# no mount, it says so and skips.
#
# usage: tools/ci-fuse.sh [BUILD_DIR]   (default build, already built)
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build"

skip() { echo "ci-fuse: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "not root (a loop device and a FUSE mount need root)"
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
"$root/tools/ensure-deps.sh" fuse

work=$(mktemp -d)
mnt="$work/mnt"
loop=""
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && { umount "$mnt" || fusermount3 -u "$mnt" || true; }
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"
truncate -s 256M "$work/exfat.img"
mkfs.exfat -q "$work/exfat.img" >/dev/null 2>&1 || mkfs.exfat "$work/exfat.img" >/dev/null
loop=$(losetup -f --show "$work/exfat.img" 2>/dev/null) || skip "no loop device could be set up"
mount.exfat-fuse "$loop" "$mnt" 2>"$work/mount.err" || skip "mount failed: $(cat "$work/mount.err")"

# The filesystem is one the placeholder publish is for.
echo x >"$mnt/probe"
if ln "$mnt/probe" "$mnt/probe2" 2>/dev/null; then
  echo "ci-fuse: this exFAT mount has hard links; the placeholder publish is not exercised" >&2
  exit 1
fi
rm -f "$mnt/probe"

# velmora_tc on the demo files: the same console bytes and DDS files as on
# the build's filesystem.
mkdir "$work/in"
"$bin/velmora_samples" "$work/in" >/dev/null
mkdir "$work/ref" "$mnt/out"
(cd "$work/ref" && "$bin/velmora_tc" "../in/*.*" >"$work/ref.txt" || true)
(cd "$mnt/out" && "$bin/velmora_tc" "../../in/*.*" >"$work/fuse.txt" || true)
cmp "$work/ref.txt" "$work/fuse.txt"
diff -r "$work/ref" "$mnt/out"
n=$(ls "$mnt/out" | wc -l)
[ "$n" -gt 0 ] || { echo "ci-fuse: no DDS file written on exFAT" >&2; exit 1; }
# A rerun skips every file it wrote: nothing is left that it takes for free.
(cd "$mnt/out" && "$bin/velmora_tc" "../../in/*.*" >"$work/rerun.txt" || true)
grep -c -- "--Skip--" "$work/rerun.txt" | grep -qx "$n"
echo "ci-fuse: velmora_tc wrote $n DDS files on exFAT, identical to the reference"

# velmora_ti replace writes its game files there, the same bytes as on the
# build's filesystem.
for base in props.mll scene.mld; do
  mkdir "$work/dds-$base"
  (cd "$work/dds-$base" && "$bin/velmora_tc" "../in/$base" >/dev/null)
  # One edited texture, so that the copy is packed and written anew.
  first=$(ls "$work/dds-$base" | head -n 1)
  printf '\377' | dd of="$work/dds-$base/$first" bs=1 seek=200 conv=notrunc status=none
  "$bin/velmora_ti" replace "$work/in/$base" "$work/dds-$base" "$work/ref-$base" >/dev/null
  "$bin/velmora_ti" replace "$work/in/$base" "$work/dds-$base" "$mnt/$base" >/dev/null
  cmp "$work/ref-$base" "$mnt/$base"
  if cmp -s "$work/in/$base" "$mnt/$base"; then
    echo "ci-fuse: the edit of $first did not reach $base" >&2
    exit 1
  fi
done
echo "ci-fuse: velmora_ti replace wrote props.mll and scene.mld on exFAT"

# The no-loss tests (interrupted runs, races through the seam, concurrent
# runs) with their folders on exFAT.
TMPDIR="$mnt" "$bin/velmora_tests" \
  --gtest_filter='Interrupted.*:Race.*:ConcurrentRuns.*:FallbackNames.*:SharedTexture.*'
echo "ci-fuse: passed"
