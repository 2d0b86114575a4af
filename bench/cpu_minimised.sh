#!/usr/bin/env bash
# CPU of the desktop program while its window is minimised: on a private Xvfb display with a
# window manager (openbox), the sample picture given on the command line, animating, then the
# window minimised, then shown and covered whole by another window. The toolbox keeps running its
# timer and the program its code, but nothing is drawn into the window and the host sends nothing
# to the display. Reports the program's CPU time (from /proc/PID/schedstat, as bench/cpu_sdl.sh)
# as a share of one core over the time measured, the X server's beside it, and the same figures
# for the same time with the window shown, first, for comparison.
#
#   bench/cpu_minimised.sh [BUILD_DIR] [SECONDS]     defaults: build/default, 20
#
# Goal: at most 1 % of one core while minimised or covered. Exit status 3 when it is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ROTALUNE_BUILD_DIR:-$root/build/default}}
seconds=${2:-20}
program=$build/rotalune
[ -x "$program" ] || { echo "cpu_minimised: $program is not built" >&2; exit 1; }
command -v openbox >/dev/null || { echo "cpu_minimised: needs openbox (scripts/deps.sh installs it)" >&2; exit 1; }

# shellcheck source=../tests/support/x11.sh
source "$root/tests/support/x11.sh"
x11_begin

x11_start 1280x800x24
x11_wm_start || x11_fail "openbox did not start"
x11_launch "$x11_tmp/err" "$root/data/sample.png"
x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "the picture is not animating"
sleep 1

ticks=1000000000
cpu() { awk '{ print $1 }' "/proc/$1/schedstat"; }
now() { date +%s.%N; }
measure() {  # prints: program% server%
  local a0 s0 t0 a1 s1 t1
  a0=$(cpu "$app") s0=$(cpu "$x11_server") t0=$(now)
  sleep "$seconds"
  a1=$(cpu "$app") s1=$(cpu "$x11_server") t1=$(now)
  awk -v a0="$a0" -v a1="$a1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
    'BEGIN { w = t1 - t0; printf "%.3f %.3f %.1f\n", 100 * (a1 - a0) / hz / w, 100 * (s1 - s0) / hz / w, w }'
}
iconic() { xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }

read -r shown_app shown_server shown_wall < <(measure)
xdotool windowminimize "$window"
x11_until 10 "minimised window" iconic || x11_fail "the window manager did not minimise the window"
sleep 1
read -r min_app min_server min_wall < <(measure)
iconic || x11_fail "the window came back during the measurement"

# Shown again, then covered whole by another window. Without the window manager (its frames
# would leave an edge of the program's window showing): the window goes back to the root as it is.
xdotool windowactivate "$window"
x11_until 10 "shown window" eval 'xprop -id "$window" WM_STATE | grep -q "window state: Normal"' ||
  x11_fail "the window did not come back"
x11_wm_stop
xlogo -geometry 4000x4000+0+0 2>/dev/null &
cover=$!
x11_pids+=("$cover")
x11_until 10 "covering window" eval 'xdotool search --onlyvisible --class xlogo >/dev/null 2>&1' ||
  x11_fail "the covering window did not map"
sleep 1
read -r cov_app cov_server cov_wall < <(measure)
kill "$cover"
wait "$cover" 2>/dev/null || true

kill -TERM "$app"
x11_exit "$app" 10 || x11_fail "the program did not end on SIGTERM"
pid=$app
app=
[ "$x11_status" -eq 0 ] || { cat "$x11_tmp/err" >&2; x11_fail "the program ended with status $x11_status"; }

awk -v sa="$shown_app" -v ss="$shown_server" -v ma="$min_app" -v ms="$min_server" -v w="$min_wall" -v pid="$pid" \
  -v ca="$cov_app" -v cs="$cov_server" '
BEGIN {
  printf "cpu_minimised: process %d, %.1f s shown, then %.1f s minimised (openbox), then %.1f s covered (no window manager)\n", pid, w, w, w
  printf "  shown:     program %5.2f %% of one core, X server %5.2f %%\n", sa, ss
  printf "  minimised: program %5.2f %% of one core, X server %5.2f %%   (goal <= 1 %%)%s\n", ma, ms, ma <= 1 ? "" : "   MISSED"
  printf "  covered:   program %5.2f %% of one core, X server %5.2f %%   (goal <= 1 %%)%s\n", ca, cs, ca <= 1 ? "" : "   MISSED"
  exit ma <= 1 && ca <= 1 ? 0 : 3
}'
