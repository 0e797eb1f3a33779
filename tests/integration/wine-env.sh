# Sourced by scripts that run Windows programs: a private Wine prefix, a
# virtual X display and one Wine server kept alive for the whole run.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/qarn-wine-prefix}
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  export DISPLAY=:${QARN_XVFB_DISPLAY:-91}
  if [ ! -e "/tmp/.X11-unix/X${DISPLAY#:}" ]; then
    (Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
  fi
fi
wineserver -p >/dev/null 2>&1 || true
wine_run() { wine "$@"; }
