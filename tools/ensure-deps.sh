#!/usr/bin/env bash
# Makes sure the build tools are present. As root it installs what is missing
# with apt-get; otherwise it names the exact command to run and fails.
set -euo pipefail

want=(cmake g++ make libgtest-dev)
case "${1:-}" in
  bench) want+=(libbenchmark-dev) ;;
  fuzz)  want+=(clang) ;;
  windows) want=(cmake make mingw-w64) ;;
esac

have() {
  case "$1" in
    libgtest-dev)     [ -e /usr/include/gtest/gtest.h ] ;;
    libbenchmark-dev) [ -e /usr/include/benchmark/benchmark.h ] ;;
    mingw-w64)        command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 ;;
    *)                command -v "$1" >/dev/null 2>&1 ;;
  esac
}

missing=()
for p in "${want[@]}"; do have "$p" || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Missing build tools: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
