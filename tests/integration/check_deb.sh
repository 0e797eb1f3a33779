#!/usr/bin/env bash
# The Debian package on this machine, as an administrator installs it:
#   check_deb.sh native HOST SO
# scripts/package.sh builds it from the built .so; lintian finds no error
# and no warning but those listed below; dpkg -i installs it; qarn-host
# loads each format from where the package put it (info and a short run
# whose output equals its input); Ardour finds the VST 3 bundle on its own
# search path, told no folder; dpkg -r then leaves /usr, /etc and dpkg's
# own records as they were.
# It installs into /usr, so it runs as root only (CI runs as root) and
# skips (77) otherwise, or when the package or its files are already on
# the machine (someone's real install, which the check would remove). A
# trap removes the package whatever happens.
. "$(dirname "$0")/common.sh"
host=$(readlink -f "$2") so=$(readlink -f "$3")
root=$(cd "$here/../.." && pwd)
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "installing a package needs root (run as root, as CI does)"
for tool in dpkg-deb dpkg-shlibdeps lintian ardour7-lua; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done
[ -x /usr/lib/ardour7/ardour-vst3-scanner ] || fail "no ardour-vst3-scanner (scripts/install-deps.sh)"
installed() { [ "$(dpkg-query -W -f '${db:Status-Status}' qarn-analyzer 2>/dev/null)" = installed ]; }
installed && skip "qarn-analyzer is installed on this machine; this check would remove it"
for f in /usr/lib/vst/QarnAnalyzer.so /usr/lib/vst3/QarnAnalyzer.vst3 /usr/lib/clap/QarnAnalyzer.clap /usr/bin/qarn-live; do
  [ ! -e "$f" ] || skip "$f is already there; this check would remove it"
done

tmp=$(mktemp -d)
cleanup() {
  if installed; then dpkg -r qarn-analyzer >/dev/null 2>&1 || echo "check_deb: could not remove qarn-analyzer" >&2; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# The live program comes along when its build tree has it, as package.sh
# takes it; named here, so that the check knows what the package holds.
live=$(find "$(dirname "$so")/../.." -name qarn-live -type f -perm -u+x -not -path '*/CMakeFiles/*' | head -n 1)
bash "$root/scripts/package.sh" --linux "$so" ${live:+--linux-live "$live"} --out "$tmp/dist" >/dev/null
debs=("$tmp"/dist/qarn-analyzer_*_amd64.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one qarn-analyzer_*_amd64.deb, got: $(ls "$tmp/dist")"
deb=${debs[0]}

# Warnings left, and why:
#   initial-upload-closes-no-bugs: the package is ours, not an upload to
#     Debian's archive, so there is no "intent to package" bug to close.
# Below warnings, for the record: hardening-no-bindnow and
# hardening-no-fortify-functions (the build's flags, not Debian's), and the
# GCC notice's pointer to common-licenses/GPL, copied as it stands.
status=0
lintian "$deb" >"$tmp/lintian.log" 2>&1 || status=$?
grep -v "running with root privileges" "$tmp/lintian.log" || true
# 1 is "errors found", checked below; anything else is lintian failing to run.
[ "$status" -le 1 ] || fail "lintian could not check the package (status $status)"
! grep -q '^E: ' "$tmp/lintian.log" || fail "lintian reports errors"
unexpected=$(grep '^W: ' "$tmp/lintian.log" | grep -v ': initial-upload-closes-no-bugs ' || true)
[ -z "$unexpected" ] || fail "lintian warnings not accounted for: $unexpected"

# What is on the machine where the package goes, before and after.
snapshot() { find /usr /etc /var/lib/dpkg/info -xdev | sort; }
snapshot >"$tmp/before"

dpkg -i "$deb" >"$tmp/dpkg-i.log" 2>&1 || fail "dpkg -i: $(cat "$tmp/dpkg-i.log")"
installed || fail "dpkg -i left qarn-analyzer $(dpkg-query -W -f '${db:Status-Status}' qarn-analyzer)"
# The live program, its menu entry and its icon come along when they exist.
files=$(dpkg -L qarn-analyzer)
if [ -n "$live" ]; then
  grep -qxF /usr/bin/qarn-live <<<"$files" || fail "the package lacks /usr/bin/qarn-live"
  # Runs: the libraries it needs came with the package's dependencies.
  out=$(/usr/bin/qarn-live --help 2>&1) || fail "the installed qarn-live: $out"
  grep -q "^usage: qarn-live" <<<"$out" || fail "the installed qarn-live says: $out"
  if [ -f "$root/resources/linux/qarn-live.desktop" ]; then
    grep -qxF /usr/share/applications/qarn-live.desktop <<<"$files" || fail "the package lacks the live program's menu entry"
  fi
  if [ -f "$root/resources/linux/qarn-live.png" ]; then
    grep -q '^/usr/share/icons/hicolor/[0-9]*x[0-9]*/apps/qarn-live.png$' <<<"$files" || fail "the package lacks the live program's icon"
  fi
fi

for plugin in /usr/lib/vst/QarnAnalyzer.so /usr/lib/vst3/QarnAnalyzer.vst3 /usr/lib/clap/QarnAnalyzer.clap; do
  out=$("$host" info "$plugin" 2>&1) || fail "qarn-host cannot load $plugin: $out"
  grep -qxF "parameters: 13" <<<"$out" || fail "$plugin reports: $out"
  out=$("$host" run "$plugin" --gen noise:0.9 --seconds 0.2 --rate 48000 --block 512 --check-passthrough 2>&1) ||
    fail "$plugin: $out"
  grep -q "passthrough: bit-exact" <<<"$out" || fail "$plugin: $out"
  echo "ok: $plugin"
done

# Ardour, with a fresh home and no plug-in folder named anywhere, walks its
# default VST 3 folders and finds the bundle there. In the GUI a scan runs
# Ardour's scanner on each bundle it finds; headless, the scanner runs on
# the installed bundle and the Lua session then picks up only what its own
# folders hold (a bundle scanned elsewhere stays unknown to it).
ard=$tmp/ardour
mkdir -p "$ard/home" "$ard/config" "$ard/cache"
(
  export HOME=$ard/home XDG_CONFIG_HOME=$ard/config XDG_CACHE_HOME=$ard/cache
  unset DISPLAY VST3_PATH
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner /usr/lib/vst3/QarnAnalyzer.vst3 \
    >"$ard/scan.log" 2>&1 || fail "Ardour's scanner rejected the installed bundle: $(cat "$ard/scan.log")"
  cat >"$ard/find.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$ard/session", "find", 48000)
assert(s, "cannot create the session")
local info = ARDOUR.LuaAPI.new_plugin_info("Qarn Analyzer", ARDOUR.PluginType.VST3)
if info:isnil() then print("found: none") else print("found: " .. info.path .. " by " .. info.creator) end
local p = ARDOUR.LuaAPI.new_plugin(s, "Qarn Analyzer", ARDOUR.PluginType.VST3, "")
print("instance: " .. tostring(not p:isnil()))
close_session()
EOF
  # ardour7-lua now and then crashes (SIGSEGV) while it sets up: once more.
  status=0
  timeout 60 ardour7-lua "$ard/find.lua" >"$ard/find.log" 2>&1 || status=$?
  if [ "$status" = 139 ]; then
    rm -rf "$ard/session"
    status=0
    timeout 60 ardour7-lua "$ard/find.lua" >"$ard/find.log" 2>&1 || status=$?
  fi
  [ "$status" = 0 ] || fail "ardour7-lua (status $status): $(tail -n 5 "$ard/find.log")"
)
grep '^found: ' "$ard/find.log"
grep -qxF "found: /usr/lib/vst3/QarnAnalyzer.vst3/Contents/x86_64-linux/QarnAnalyzer.so by Halvorix" "$ard/find.log" ||
  fail "Ardour does not find the installed bundle: $(cat "$ard/find.log")"
grep -qxF "instance: true" "$ard/find.log" || fail "Ardour cannot instantiate the installed bundle: $(cat "$ard/find.log")"

dpkg -r qarn-analyzer >"$tmp/dpkg-r.log" 2>&1 || fail "dpkg -r: $(cat "$tmp/dpkg-r.log")"
! installed || fail "dpkg -r left the package installed"
snapshot >"$tmp/after"
left=$(diff "$tmp/before" "$tmp/after" || true)
[ -z "$left" ] || fail "dpkg -r did not restore the file system:"$'\n'"$left"
echo "ok: $(basename "$deb")"
