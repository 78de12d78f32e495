#!/usr/bin/env bash
# Removes the files that one `make install` put in place, as listed in its
# install_manifest.txt (one path a line, without DESTDIR: give the same
# DESTDIR in the environment as to make install), and then the
# package's own documentation folder when it is left empty. Nothing else is
# touched: folders such as bin/ stay.
#
# Usage: tools/uninstall.sh BUILD/install_manifest.txt
set -euo pipefail
manifest=${1:?usage: tools/uninstall.sh BUILD/install_manifest.txt}
if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest not found: nothing was installed from this build" >&2
  exit 1
fi
# The manifest's last line has no line feed.
while IFS= read -r line || [ -n "$line" ]; do
  [ -n "$line" ] || continue
  f="${DESTDIR:-}$line"
  if [ -e "$f" ] || [ -L "$f" ]; then
    rm -f -- "$f"
    echo "removed $f"
  fi
  case "$f" in
    */share/doc/velmora-tc/*) rmdir -- "${f%/*}" 2>/dev/null || true ;;
  esac
done <"$manifest"
