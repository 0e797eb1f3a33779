#!/usr/bin/env bash
# The Windows setup program under Wine, in a Wine prefix of its own:
#   check_setup.sh wine HOST.exe DLL
# scripts/package.sh builds it from the built DLL. A silent install (/S,
# /D= for the VST 2.4 folder) puts every file where it belongs and
# registers the uninstaller; qarn-host.exe loads the three formats from
# there; a second run over an older install (a damaged file, an older
# version in the registry) upgrades it in place; a run with /NOCLAP takes
# the CLAP module away; the quiet uninstall string leaves no file or key of
# ours, and what the user put beside ours (the defaults and settings files,
# another maker's plug-ins) stays.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
host=$(readlink -f "$2") dll=$(readlink -f "$3")
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in wine wineboot wineserver makensis; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done
tmp=$(mktemp -d)
# No menu builder: a Start-menu shortcut would become a desktop entry in the
# machine's own home.
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export XDG_DATA_HOME=$tmp/xdg-data XDG_CONFIG_HOME=$tmp/xdg-config
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
. "$here/x-env.sh"

# The live program comes along when its build tree has it, as package.sh
# takes it; named here, so that the check knows what the package holds.
live=$(find "$(dirname "$dll")/../.." -name QarnAnalyzerLive.exe -type f -not -path '*/CMakeFiles/*' | head -n 1)
bash "$root/scripts/package.sh" --windows "$dll" ${live:+--windows-live "$live"} --out "$tmp/dist" >/dev/null
setups=("$tmp"/dist/QarnAnalyzer-*-windows-x64-setup.exe)
[ ${#setups[@]} = 1 ] && [ -f "${setups[0]}" ] || fail "expected one setup program, got: $(ls "$tmp/dist")"
setup=${setups[0]}
version=$(basename "$setup" | sed 's/^QarnAnalyzer-\(.*\)-windows-x64-setup\.exe$/\1/')
unzip -q "$tmp"/dist/QarnAnalyzer-*-windows-x64.zip -d "$tmp/zip"
zipdir=$(echo "$tmp"/zip/QarnAnalyzer-*)

# Runs a Windows program, output in $tmp/wine.log; never on the caller's
# pipes, which Wine's server would hold.
win() {
  local status=0
  wine "$@" </dev/null >"$tmp/wine.log" 2>&1 || status=$?
  return $status
}
win wineboot -i || fail "wineboot: $(cat "$tmp/wine.log")"
# One server for the whole run: each program then starts in about a second.
(setsid wineserver -p </dev/null >/dev/null 2>&1 &)
c=$WINEPREFIX/drive_c
users_appdata=$c/users/$(id -un)/AppData/Roaming
[ -d "$users_appdata" ] || fail "no AppData\\Roaming in the new prefix"

# The user's own files, beside where ours go.
mkdir -p "$users_appdata/Halvorix" "$c/Audio/VST Plugins" "$c/Program Files/Common Files/VST3/Other.vst3" \
  "$c/Program Files/Common Files/CLAP"
echo "readings-levels=1" >"$users_appdata/Halvorix/Qarn Analyzer.settings"
echo "defaults" >"$users_appdata/Halvorix/Qarn Analyzer.defaults"
for f in "$c/Audio/VST Plugins/Other.dll" "$c/Program Files/Common Files/VST3/Other.vst3/x" \
  "$c/Program Files/Common Files/CLAP/Other.clap"; do echo other >"$f"; done
# Everything but Wine's own moving parts (temporary files, its logs).
snapshot() { (cd "$c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort); }
snapshot >"$tmp/before"

expected_files() {  # expected_files [noclap]: ours, as installed, relative to drive_c
  local l
  echo "./Program Files/Common Files/VST3/QarnAnalyzer.vst3/Contents/x86_64-win/QarnAnalyzer.vst3"
  echo "./Program Files/Common Files/VST3/QarnAnalyzer.vst3/Contents/Resources/moduleinfo.json"
  [ "${1:-}" = noclap ] || echo "./Program Files/Common Files/CLAP/QarnAnalyzer.clap"
  echo "./Audio/VST Plugins/QarnAnalyzer.dll"
  for f in Uninstall.exe README.txt NOTICES.txt; do echo "./Program Files/Halvorix/Qarn Analyzer/$f"; done
  if [ -n "$live" ]; then
    echo "./Program Files/Halvorix/Qarn Analyzer/QarnAnalyzerLive.exe"
    echo "./ProgramData/Microsoft/Windows/Start Menu/Programs/Qarn Analyzer Live.lnk"
  fi
  for l in "$zipdir"/licences/*; do echo "./Program Files/Halvorix/Qarn Analyzer/licences/$(basename "$l")"; done
}
# check_files STEP [noclap]: new files since the snapshot must be exactly
# ours (folders aside).
check_files() {
  local step=$1 added
  shift
  added=$(comm -13 "$tmp/before" <(snapshot) | while read -r f; do [ -d "$c/$f" ] || echo "$f"; done)
  [ "$added" = "$(expected_files "$@" | sort)" ] ||
    fail "$step: installed files differ from the expected:"$'\n'"$(diff <(expected_files "$@" | sort) <(echo "$added"))"
  cmp -s "$zipdir/QarnAnalyzer.dll" "$c/Audio/VST Plugins/QarnAnalyzer.dll" || fail "the installed DLL is not the packaged one"
  [ "${1:-}" = noclap ] || cmp -s "$zipdir/QarnAnalyzer.clap" "$c/Program Files/Common Files/CLAP/QarnAnalyzer.clap" ||
    fail "the installed CLAP module is not the packaged one"
  cmp -s "$zipdir/QarnAnalyzer.vst3/Contents/x86_64-win/QarnAnalyzer.vst3" \
    "$c/Program Files/Common Files/VST3/QarnAnalyzer.vst3/Contents/x86_64-win/QarnAnalyzer.vst3" ||
    fail "the installed VST 3 module is not the packaged one"
}
uninstkey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QarnAnalyzer'
ownkey='HKLM\Software\Halvorix'
# export_key KEY: the key with its values and subkeys, as text in
# $tmp/reg.txt (reg writes UTF-16); fails when the key is missing.
export_key() {
  rm -f "$tmp/reg.out"
  win reg export "$1" "$(winepath -w "$tmp/reg.out")" /y || return 1
  iconv -f UTF-16 -t UTF-8 "$tmp/reg.out" | tr -d '\r' >"$tmp/reg.txt"
}
# regvalue NAME: the first value of that name in $tmp/reg.txt, a string
# without reg's quotes and escapes, a number as 0x...
regvalue() {
  sed -n "s/^\"$1\"=//p" "$tmp/reg.txt" | head -n 1 |
    sed 's/^dword:/0x/; s/^"\(.*\)"$/\1/; s/\\\\/\x01/g; s/\\"/"/g; s/\x01/\\/g'
}
check_registry() {
  export_key "$uninstkey" || fail "no uninstall entry: $(cat "$tmp/wine.log")"
  local name expected size actual
  for name in DisplayName Publisher DisplayVersion UninstallString QuietUninstallString; do
    case $name in
      DisplayName) expected="Qarn Analyzer" ;;
      Publisher) expected=Halvorix ;;
      DisplayVersion) expected=$version ;;
      UninstallString) expected='"C:\Program Files\Halvorix\Qarn Analyzer\Uninstall.exe"' ;;
      QuietUninstallString) expected='"C:\Program Files\Halvorix\Qarn Analyzer\Uninstall.exe" /S' ;;
    esac
    [ "$(regvalue $name)" = "$expected" ] || fail "$name is $(regvalue $name), not $expected"
  done
  # In KB: what the installed files take, within 10 %.
  size=$(regvalue EstimatedSize)
  actual=$(du -skc "$c/Program Files/Halvorix" "$c/Program Files/Common Files/VST3/QarnAnalyzer.vst3" \
    "$c/Program Files/Common Files/CLAP/QarnAnalyzer.clap" "$c/Audio/VST Plugins/QarnAnalyzer.dll" 2>/dev/null |
    tail -n 1 | cut -f1)
  [ -n "$size" ] && [ $((size)) -gt $((actual * 9 / 10)) ] && [ $((size)) -lt $((actual * 11 / 10)) ] ||
    fail "EstimatedSize ${size:-missing} KB for $actual KB installed"
}
loads() {  # loads PATH...: qarn-host.exe loads each and passes audio through
  local p out
  for p in "$@"; do
    win "$host" info "$p" || fail "qarn-host.exe cannot load $p: $(cat "$tmp/wine.log")"
    grep -q "^parameters: 13" "$tmp/wine.log" || fail "$p reports: $(cat "$tmp/wine.log")"
    win "$host" run "$p" --gen noise:0.9 --seconds 0.2 --rate 48000 --block 512 --check-passthrough ||
      fail "$p: $(cat "$tmp/wine.log")"
    grep -q "passthrough: bit-exact" "$tmp/wine.log" || fail "$p: $(cat "$tmp/wine.log")"
    echo "ok: $p"
  done
}

# ---- silent install ------------------------------------------------------------
# /D= takes the rest of the command line as it stands, spaces and all: through
# cmd, as an administrator types it (wine would quote the argument).
win cmd /c "$(winepath -w "$setup") /S /D=C:\Audio\VST Plugins" || fail "the silent install failed: $(cat "$tmp/wine.log")"
check_files "first install"
check_registry
loads 'C:\Program Files\Common Files\VST3\QarnAnalyzer.vst3' 'C:\Program Files\Common Files\CLAP\QarnAnalyzer.clap' \
  'C:\Audio\VST Plugins\QarnAnalyzer.dll'
if [ -n "$live" ]; then
  win 'C:\Program Files\Halvorix\Qarn Analyzer\QarnAnalyzerLive.exe' --help || fail "the installed live program: $(cat "$tmp/wine.log")"
  grep -q "^usage: qarn-live" "$tmp/wine.log" || fail "the installed live program says: $(cat "$tmp/wine.log")"
fi

# ---- upgrade in place: over an older version with a damaged file, no /D= ---------
win reg add "$uninstkey" /v DisplayVersion /d 0.9 /f || fail "reg add: $(cat "$tmp/wine.log")"
echo damaged >"$c/Program Files/Common Files/CLAP/QarnAnalyzer.clap"
win "$setup" /S || fail "the second install failed: $(cat "$tmp/wine.log")"
check_files upgrade
check_registry
export_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' || fail "no uninstall entries"
[ "$(grep -c '^"DisplayName"="Qarn Analyzer"$' "$tmp/reg.txt")" = 1 ] || fail "not one uninstall entry after the upgrade"

# ---- a component left out --------------------------------------------------------
win "$setup" /S /NOCLAP || fail "the install without CLAP failed: $(cat "$tmp/wine.log")"
check_files "install without CLAP" noclap
export_key "$ownkey" || fail "no $ownkey"
[ "$(regvalue CLAP)" = 0x00000000 ] || fail "CLAP not recorded as left out: $(cat "$tmp/reg.txt")"

# ---- silent uninstall, as the registry says ----------------------------------------
export_key "$uninstkey" || fail "no uninstall entry"
quiet=$(regvalue QuietUninstallString)
program=$(sed 's/^"\([^"]*\)".*/\1/' <<<"$quiet")
[ "$(sed 's/^"[^"]*" *//' <<<"$quiet")" = /S ] || fail "the quiet uninstall string is $quiet"
win "$program" /S || fail "the uninstaller failed: $(cat "$tmp/wine.log")"
# It goes on as a copy of itself in the temporary folder; removing our key
# is its last step.
for _ in $(seq 120); do
  export_key "$uninstkey" || break
  sleep 0.5
done
! export_key "$uninstkey" || fail "the uninstall entry is still there after a minute"
sleep 1
left=$(diff "$tmp/before" <(snapshot) || true)
[ -z "$left" ] || fail "the uninstaller did not restore drive C:"$'\n'"$left"
! export_key "$ownkey" || fail "$ownkey is still there: $(cat "$tmp/reg.txt")"
export_key 'HKLM\Software' || fail "cannot read HKLM\Software"
! grep -qi 'halvorix\|qarn' "$tmp/reg.txt" || fail "the registry still names us: $(grep -i 'halvorix\|qarn' "$tmp/reg.txt")"
[ "$(cat "$users_appdata/Halvorix/Qarn Analyzer.settings")" = "readings-levels=1" ] || fail "the settings file changed"
echo "ok: $(basename "$setup")"
