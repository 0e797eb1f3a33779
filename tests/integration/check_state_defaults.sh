#!/usr/bin/env bash
# The per-user defaults file as a new instance meets it: absent, valid,
# too large, just small enough, damaged. On Linux the folder has a
# non-ASCII name; under Wine it is the prefix's roaming %APPDATA%.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/state-lib.sh"
host=$2 plugin=$3
tmp=$(mktemp -d)
if [ "$mode" = wine ]; then
  appdata=$(winepath -u "$(wine_run cmd /c echo %APPDATA% | tr -d '\r')")
  [ -d "$appdata" ] || fail "no application-data folder in the Wine prefix: $appdata"
else
  appdata="$tmp/Björk config"
  export XDG_CONFIG_HOME=$appdata
fi
file="$appdata/Halvorix/Qarn Analyzer.defaults"
[ -e "$file" ] && fail "a defaults file is already there: $file"
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
cleanup() {
  rm -rf "$tmp"
  rm -f "$file"
  rmdir "$appdata/Halvorix" 2>/dev/null || true
  if [ -n "${wide:-}" ]; then
    wine_run reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Roaming' /f \
      >/dev/null 2>&1 || true
    rm -rf "$wide"
  fi
}
trap cleanup EXIT
h() { run_host "$host" "$@" 2>&1 | tr -d '\r'; }
param() { grep -qF "param $1: name=\"$2\" label=\"\" display=\"$3\"" <<<"$out" || fail "$name: $2 is not $3"; }
dialogs() { [ "$(grep -c '\[dialog\]' <<<"$out")" = "$1" ] || fail "$name: expected $1 dialog(s)"; }

name="first start"
out=$(h info "$plugin")
dialogs 0
param 0 freq log

name="saved defaults"
make_fxb "$(chunk_header)$(rec_owner 'Qarn Analyzer')$(rec_map 4 0xB015)" "$tmp/seed.fxb"
h info "$plugin" --load "$tmp/seed.fxb" --set 0=0 --set 4=0.5 --save-fxb "$tmp/saved.fxb" >/dev/null
mkdir -p "$appdata/Halvorix"
tail -c +161 "$tmp/saved.fxb" >"$file"
out=$(h run "$plugin" --gen sine:100 --seconds 0.05 --midi 0:cc:7:21:127 --print-params)
dialogs 0
param 0 freq lin
param 4 mode sonogra  # the saved mapping came along
out=$(h info "$plugin")
param 4 mode scope

# Files of 1 MiB or more are reported as damaged and not loaded. The body
# is zero bytes, that is records setting parameter 0 to 0; one byte less
# leaves a cut record.
unreadable='caption="Qarn Analyzer error" text="Error loading chunk: The defaults file is too large or cannot be read."'
name="1048576 bytes"
{ hex_out "$(chunk_header)"; head -c $((1048576 - 8)) /dev/zero; } >"$file"
out=$(h info "$plugin")
dialogs 1
grep -qF "$unreadable" <<<"$out" || fail "$name: message"
param 0 freq log
name="a folder in its place"
rm -f "$file"
mkdir "$file"
out=$(h info "$plugin")
dialogs 1
grep -qF "$unreadable" <<<"$out" || fail "$name: message"
param 0 freq log
rmdir "$file"
name="1048575 bytes"
{ hex_out "$(chunk_header)"; head -c $((1048575 - 8)) /dev/zero; } >"$file"
out=$(h info "$plugin")
dialogs 1
grep -qF 'text="Error loading chunk: Chunk appears corrupted."' <<<"$out" || fail "$name: message"
param 0 freq lin

name="damaged file"
hex_to_file "$(chunk_header)$(rec_value 4 16000)09" "$file"
out=$(h run "$plugin" --gen noise --seconds 0.2 --check-passthrough --print-params)
echo "$out" | grep -v '^param'
dialogs 1
grep -qF 'caption="Qarn Analyzer error" text="Error loading chunk: Chunk appears corrupted."' <<<"$out" ||
  fail "$name: message"
grep -q 'passthrough: bit-exact' <<<"$out" || fail "$name: the plug-in stopped working"
param 4 mode bargrap

if [ "$mode" = wine ]; then
  # A user folder with a name outside the ANSI code page: the file is found
  # through the wide-character API.
  name="non-ASCII folder"
  profile=$(dirname "$(dirname "$appdata")")  # .../users/NAME, from .../users/NAME/AppData/Roaming
  wide="$profile/Björk Ωmega"
  wine_run reg add "$shell_folders" /v AppData /t REG_EXPAND_SZ \
    /d "C:\\users\\$(basename "$profile")\\Björk Ωmega" /f >/dev/null 2>&1
  mkdir -p "$wide/Halvorix"
  hex_to_file "$(chunk_header)$(rec_value 4 32000)" "$wide/Halvorix/Qarn Analyzer.defaults"
  out=$(h info "$plugin")
  dialogs 0
  param 4 mode scope
fi
echo "defaults file: ok"
