#!/usr/bin/env bash
# Makes sure the tools a build or check needs are present. As root it installs
# what is missing with apt-get; otherwise it names the exact command to run
# and fails.
#
# Usage: tools/ensure-deps.sh [GROUP...]
#   (none)   the build and the tests: cmake, g++, make, GoogleTest, the stb and
#            xxhash headers, and xxh128sum (the digest test checks against it)
#   bench    Google Benchmark and /usr/bin/time
#   fuzz     clang with its fuzzer runtime
#   windows  the MinGW-w64 cross compiler and the stb and xxhash headers (no native
#            build tools)
#   wine     Wine, to run the Windows build
#   readers  ImageMagick and Pillow, the image readers of the reader tests
#   package  what make package and its checks use: dpkg-shlibdeps, file, man
#   fuse     exFAT through FUSE, and the tools that make and mount its image
#   browser  Chromium and Node with npm, for the gallery page's browser test, and
#            xxh128sum, with which it works out which images were edited
set -euo pipefail

want=()
[ $# -eq 0 ] && want=(cmake g++ make libgtest-dev libstb-dev libxxhash-dev xxhash)
for group in "$@"; do
  case "$group" in
    bench) want+=(cmake g++ make libgtest-dev libstb-dev libxxhash-dev libbenchmark-dev time libsquish-dev libimagequant-dev) ;;
    fuzz) want+=(cmake make clang libclang-rt-14-dev libstb-dev libxxhash-dev) ;;
    windows) want+=(cmake make g++-mingw-w64-x86-64 libstb-dev libxxhash-dev) ;;
    # wine64 holds the loader for 64-bit programs, wine the "wine" command.
    wine) want+=(wine wine64) ;;
    readers) want+=(imagemagick python3-pil) ;;
    package) want+=(dpkg-dev file man-db) ;;
    fuse) want+=(exfat-fuse exfatprogs fuse3 mount) ;;
    browser) want+=(chromium nodejs npm xxhash) ;;
    *) echo "ensure-deps.sh: unknown group $group" >&2; exit 2 ;;
  esac
done

have() {
  case "$1" in
    libgtest-dev) [ -e /usr/include/gtest/gtest.h ] ;;
    libstb-dev) [ -e /usr/include/stb/stb_image.h ] ;;
    libxxhash-dev) [ -e /usr/include/xxhash.h ] ;;
    xxhash) command -v xxh128sum >/dev/null 2>&1 ;;
    libbenchmark-dev) [ -e /usr/include/benchmark/benchmark.h ] ;;
    libclang-rt-14-dev) ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ;;
    g++-mingw-w64-x86-64) command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 ;;
    time) [ -x /usr/bin/time ] ;;
    libsquish-dev) [ -e /usr/include/squish.h ] ;;
    libimagequant-dev) [ -e /usr/include/libimagequant.h ] ;;
    dpkg-dev) command -v dpkg-shlibdeps >/dev/null 2>&1 ;;
    man-db) command -v man >/dev/null 2>&1 ;;
    exfat-fuse) command -v mount.exfat-fuse >/dev/null 2>&1 ;;
    exfatprogs) command -v mkfs.exfat >/dev/null 2>&1 ;;
    fuse3) command -v fusermount3 >/dev/null 2>&1 ;;
    mount) command -v losetup >/dev/null 2>&1 ;;
    # Debian's own browser, the one the test drives; Node from anywhere.
    chromium) [ -x /usr/bin/chromium ] ;;
    nodejs) command -v node >/dev/null 2>&1 ;;
    wine64) command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ] ;;
    # Only Debian's own: other programs named convert or python3 may come first on PATH.
    imagemagick) /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick ;;
    python3-pil) /usr/bin/python3 -c 'import PIL' 2>/dev/null ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

missing=()
for p in "${want[@]}"; do
  have "$p" || [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing: ${missing[*]}"
  # Wine's recommended packages (fonts, sound, desktop parts) are not needed
  # for a console program and take minutes to install.
  opts=()
  [[ " ${missing[*]} " == *" wine"* ]] && opts+=(--no-install-recommends)
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${opts[@]}" "${missing[@]}"
else
  echo "Missing tools: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
