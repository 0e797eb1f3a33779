# Sourced by scripts that need an X display: the caller's when it answers,
# else a virtual one (Xvfb) on :$QARN_XVFB_DISPLAY (91), started once and
# shared by every test of the run; its size is $QARN_XVFB_SCREEN (1280x1024x24).
# A server that died leaves its socket behind, so only a server that answers
# counts; Xvfb itself clears a dead server's lock when it starts.
qarn_display_alive() { xdpyinfo -display "$1" >/dev/null 2>&1; }
if [ -z "${DISPLAY:-}" ] || ! qarn_display_alive "$DISPLAY"; then
  export DISPLAY=:${QARN_XVFB_DISPLAY:-91}
  if ! qarn_display_alive "$DISPLAY"; then
    (setsid Xvfb "$DISPLAY" -screen 0 "${QARN_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp </dev/null >/dev/null 2>&1 &)
    for _ in $(seq 100); do qarn_display_alive "$DISPLAY" && break; sleep 0.1; done
    qarn_display_alive "$DISPLAY" || echo "x-env: no X server answers on $DISPLAY" >&2
  fi
fi
