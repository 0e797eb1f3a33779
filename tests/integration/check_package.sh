#!/usr/bin/env bash
# A release package as a user gets it: made by scripts/package.sh from the
# built plug-in, unpacked into a fresh folder, its files complete, and the
# plug-ins (VST 2.4, the VST 3 bundle and the CLAP module) loaded from there
# by qarn-host.
# Usage: check_package.sh native|wine HOST PLUGIN VERSION
. "$(dirname "$0")/common.sh"
host=$2 plugin=$3 version=$4
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ "$mode" = wine ]; then
  name=QarnAnalyzer-$version-windows-x64
  archive=$name.zip
  binary=QarnAnalyzer.dll
  module=QarnAnalyzer.vst3/Contents/x86_64-win/QarnAnalyzer.vst3
  licences="Bitstream-Vera.txt FreeType-FTL.txt GCC-runtime-exception.txt MinGW-w64-runtime.txt zlib.txt"
  installer=$name-setup.exe
  bash "$root/scripts/package.sh" --windows "$plugin" --out "$tmp/dist" >/dev/null
else
  name=QarnAnalyzer-$version-linux-x86_64
  archive=$name.tar.gz
  binary=QarnAnalyzer.so
  module=QarnAnalyzer.vst3/Contents/x86_64-linux/QarnAnalyzer.so
  licences="Bitstream-Vera.txt FreeType-FTL.txt GCC-runtime-exception.txt"
  installer=$(cd "$root" && echo "qarn-analyzer_$(sed -n '1s/^qarn-analyzer (\([^)]*\)).*/\1/p' packaging/linux/changelog)_amd64.deb")
  bash "$root/scripts/package.sh" --linux "$plugin" --out "$tmp/dist" >/dev/null
fi
# The installer beside the archive has checks of its own (check_deb.sh, check_setup.sh).
[ "$(ls "$tmp/dist")" = "$(printf '%s\n' "$archive" "$installer" | sort)" ] ||
  fail "expected only $archive and $installer, got: $(ls "$tmp/dist")"

mkdir "$tmp/user"
case "$archive" in
  *.zip) unzip -q "$tmp/dist/$archive" -d "$tmp/user" ;;
  *) tar -xzf "$tmp/dist/$archive" -C "$tmp/user" ;;
esac
dir=$tmp/user/$name
expected=$(printf '%s\n' "$binary" "$module" QarnAnalyzer.clap QarnAnalyzer.vst3/Contents/Resources/moduleinfo.json NOTICES.txt \
  README.md $(printf 'licences/%s\n' $licences) | sort)
actual=$(cd "$tmp/user" && find . -type f | sed "s|^\./$name/||" | sort)
[ "$actual" = "$expected" ] || fail "package files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"

# Each notice is the text it claims to be, and NOTICES.txt points at each.
while read -r file phrase; do
  [ -f "$dir/licences/$file" ] || continue
  grep -qF "$phrase" "$dir/licences/$file" || fail "$file lacks \"$phrase\""
  grep -qF "licences/$file" "$dir/NOTICES.txt" || fail "NOTICES.txt does not name $file"
done <<'EOF'
FreeType-FTL.txt The FreeType Project LICENSE
Bitstream-Vera.txt Bitstream Vera is a trademark of Bitstream, Inc.
zlib.txt Jean-loup Gailly and Mark Adler
GCC-runtime-exception.txt GCC RUNTIME LIBRARY EXCEPTION
MinGW-w64-runtime.txt mingw-w64
EOF
grep -qF "Portions of this software are copyright" "$dir/NOTICES.txt" || fail "NOTICES.txt lacks FreeType's credit"
if [ "$mode" = wine ]; then
  grep -qE "FreeType 2\.12\.1\+" "$dir/NOTICES.txt" || fail "NOTICES.txt does not name the DLL's FreeType 2.12.1"
  grep -q $'\r$' "$dir/README.md" || fail "README.md without Windows line ends"
fi

# The guide is the user's part only, with both systems' install folders.
guide=$(tr -d '\r' <"$dir/README.md")
for phrase in "### Installing" '~/.lxvst' 'Common Files\VST2' '~/.vst3' 'Common Files\VST3' '~/.clap' 'Common Files\CLAP' \
  "Qarn Analyzer.defaults" "MIDI Learn"; do
  grep -qF "$phrase" <<<"$guide" || fail "README.md lacks \"$phrase\""
done
! grep -qE "^## For developers|^!\[|<!--" <<<"$guide" || fail "README.md carries the developers' part or pictures"
# Nothing that only reads right in the source tree: no file of docs/ (not
# packaged), no sentence left introducing a picture that is gone. A
# paragraph ending in ":" goes on with a list, a table or an indented block.
! grep -q "docs/" <<<"$guide" || fail "README.md points into docs/: $(grep "docs/" <<<"$guide")"
dangling=$(awk 'ended && NF { if ($0 !~ /^(- |\| |    |[0-9]+\. )/) print last; ended = 0 }
                !NF { ended = colon }
                NF { last = $0; colon = /:$/; ended = 0 }
                END { if (colon) print last }' <<<"$guide")
[ -z "$dangling" ] || fail "README.md introduces what is not there: $dangling"

out=$(run_host "$host" info "$dir/$binary" | tr -d '\r')
grep -qxF "name: Qarn Analyzer" <<<"$out" || fail "the unpacked plug-in does not load: $out"
grep -qxF "parameters: 13" <<<"$out" || fail "the unpacked plug-in reports: $out"
out=$(run_host "$host" info "$dir/QarnAnalyzer.vst3" | tr -d '\r')
grep -qxF "parameters: 13" <<<"$out" || fail "the unpacked VST 3 bundle does not load: $out"
out=$(run_host "$host" info "$dir/QarnAnalyzer.clap" | tr -d '\r')
grep -qxF "parameters: 13" <<<"$out" || fail "the unpacked CLAP module does not load: $out"
echo "ok: $archive"
