# Sourced by editor tests: runs `qarn-host editor` (natively, or qarn-host.exe
# under Wine when common.sh's mode is wine) in the background and drives its
# window from the X side, as a user would.
#
#   editor_start HOST PLUGIN ARGS...   starts the host; waits for its
#       "editor:" line and sets EDITOR_WINDOW, EDITOR_X, EDITOR_Y, EDITOR_W,
#       EDITOR_H (client area on screen). Returns 1, with EDITOR_STATUS set,
#       when the host ends first.
#   editor_click X Y [BUTTON]          a click at editor-local coordinates
#                                      (buttons 4 and 5 turn the wheel)
#   editor_shot FILE [MARGIN]          composed screenshot of the editor, with
#                                      MARGIN extra rows below it (menus)
#   editor_probe X Y [MARGIN]          prints #RRGGBB as the user sees it
#   editor_mean X Y W H [MARGIN]       prints the mean #RRGGBB of a rectangle
#                                      (the three fail the test when the
#                                      screen cannot be read)
#   editor_wait [SECONDS]              waits for the host to end (default 30),
#                                      sets EDITOR_STATUS; 1 on timeout
#   editor_stop                        ends the host if it still runs
#   editor_out / editor_err            the host's output so far
#   editor_expect_err TEXT [N] [SECS]  waits until TEXT occurs N times (default
#                                      1) in the host's stderr; 1 on timeout
#
# Needs common.sh sourced first and QARN_XSHOT naming the qarn-xshot tool.
[ "$mode" = wine ] || . "$(dirname "${BASH_SOURCE[0]}")/x-env.sh"
editor_dir=$(mktemp -d)
EDITOR_PID=""
EDITOR_WAITER=""
EDITOR_STATUS=""

editor_out() { tr -d '\r' <"$editor_dir/out"; }
editor_err() { tr -d '\r' <"$editor_dir/err"; }

editor_start() {
  : >"$editor_dir/out"
  : >"$editor_dir/err"
  rm -f "$editor_dir/status" "$editor_dir/pid"
  (
    set +e
    if [ "$mode" = wine ]; then
      wine "$@" </dev/null >"$editor_dir/out" 2>"$editor_dir/err" &
    else
      "$@" </dev/null >"$editor_dir/out" 2>"$editor_dir/err" &
    fi
    echo $! >"$editor_dir/pid"
    wait $!
    echo $? >"$editor_dir/status"
  ) &
  EDITOR_WAITER=$!
  for _ in $(seq 50); do [ -s "$editor_dir/pid" ] && break; sleep 0.1; done
  EDITOR_PID=$(cat "$editor_dir/pid")
  local line=""
  for _ in $(seq 600); do
    line=$(editor_out | grep -m1 '^editor: ' || true)
    [ -n "$line" ] && break
    if [ -e "$editor_dir/status" ]; then
      EDITOR_STATUS=$(cat "$editor_dir/status")
      return 1
    fi
    sleep 0.1
  done
  [ -n "$line" ] || { echo "editor_start: no editor line after 60 s" >&2; return 1; }
  EDITOR_WINDOW=$(sed -E 's/.*window=(0x[0-9a-fA-F]+).*/\1/' <<<"$line")
  read -r EDITOR_X EDITOR_Y < <(sed -E 's/.*client=(-?[0-9]+),(-?[0-9]+).*/\1 \2/' <<<"$line")
  read -r EDITOR_W EDITOR_H < <(sed -E 's/.*size=([0-9]+),([0-9]+).*/\1 \2/' <<<"$line")
}

editor_expect_err() {
  local tenths=$((${3:-10} * 10)) i=0
  while [ "$(editor_err | grep -cF -- "$1")" -lt "${2:-1}" ]; do
    [ "$i" -ge "$tenths" ] && return 1
    sleep 0.1
    i=$((i + 1))
  done
}

editor_click() {
  # Arrive from one pixel away, as a hand would: Wine places a press by the
  # motion before it. No --sync: it waits for motion that a move to where the
  # pointer already is never makes.
  xdotool mousemove $((EDITOR_X + $1 - 1)) $((EDITOR_Y + $2)) sleep 0.05 \
    mousemove $((EDITOR_X + $1)) $((EDITOR_Y + $2)) sleep 0.05 click "${3:-1}"
}

editor_xshot() {
  local margin=$1
  shift
  "$QARN_XSHOT" --client "$EDITOR_X,$EDITOR_Y,$EDITOR_W,$EDITOR_H" --window "$EDITOR_WINDOW" \
    --rect "$EDITOR_X,$EDITOR_Y,$EDITOR_W,$((EDITOR_H + margin))" "$@" 2>/dev/null
}
# A screen that cannot be read ends the test: an empty reading would pass
# every "not black" or "changed" comparison. The readers run inside $(...),
# whose exit would end only that subshell, so they signal the script.
trap 'exit 1' USR1
editor_unreadable() {
  echo "FAIL: qarn-xshot could not read the editor ($*)" >&2
  kill -s USR1 $$
  exit 1
}
# One more try before failing: the host may move its window meanwhile.
editor_shot() {
  rm -f "$1"
  editor_xshot "${2:-0}" --out "$1" || editor_xshot "${2:-0}" --out "$1" || true
  [ -s "$1" ] || editor_unreadable "--out $1"
}
editor_reading() {  # editor_reading MARGIN OPTION VALUE: the colour qarn-xshot prints
  local value
  value=$(editor_xshot "$1" "$2" "$3" | awk '{print $3}') || true
  [ -n "$value" ] || value=$(editor_xshot "$1" "$2" "$3" | awk '{print $3}') || true
  [[ "$value" =~ ^#[0-9A-Fa-f]{6}$ ]] || editor_unreadable "$2 $3"
  echo "$value"
}
editor_probe() { editor_reading "${3:-0}" --probe "$1,$2"; }
editor_mean() { editor_reading "${5:-0}" --mean "$1,$2,$3,$4"; }

editor_wait() {
  local tenths=$((${1:-30} * 10)) i=0
  while [ ! -e "$editor_dir/status" ]; do
    [ "$i" -ge "$tenths" ] && return 1
    sleep 0.1
    i=$((i + 1))
  done
  EDITOR_STATUS=$(cat "$editor_dir/status")
  wait "$EDITOR_WAITER" 2>/dev/null || true
  return 0
}

editor_stop() {
  [ -n "$EDITOR_PID" ] || return 0
  if ! editor_wait 0; then
    kill "$EDITOR_PID" 2>/dev/null || true
    editor_wait 10 || true
    # Killing the loader can leave the Windows process and its GL window
    # running, which would show up in the next test's screenshots.
    [ "$mode" != wine ] || wineserver -k >/dev/null 2>&1 || true
  fi
  EDITOR_PID=""
}
