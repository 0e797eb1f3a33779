# Summarises the stand-in's log of one host process (the one that opened the
# editor): threads, effEditIdle timing while the editor is open and closed,
# and what effEditOpen was given. Prints "fault: ..." lines for what a run
# through open, close, reopen and quit must show: two effEditOpen and two
# effEditClose, or with -v hidden=1 (closing only hides the window) one each.
#   awk [-v hidden=1] -f host-log.awk standin.log standin.log   (read twice: host, then facts)
function ms(ns) { return ns / 1e6 }
function tid() { t = substr($3, 5); names[t] = arg("thread"); return t }
function named(t) { return t " (" names[t] ")" }
function arg(name,   i) {
  for (i = 4; i <= NF; i++) if (index($i, name "=") == 1) return substr($i, length(name) + 2)
  return ""
}
function stats(label, a, n,   i, j, t) {
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  if (n) printf "%s: %d intervals, min %.1f ms, median %.1f ms, max %.1f ms\n", label, n, a[1], a[int((n + 1) / 2)], a[n]
}
# The host: the first process that opened the editor.
FNR == NR { if ($4 == "op=14" && !host) host = $2; next }
$2 != host { next }
$4 == "op=0" { gui = tid(); opened_at = $1 }
$4 == "op=14" {
  opens++; open = 1; last_idle = 0; open_at = $1; editor = tid()
  printf "effEditOpen #%d on thread %s, value=%s ptr=%s\n", opens, named(tid()), arg("value"), arg("ptr")
}
$4 == "op=13" && open_at { printf "effEditGetRect %.1f ms after effEditOpen, thread %s\n", ms($1 - open_at), tid(); open_at = 0 }
$4 == "op=15" {
  closes++; open = 0; open_time += $1 - open_start_of[opens]
  printf "effEditClose #%d on thread %s\n", closes, named(tid())
}
$4 == "op=14" { open_start_of[opens] = $1 }
$4 == "op=19" {
  idle_threads[tid()]++
  if (!open) { idle_closed++; next }
  idle_open++
  if (last_idle) gaps[++ngaps] = ms($1 - last_idle)
  last_idle = $1
}
$4 == "process" { process_threads = process_threads " " named(tid()) }
$4 == "editopen-value" { printf "effEditOpen value as a Display*: protocol %s, fd %s\n", arg("proto"), arg("fd") }
$4 == "audio" { p = arg("peak") + 0; if (p > peak) peak = p }
$4 == "op=1" { closed_plugin = 1; printf "effClose on thread %s\n", named(tid()) }
END {
  printf "effOpen on thread %s; processReplacing on%s\n", named(gui), process_threads
  for (t in idle_threads) printf "effEditIdle on thread %s: %d calls\n", named(t), idle_threads[t]
  if (open_time > 0) printf "effEditIdle while open: %d calls in %.2f s = %.1f per second\n", idle_open, open_time / 1e9, idle_open / (open_time / 1e9)
  printf "effEditIdle while closed: %d calls\n", idle_closed
  stats("effEditIdle intervals while open", gaps, ngaps)
  printf "output peak %.3f\n", peak
  expected = hidden ? 1 : 2
  if (opens != expected) printf "fault: %d effEditOpen calls, expected %d\n", opens, expected
  if (closes != expected) printf "fault: %d effEditClose calls, expected %d\n", closes, expected
  if (peak <= 0) print "fault: no audio reached the plug-in"
  if (!closed_plugin) print "fault: the host never called effClose"
}
