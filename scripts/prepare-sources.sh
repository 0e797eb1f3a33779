#!/usr/bin/env bash
# Fetches third-party sources that Debian does not package for MinGW:
# FreeType, from Debian's security-maintained source package (Debian's
# patches applied), into third_party/freetype. The archive's signatures
# verify it. Uses a private apt configuration, so the machine's own apt
# sources and lists stay as they are. Does nothing when the sources are
# already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/freetype"
stamp="$dest/.debian-version"
# The native build links Debian's libfreetype-dev, which is this upstream
# release on Debian 12; the Windows build must draw with the same one.
upstream=2.12.1

die() { echo "prepare-sources: $*" >&2; exit 1; }

if grep -qs "^$upstream+" "$stamp" && [ -f "$dest/include/ft2build.h" ] && [ -f "$dest/src/base/ftbase.c" ]; then
  exit 0
fi
command -v dpkg-source >/dev/null 2>&1 || die "dpkg-source missing (package dpkg-dev): run scripts/install-deps.sh"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || die "$keyring missing (package debian-archive-keyring)"

# The machine's mirror for a suite, from its deb822 and one-line sources.
mirror_of() {
  local suite=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v want="$suite" '
      function flush() { if (deb && hit && uri != "") print uri; deb = hit = 0; uri = "" }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      tolower($1) == "types:"  { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "uris:"   { uri = $2 }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == want) hit = 1 }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI suite components...
    sed -e 's/\[[^]]*\]//' "$f" | awk -v want="$suite" '$1 == "deb" && $3 == want { print $2 }'
  done
}
main_mirror=$(mirror_of bookworm | head -n 1)
security_mirror=$(mirror_of bookworm-security | head -n 1)
[ -n "$main_mirror" ] || die "no apt source for bookworm on this machine"
[ -n "$security_mirror" ] || die "no apt source for bookworm-security on this machine"

cache="$root/third_party/debian-src"
mkdir -p "$cache/lists/partial" "$cache/cache/archives/partial" "$cache/work"
cat >"$cache/sources.list" <<EOF
deb-src [signed-by=$keyring] $main_mirror bookworm main
deb-src [signed-by=$keyring] $security_mirror bookworm-security main
EOF
apt_opts=(
  -o "Dir::Etc::SourceList=$cache/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$cache/lists" -o "Dir::Cache=$cache/cache"
)
echo "prepare-sources: reading Debian's source index ($main_mirror, $security_mirror)"
apt-get "${apt_opts[@]}" update -qq >"$cache/update.log" 2>&1 ||
  { cat "$cache/update.log" >&2; die "apt-get update of the private source lists failed"; }

rm -rf "$cache/work" && mkdir -p "$cache/work"
(cd "$cache/work" && apt-get "${apt_opts[@]}" source -qq freetype >"$cache/source.log" 2>&1) ||
  { cat "$cache/source.log" >&2; die "apt-get source freetype failed (is dpkg-dev installed and the mirror reachable?)"; }
dsc=$(ls "$cache"/work/freetype_*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || die "apt-get source left no freetype .dsc in $cache/work"
version=$(sed -n 's/^Version: //p' "$dsc")
case "$version" in
  "$upstream"+*) ;;
  *) die "Debian's freetype is $version, not $upstream: update the expected version with the native one" ;;
esac
src=$(find "$cache/work" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -n 1)
[ -n "$src" ] && [ -f "$src/include/ft2build.h" ] || die "no unpacked FreeType source in $cache/work"

rm -rf "$dest.tmp" "$dest"
mkdir -p "$root/third_party"
cp -r "$src" "$dest.tmp"
echo "$version" >"$dest.tmp/.debian-version"
mv "$dest.tmp" "$dest"
# The source indexes (about 20 MB) serve only this fetch.
rm -rf "$cache"
echo "prepare-sources: FreeType $version (Debian source, patches applied) in third_party/freetype"
