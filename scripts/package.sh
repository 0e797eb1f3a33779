#!/usr/bin/env bash
# Makes the release packages: dist/QarnAnalyzer-<version>-windows-x64.zip and
# dist/QarnAnalyzer-<version>-linux-x86_64.tar.gz, each with the VST 2.4
# plug-in, the VST 3 bundle, the CLAP module, the user's guide (README.md up
# to its developers' part) and the licences of what the binaries contain;
# and the installers that put the same files where hosts look:
# dist/QarnAnalyzer-<version>-windows-x64-setup.exe (NSIS, from
# packaging/windows/setup.nsi) and dist/qarn-analyzer_<version>_amd64.deb
# (a native package: its version is the top entry of packaging/linux/changelog,
# which must be the CMake version). The
# live program goes into both when its build tree has it.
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
#   package.sh ... --windows-live EXE / --linux-live FILE
#                                   the live program (default: the one in the
#                                   same build tree, if built)
#   package.sh ... --out DIR        write the packages to DIR (default dist/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

die() { echo "package: $*" >&2; exit 1; }

dll="" so="" dllvst3="" sovst3="" dllclap="" soclap="" dlllive="" solive="" out="$root/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) dll=$2; shift 2 ;;
    --linux) so=$2; shift 2 ;;
    --windows-vst3) dllvst3=$2; shift 2 ;;
    --linux-vst3) sovst3=$2; shift 2 ;;
    --windows-clap) dllclap=$2; shift 2 ;;
    --linux-clap) soclap=$2; shift 2 ;;
    --windows-live) dlllive=$2; shift 2 ;;
    --linux-live) solive=$2; shift 2 ;;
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
# The live program, wherever its build tree keeps it; none built, none packaged.
live_in() { find "$(dirname "$1")/../.." -name "$2" -type f -perm -u+x -not -path '*/CMakeFiles/*' 2>/dev/null | head -n 1; }
[ -n "$dll" ] && [ -z "$dlllive" ] && dlllive=$(live_in "$dll" QarnAnalyzerLive.exe)
[ -n "$so" ] && [ -z "$solive" ] && solive=$(live_in "$so" qarn-live)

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

  # The setup program installs the zip's files where hosts look
  # (packaging/windows/setup.nsi), the live program too when built.
  {
    echo '!macro InstallLicences'
    for l in "$work/$name"/licences/*.txt; do echo "  File \"$l\""; done
    echo '!macroend'
    echo '!macro RemoveLicences DIR'
    for l in "$work/$name"/licences/*.txt; do echo "  Delete \"\${DIR}\\$(basename "$l")\""; done
    echo '!macroend'
  } >"$work/licences.nsh"
  live=()
  if [ -n "$dlllive" ]; then
    cp "$dlllive" "$work/QarnAnalyzerLive.exe"
    x86_64-w64-mingw32-strip --strip-unneeded "$work/QarnAnalyzerLive.exe"
    live=(-DLIVEEXE="$work/QarnAnalyzerLive.exe")
  fi
  version4=$(echo "$version.0.0.0" | cut -d. -f1-4)
  setup=$out/$name-setup.exe
  rm -f "$setup"
  makensis -V2 -NOCD -DVERSION="$version" -DVERSION4="$version4" -DSTAGE="$work/$name" -DLICENCES="$work/licences.nsh" \
    -DOUTFILE="$setup" "${live[@]}" packaging/windows/setup.nsi >"$work/makensis.log" 2>&1 ||
    die "makensis failed: $(cat "$work/makensis.log")"
  echo "package: $setup"
fi
if [ -n "$so" ]; then
  name=QarnAnalyzer-$version-linux-x86_64
  stage "$name" "$so" "$sovst3" Contents/x86_64-linux/QarnAnalyzer.so "$soclap" strip "Linux (x86-64)" FreeType-FTL.txt Bitstream-Vera.txt GCC-runtime-exception.txt
  tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$out/$name.tar.gz" "$name"
  echo "package: $out/$name.tar.gz"
fi

# debtext FILE: a text as the body of a Debian control or copyright field
# (each line indented by one space, an empty line as " .").
debtext() { sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' "$1"; }

# The Debian package: the three formats where Debian's own plug-in packages
# put theirs (and hosts scan), the live program with its menu entry when
# built, the guide and a machine-readable copyright. Depends is what
# dpkg-shlibdeps finds the binaries link.
if [ -n "$so" ]; then
  debversion=$(sed -n '1s/^qarn-analyzer (\([^)]*\)).*/\1/p' packaging/linux/changelog)
  # A native package (no Debian revision): the file is qarn-analyzer_<version>_amd64.deb.
  [ "$debversion" = "$version" ] ||
    die "packaging/linux/changelog's top entry is ${debversion:-unreadable}, not $version: add an entry for $version"
  stagedir=$work/QarnAnalyzer-$version-linux-x86_64
  src=$work/debsrc
  pkg=$src/debian/qarn-analyzer
  doc=$pkg/usr/share/doc/qarn-analyzer
  (
    umask 022
    mkdir -p "$pkg/DEBIAN" "$pkg/usr/lib/vst" "$pkg/usr/lib/vst3" "$pkg/usr/lib/clap" "$doc"
    # Plug-ins are loaded, not run: no execute bit.
    install -m 0644 "$stagedir/QarnAnalyzer.so" "$pkg/usr/lib/vst/"
    cp -r "$stagedir/QarnAnalyzer.vst3" "$pkg/usr/lib/vst3/"
    install -m 0644 "$stagedir/QarnAnalyzer.clap" "$pkg/usr/lib/clap/"
    strip --remove-section=.comment --remove-section=.note "$pkg/usr/lib/vst/QarnAnalyzer.so" "$pkg/usr/lib/clap/QarnAnalyzer.clap" \
      "$pkg/usr/lib/vst3/QarnAnalyzer.vst3/Contents/x86_64-linux/QarnAnalyzer.so"
    guide | gzip -9n >"$doc/README.md.gz"
    gzip -9n <packaging/linux/changelog >"$doc/changelog.gz"
    if [ -n "$solive" ]; then
      install -D -m 0755 "$solive" "$pkg/usr/bin/qarn-live"
      strip --strip-unneeded --remove-section=.comment --remove-section=.note "$pkg/usr/bin/qarn-live"
      if [ -f resources/linux/qarn-live.desktop ]; then
        install -D -m 0644 resources/linux/qarn-live.desktop "$pkg/usr/share/applications/qarn-live.desktop"
      fi
      if [ -f resources/linux/qarn-live.png ]; then
        # The icon theme's folder is named after the picture's size.
        size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' \
          resources/linux/qarn-live.png)
        install -D -m 0644 resources/linux/qarn-live.png "$pkg/usr/share/icons/hicolor/$size/apps/qarn-live.png"
      fi
      if [ -f packaging/linux/qarn-live.1 ]; then
        install -d "$pkg/usr/share/man/man1"
        gzip -9n <packaging/linux/qarn-live.1 >"$pkg/usr/share/man/man1/qarn-live.1.gz"
      fi
    fi
    find "$pkg/usr/lib" -type f -exec chmod 0644 {} +
    find "$pkg" -type d -exec chmod 0755 {} +
    cat >"$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Qarn Analyzer
Upstream-Contact: Halvorix <packages@halvorix.example>
Source: https://www.halvorix.example/qarn-analyzer

Files: *
Copyright: 2026 Halvorix
 2003 Bitstream, Inc.
 1986-2019 Free Software Foundation, Inc.
License: Halvorix and Bitstream and GPL-3+ with GCC-exception-3.1
Comment: The plug-ins embed the font Bitstream Vera Sans, unmodified, and
 link the GCC runtime libraries libgcc and libstdc++ (GCC $(debver g++-12 | sed 's/-.*//')) statically.
 FreeType, zlib, X11 and OpenGL are the system's libraries, named in the
 package's dependencies.

License: Halvorix
 Qarn Analyzer is made and distributed by Halvorix, who keep every right
 that the licences of the parts named above do not grant.

License: Bitstream
$(awk 'body && !NF { exit } body { print } prev == "" && /^License: Bitstream$/ { body = 1 } { prev = $0 }' \
  resources/licences/Bitstream-Vera.txt | sed 's/[[:space:]]*$//')

License: GPL-3+ with GCC-exception-3.1
$(debtext resources/licences/GCC-runtime-exception.txt)
COPYRIGHT
    printf 'Source: qarn-analyzer\n\nPackage: qarn-analyzer\nArchitecture: amd64\n' >"$src/debian/control"
    bins=$(find "$pkg/usr" -type f \( -name '*.so' -o -name '*.clap' -o -path '*/usr/bin/*' \))
    depends=$(cd "$src" && dpkg-shlibdeps -O $(printf -- '-e%s ' $bins) 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')
    [ -n "$depends" ] || die "dpkg-shlibdeps found no dependencies: $(cat "$work/shlibdeps.log")"
    {
      echo "Package: qarn-analyzer"
      echo "Version: $debversion"
      echo "Architecture: amd64"
      echo "Maintainer: Halvorix <packages@halvorix.example>"
      echo "Installed-Size: $(du -sk --exclude=DEBIAN "$pkg" | cut -f1)"
      echo "Depends: $depends"
      echo "Section: sound"
      echo "Priority: optional"
      echo "Homepage: https://www.halvorix.example/qarn-analyzer"
      echo "Description: $(head -n 1 packaging/linux/description)"
      tail -n +2 packaging/linux/description
      if [ -n "$solive" ]; then
        echo " ."
        echo " With it comes qarn-live, the same analyzer as a program of its own"
        echo " that shows what the system plays or a microphone hears."
      fi
    } >"$pkg/DEBIAN/control"
    (cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"
    chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
  )
  deb=$out/qarn-analyzer_${debversion}_amd64.deb
  rm -f "$deb"
  # File times no later than the changelog's entry: the same binaries give
  # the same package.
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/linux/changelog -STimestamp) \
    dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
  echo "package: $deb"
fi
