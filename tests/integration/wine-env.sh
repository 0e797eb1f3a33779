# Sourced by scripts that run Windows programs: a private Wine prefix, a
# virtual X display (x-env.sh) and one Wine server kept alive for the whole run.
#
# Wine's server and its service processes outlive the program they were
# started for. They must never inherit a caller's output pipes (ctest and CI
# wait for those to close), so every Wine run goes through wine_run, which
# sends output to files first.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/qarn-wine-prefix}
. "$(dirname "${BASH_SOURCE[0]}")/x-env.sh"
(setsid wineserver -p </dev/null >/dev/null 2>&1 &) || true

wine_run() {
  local tmp status
  tmp=$(mktemp -d)
  set +e
  wine "$@" </dev/null >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
  cat "$tmp/out"
  cat "$tmp/err" >&2
  rm -rf "$tmp"
  return $status
}

# Ends the Wine server of this prefix (and with it its service processes)
# and waits until it is gone, so that the next Wine program starts a fresh
# one rather than meeting this one on its way out.
wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
}
