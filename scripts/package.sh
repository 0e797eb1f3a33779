#!/usr/bin/env bash
# Makes the release packages: dist/QarnAnalyzer-<version>-windows-x64.zip and
# dist/QarnAnalyzer-<version>-linux-x86_64.tar.gz, each with the VST 2.4
# plug-in, the VST 3 bundle, the CLAP module, the user's guide (README.md up
# to its developers' part) and the licences of what the binaries contain.
#
#   package.sh                      install, build both trees, package both
#   package.sh --windows DLL        package this DLL only, without building
#   package.sh --linux SO           package this .so only, without building
#   package.sh ... --windows-vst3 BUNDLE / --linux-vst3 BUNDLE
#                                   the VST 3 bundle (default: the one in the
#                                   DLL's or .so's build tree)
#   package.sh ... --windows-clap FILE / --linux-clap FILE
#                                   the CLAP module (default: the one in the
#                                   DLL's or .so's build tree)
#   package.sh ... --out DIR        write the packages to DIR (default dist/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

die() { echo "package: $*" >&2; exit 1; }

dll="" so="" dllvst3="" sovst3="" dllclap="" soclap="" out="$root/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) dll=$2; shift 2 ;;
    --linux) so=$2; shift 2 ;;
    --windows-vst3) dllvst3=$2; shift 2 ;;
    --linux-vst3) sovst3=$2; shift 2 ;;
    --windows-clap) dllclap=$2; shift 2 ;;
    --linux-clap) soclap=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) die "unknown argument $1 (see the header of $0)" ;;
  esac
done
if [ -z "$dll" ] && [ -z "$so" ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh
  dll=build/mingw/src/plugin/QarnAnalyzer.dll
  so=build/native/src/plugin/QarnAnalyzer.so
fi

# A build tree keeps the bundle in vst3/ and the CLAP module in clap/,
# beside src/plugin/.
[ -n "$dll" ] && [ -z "$dllvst3" ] && dllvst3=$(dirname "$dll")/../../vst3/QarnAnalyzer.vst3
[ -n "$so" ] && [ -z "$sovst3" ] && sovst3=$(dirname "$so")/../../vst3/QarnAnalyzer.vst3
[ -n "$dll" ] && [ -z "$dllclap" ] && dllclap=$(dirname "$dll")/../../clap/QarnAnalyzer.clap
[ -n "$so" ] && [ -z "$soclap" ] && soclap=$(dirname "$so")/../../clap/QarnAnalyzer.clap

version=$(sed -n 's/^project(QarnAnalyzer VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no project version in CMakeLists.txt"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The version of an installed Debian package, or nothing.
debver() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || true; }

# The user's guide: README.md up to the developers' part, without pictures
# (they stay in the source tree): the blocks between "<!-- pictures -->"
# and "<!-- end of pictures -->" go with the sentences that introduce them,
# as does the note about the second part.
guide() {
  awk '/^## For developers/ { exit }
       /^<!-- pictures -->$/ { pictures = 1; next }
       /^<!-- end of pictures -->$/ { pictures = 0; next }
       pictures || /^!\[/ { next }
       /^The first part of this file is/ { skip = 1 }
       skip && /^$/ { skip = 0; next }
       !skip { print }' README.md | cat -s
}

# notices PLATFORM: NOTICES.txt, one entry per licence the build ships.
notices() {
  local platform=$1 ft
  echo "Qarn Analyzer $version for $platform"
  echo
  echo "This plug-in contains the following third-party software. Their"
  echo "licences are in the folder licences/."
  echo
  if [ "$platform" = "Windows (64-bit)" ]; then
    ft=$(cat third_party/freetype/.debian-version 2>/dev/null || true)
    echo "- FreeType ${ft:-2.12.1} (Debian's source package), compiled in, under the"
    echo "  FreeType License: licences/FreeType-FTL.txt."
  else
    ft=$(debver libfreetype6)
    echo "- FreeType${ft:+ $ft} (the system's libfreetype), which draws the editor's"
    echo "  text, under the FreeType License: licences/FreeType-FTL.txt."
  fi
  echo "  Portions of this software are copyright (C) 2022 The FreeType Project"
  echo "  (www.freetype.org). All rights reserved."
  echo "- The font Bitstream Vera Sans (Vera.ttf, unmodified), embedded:"
  echo "  licences/Bitstream-Vera.txt. Bitstream Vera is a trademark of Bitstream, Inc."
  if [ "$platform" = "Windows (64-bit)" ]; then
    echo "- zlib $(debver libz-mingw-w64-dev | sed 's/+.*//') (Debian's MinGW-w64 build), linked in: licences/zlib.txt."
    echo "- The GCC runtime libraries libgcc and libstdc++ (MinGW-w64 GCC"
    echo "  $(debver g++-mingw-w64-x86-64)), linked in under the GNU GPL version 3 with the GCC"
    echo "  Runtime Library Exception 3.1: licences/GCC-runtime-exception.txt."
    echo "- The MinGW-w64 runtime (start-up code and C library support), linked in:"
    echo "  licences/MinGW-w64-runtime.txt."
  else
    echo "- The GCC runtime libraries libgcc and libstdc++ (GCC $(debver g++-12 | sed 's/-.*//')), linked in"
    echo "  under the GNU GPL version 3 with the GCC Runtime Library Exception 3.1:"
    echo "  licences/GCC-runtime-exception.txt."
  fi
}

# stage NAME PLUGIN BUNDLE MODULE CLAP STRIP PLATFORM LICENCES...: the
# package's folder in $work/NAME; MODULE is the VST 3 module's path inside
# the bundle.
stage() {
  local name=$1 plugin=$2 bundle=$3 module=$4 clap=$5 strip=$6 platform=$7
  shift 7
  local dir="$work/$name"
  [ -f "$plugin" ] || die "no plug-in at $plugin: run scripts/build.sh"
  [ -f "$bundle/$module" ] || die "no VST 3 bundle at $bundle: run scripts/build.sh"
  [ -f "$clap" ] || die "no CLAP module at $clap: run scripts/build.sh"
  mkdir -p "$dir/licences" "$dir/QarnAnalyzer.vst3/Contents/Resources" "$dir/QarnAnalyzer.vst3/$(dirname "$module")"
  cp "$plugin" "$clap" "$dir/"
  cp "$bundle/$module" "$dir/QarnAnalyzer.vst3/$module"
  cp "$bundle/Contents/Resources/moduleinfo.json" "$dir/QarnAnalyzer.vst3/Contents/Resources/"
  # Symbols and debugging data stay in the build tree.
  "$strip" --strip-unneeded "$dir/$(basename "$plugin")" "$dir/QarnAnalyzer.vst3/$module" "$dir/QarnAnalyzer.clap"
  guide >"$dir/README.md"
  notices "$platform" >"$dir/NOTICES.txt"
  local l
  for l in "$@"; do
    [ -f "resources/licences/$l" ] || die "missing resources/licences/$l"
    cp "resources/licences/$l" "$dir/licences/"
  done
}

if [ -n "$dll" ]; then
  name=QarnAnalyzer-$version-windows-x64
  stage "$name" "$dll" "$dllvst3" Contents/x86_64-win/QarnAnalyzer.vst3 "$dllclap" x86_64-w64-mingw32-strip "Windows (64-bit)" \
    FreeType-FTL.txt Bitstream-Vera.txt zlib.txt GCC-runtime-exception.txt MinGW-w64-runtime.txt
  # Windows users read the text files with Notepad: CRLF line ends.
  find "$work/$name" -name '*.txt' -o -name '*.md' | while read -r f; do sed -i 's/\r*$/\r/' "$f"; done
  rm -f "$out/$name.zip"
  (cd "$work" && zip -qrX "$out/$name.zip" "$name")
  echo "package: $out/$name.zip"
fi
if [ -n "$so" ]; then
  name=QarnAnalyzer-$version-linux-x86_64
  stage "$name" "$so" "$sovst3" Contents/x86_64-linux/QarnAnalyzer.so "$soclap" strip "Linux (x86-64)" FreeType-FTL.txt Bitstream-Vera.txt GCC-runtime-exception.txt
  tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$out/$name.tar.gz" "$name"
  echo "package: $out/$name.tar.gz"
fi
