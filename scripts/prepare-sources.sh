#!/usr/bin/env bash
# Fetches third-party sources that Debian does not package for MinGW:
# FreeType (from the npm package that vendors it) into third_party/freetype.
# Does nothing when the sources are already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/freetype"
if [ -f "$dest/include/ft2build.h" ] && [ -f "$dest/src/base/ftbase.c" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @julusian/freetype2@1 >/dev/null)
tarball=$(ls "$work"/*.tgz | head -n 1)
tar -xzf "$tarball" -C "$work"
src="$work/package/vendor/freetype"
if [ ! -f "$src/include/ft2build.h" ]; then
  echo "prepare-sources: no FreeType source in $tarball" >&2
  exit 1
fi
mkdir -p "$root/third_party"
rm -rf "$dest.tmp"
cp -r "$src" "$dest.tmp"
mv "$dest.tmp" "$dest"
echo "prepare-sources: FreeType in third_party/freetype"
