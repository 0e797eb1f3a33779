# Sourced by scripts that run Windows programs: a private Wine prefix, a
# virtual X display and one Wine server kept alive for the whole run.
#
# Wine's server and its service processes outlive the program they were
# started for. They must never inherit a caller's output pipes (ctest and CI
# wait for those to close), so every Wine run goes through wine_run, which
# sends output to files first.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/qarn-wine-prefix}
# A server that died leaves its socket behind, so only a server that answers
# counts; Xvfb itself clears a dead server's lock when it starts.
qarn_display_alive() { xdpyinfo -display "$1" >/dev/null 2>&1; }
if [ -z "${DISPLAY:-}" ] || ! qarn_display_alive "$DISPLAY"; then
  export DISPLAY=:${QARN_XVFB_DISPLAY:-91}
  if ! qarn_display_alive "$DISPLAY"; then
    (setsid Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &)
    for _ in $(seq 100); do qarn_display_alive "$DISPLAY" && break; sleep 0.1; done
    qarn_display_alive "$DISPLAY" || echo "wine-env: no X server answers on $DISPLAY" >&2
  fi
fi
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

# Ends the Wine server of this prefix (and with it its service processes).
wine_stop() { wineserver -k >/dev/null 2>&1 || true; }
