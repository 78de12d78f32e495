#!/usr/bin/env bash
# Builds the Windows .exe with MinGW-w64 and runs the end-to-end tests against
# it under Wine; fails when the build or any case fails.
#
# The tests are the native test binary's end-to-end cases, the same table the
# POSIX build is checked with: VELMORA_TC_CMD and VELMORA_TI_CMD make them
# start velmora_tc.exe and velmora_ti.exe under Wine, and VELMORA_TC_HOST=windows
# makes them expect the Windows build's console bytes (CR LF line ends) and
# its behaviour where the hosts differ. velmora_ti's cases (round trip of
# every format, edits, refusals) extract with velmora_tc.exe.
# Wine gets a private prefix under BUILD-win, is started once and kept
# running for all the cases, and is stopped at the end.
#
# Environment: BUILD (build), JOBS (2), E2E_FILTER (the end-to-end suites;
# by default those of tests/e2e_filter, which make test runs on a terminal too).
# As root it installs the cross compiler and Wine when they are missing.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
BUILD=${BUILD:-build}
JOBS=${JOBS:-2}
E2E_FILTER=${E2E_FILTER:-$(head -n 1 tests/e2e_filter)}

tools/ensure-deps.sh windows wine
tools/ensure-deps.sh

case "$BUILD" in
  /*) win="$BUILD-win" ;;
  *) win="$root/$BUILD-win" ;;
esac
make windows BUILD="$BUILD" JOBS="$JOBS"
exe="$win/velmora_tc.exe"
ti_exe="$win/velmora_ti.exe"
# Statically linked: only DLLs that every Windows has.
for e in "$exe" "$ti_exe"; do
  n=$(basename "$e")
  dlls=$(x86_64-w64-mingw32-objdump -p "$e" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
  echo "$n imports: ${dlls//$'\n'/ }"
  for d in $dlls; do
    case "$d" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll) ;;
      *) echo "$n needs $d beside it: not statically linked" >&2; exit 1 ;;
    esac
  done
done

# The native test binary, whose end-to-end cases start the .exe.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target velmora_tests

export WINEDEBUG=-all
export WINEPREFIX="$win/wineprefix"
# No Mono or Gecko installers: the tool needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
echo "Starting Wine in $WINEPREFIX"
wineboot -i >/dev/null 2>&1

count=$("$BUILD/velmora_tests" --gtest_list_tests --gtest_filter="$E2E_FILTER" | grep -c '^  ' || true)
if [ "$count" -eq 0 ]; then
  echo "no end-to-end tests match $E2E_FILTER" >&2
  exit 1
fi
case "$exe" in
  *' '*) echo "the tests split VELMORA_TC_CMD at spaces: build in a path without any ($exe)" >&2; exit 1 ;;
esac
ti_count=$("$BUILD/velmora_tests" --gtest_list_tests --gtest_filter="$E2E_FILTER" |
  awk '/^[^ ]/ {suite = $1} /^  / && (suite ~ /^Ti[A-Z]/) {n++} END {print n + 0}')
echo "Running $count end-to-end tests against $exe and $ti_exe under Wine ($ti_count of velmora_ti)"
VELMORA_TC_HOST=windows VELMORA_TC_CMD="wine $exe" VELMORA_TI_CMD="wine $ti_exe" \
  "$BUILD/velmora_tests" --gtest_filter="$E2E_FILTER" --gtest_brief=1
# The console path once: Wine gives a program whose stdout is a terminal a
# console, so the messages go through WriteConsoleW.
echo "Running the .exe on a terminal under Wine"
VELMORA_TC_HOST=windows VELMORA_TC_CMD="wine $exe" \
  "$BUILD/velmora_tests" --gtest_filter='TerminalRun.WindowsConsole*' --gtest_brief=1

# The Windows zip: unpacked, its velmora_tc.exe converts the demo's sample
# files as the native build does (the same DDS files; for one file the same
# console bytes with CR LF line ends), and its velmora_ti.exe lists one as
# the native build does.
make windows-package BUILD="$BUILD" JOBS="$JOBS"
zip=$(ls "$win"/velmora-tc-*-windows-x64.zip)
cmake --build "$BUILD" -j "$JOBS" --target velmora_tc velmora_ti velmora_samples
unzipped=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$unzipped"' EXIT
# Wine names the POSIX root drive Z:, with backslashes.
wine_path() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
(cd "$unzipped" && cmake -E tar xf "$zip")
echo "$(basename "$zip") holds: $(cd "$unzipped" && find . -type f | sort | tr '\n' ' ')"
zexe=$(ls "$unzipped"/velmora-tc-*-windows-x64/velmora_tc.exe)
mkdir "$unzipped/demo" "$unzipped/native" "$unzipped/windows"
"$BUILD/velmora_samples" "$unzipped/demo" >/dev/null
(cd "$unzipped/native" && "$root/$BUILD/velmora_tc" /- "$unzipped/demo/*.*" >/dev/null)
(cd "$unzipped/windows" && wine "$zexe" /- "$(wine_path "$unzipped/demo/*.*")" >/dev/null)
diff -r "$unzipped/native" "$unzipped/windows"
(cd "$unzipped/native" && "$root/$BUILD/velmora_tc" /f "$unzipped/demo/scene.mld" | sed 's/$/\r/' >../native.txt)
(cd "$unzipped/windows" && wine "$zexe" /f "$(wine_path "$unzipped/demo/scene.mld")" >../windows.txt)
cmp "$unzipped/native.txt" "$unzipped/windows.txt"
echo "the zip's velmora_tc.exe under Wine: $(ls "$unzipped/windows" | wc -l) files, the same as the native build's"
# The zip's velmora_ti.exe lists a demo file as the native velmora_ti does.
ziti=$(ls "$unzipped"/velmora-tc-*-windows-x64/velmora_ti.exe)
"$root/$BUILD/velmora_ti" list "$unzipped/demo/props.mll" | sed 's/$/\r/' >"$unzipped/native-ti.txt"
wine "$ziti" list "$(wine_path "$unzipped/demo/props.mll")" >"$unzipped/windows-ti.txt"
cmp "$unzipped/native-ti.txt" "$unzipped/windows-ti.txt"
echo "the zip's velmora_ti.exe under Wine: $(($(wc -l <"$unzipped/windows-ti.txt") - 1)) textures listed, as the native build lists them"
