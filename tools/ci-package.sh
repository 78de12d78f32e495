#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, runs the installed tool
# from PATH on the demo's sample files and compares its console bytes, exit
# status and DDS files with those of BUILD/velmora_tc, runs the installed
# velmora_ti (list as BUILD/velmora_ti lists, and a replace with those DDS
# files that velmora_tc extracts the same files from again), checks that
# both installed man pages render without warnings, then removes the
# package and shows that nothing of it is left.
#
# Needs root (dpkg -i); installs what it needs (tools/ensure-deps.sh package).
# Environment: BUILD (build), JOBS (2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
BUILD=${BUILD:-build}
JOBS=${JOBS:-2}
pkg=velmora-tc

if [ "$(id -u)" -ne 0 ]; then
  echo "ci-package.sh installs a package with dpkg: run it as root" >&2
  exit 1
fi
tools/ensure-deps.sh
tools/ensure-deps.sh package

make package BUILD="$BUILD" JOBS="$JOBS"
cmake --build "$BUILD" -j "$JOBS" --target velmora_samples velmora_ti
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
deb="$BUILD/${pkg}_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no $deb" >&2; exit 1; }
dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Section\|Depends\):/  \1:/p'
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
echo "the package holds:"; echo "$files" | sed 's/^/  /'

work=$(mktemp -d)
trap 'dpkg -r "$pkg" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

dpkg -i "$deb"
installed=$(command -v velmora_tc)
[ "$installed" = /usr/bin/velmora_tc ] || { echo "velmora_tc on PATH is $installed" >&2; exit 1; }

# The same run with both: console bytes, exit status and DDS files agree. An
# absolute path needs an option word before it ("/-" does nothing).
mkdir "$work/demo"
"$BUILD/velmora_samples" "$work/demo" >/dev/null
mkdir "$work/installed" "$work/built"
st_i=0; (cd "$work/installed" && velmora_tc /- "$work/demo/*.*" >"$work/installed.txt") || st_i=$?
st_b=0; (cd "$work/built" && "$root/$BUILD/velmora_tc" /- "$work/demo/*.*" >"$work/built.txt") || st_b=$?
[ "$st_i" -eq "$st_b" ] || { echo "exit status $st_i, the build's $st_b" >&2; exit 1; }
cmp "$work/installed.txt" "$work/built.txt"
[ -n "$(ls "$work/installed")" ] || { echo "the demo run wrote no DDS file" >&2; exit 1; }
diff -r "$work/installed" "$work/built"
echo "installed velmora_tc: $(ls "$work/installed" | wc -l) DDS files and $(wc -c <"$work/installed.txt") console bytes, the same as $BUILD/velmora_tc's"

# velmora_ti from PATH: the same list as the build's, and a replace with the
# DDS files just extracted gives a copy that velmora_tc extracts the same
# files from.
installed=$(command -v velmora_ti)
[ "$installed" = /usr/bin/velmora_ti ] || { echo "velmora_ti on PATH is $installed" >&2; exit 1; }
velmora_ti list "$work/demo/props.mll" >"$work/ti-installed.txt"
"$root/$BUILD/velmora_ti" list "$work/demo/props.mll" >"$work/ti-built.txt"
cmp "$work/ti-installed.txt" "$work/ti-built.txt"
[ "$(wc -l <"$work/ti-installed.txt")" -gt 1 ] || { echo "velmora_ti list shows no texture" >&2; exit 1; }
mkdir "$work/ti-dds" "$work/ti-again"
(cd "$work/ti-dds" && velmora_tc /- "$work/demo/props.mll" >/dev/null)
velmora_ti replace "$work/demo/props.mll" "$work/ti-dds" "$work/props.mll" >"$work/ti-replace.txt"
(cd "$work/ti-again" && velmora_tc /- "$work/props.mll" >/dev/null)
diff -r "$work/ti-dds" "$work/ti-again"
echo "installed velmora_ti: lists $(($(wc -l <"$work/ti-installed.txt") - 1)) textures of props.mll as $BUILD/velmora_ti does; $(tail -n 2 "$work/ti-replace.txt" | head -n 1)"

# The man pages: found by man, rendered without a warning.
for prog in velmora_tc velmora_ti; do
  page=$(man -w "$prog")
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "man page $page renders with warnings:" >&2
    echo "$warnings" >&2
    exit 1
  fi
  echo "man page $page renders without warnings"
done

dpkg -r "$pkg"
left=0
for f in $files; do
  if [ -e "$f" ]; then echo "left behind: $f" >&2; left=1; fi
done
[ "$left" -eq 0 ] || exit 1
if ls /usr/bin | grep -q '^velmora'; then echo "left in /usr/bin: $(ls /usr/bin | grep '^velmora')" >&2; exit 1; fi
echo "after dpkg -r nothing of $pkg is left (none of its files, nothing named velmora* in /usr/bin)"
