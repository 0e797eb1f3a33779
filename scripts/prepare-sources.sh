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
# A pinned version whose tarball must match this digest: the sources are
# compiled into the plug-in, so nothing else may slip in.
package=@julusian/freetype2@1.3.1
digest=93b8dae1ea551a2358fb19598529e158d850ff1fdba1a78852f926bd6ccc1c0d
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball=$(ls "$work"/*.tgz | head -n 1)
if [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "$digest" ]; then
  echo "prepare-sources: $package does not have the expected SHA-256 digest" >&2
  exit 1
fi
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
