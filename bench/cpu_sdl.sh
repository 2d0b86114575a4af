#!/usr/bin/env bash
# CPU and frame rate of the desktop program in a real window: on a private Xvfb display, the
# sample picture chosen, animating for a while untouched. Reports the program's CPU time (user +
# system, from /proc/PID/schedstat) as a share of one core, how much of it the SDL host spends
# presenting, the X server's beside it, and the frames shown a second as the host counts them
# (ROTALUNE_HOST_STATS=1).
#
# Beside it, on the same display and over the same seconds, runs its peer: the same animation
# written carefully with Cairo and SDL, drawing and sending only the figures' boxes
# (bench/peer_cairo_sdl.cpp), whose CPU is measured the same way.
#
#   bench/cpu_sdl.sh [BUILD_DIR] [SECONDS] [WxH] [PICTURE.png]
#       defaults: build/default, 20, the window as it opens, the sample chosen in the chooser
#
# WxH resizes the program's window before measuring (up to 2560x1440, on a display too small for
# the program to enlarge its screen), to show the cost does not grow with the desktop; "-" keeps
# it as it opens. PICTURE (a PNG, which the peer reads too) is named on the program's command
# line instead, to compare a large picture's cost with the sample's.
#
# And beside both, two floors (bench/floor_shm.cpp): a client that only wakes 50 times a second and
# sends a pixel in each of the figures' 262 rows through its own MIT-SHM segment, and one that also
# writes the 13,100 pixels (262 rows of 50) the program's flush finds changed in an average frame.
# They are what any program animating this in an X window pays at the least on this machine.
#
# Goals: at most 1.5 % of one core; 50 +- 0.5 frames a second; at most 0.15 times the peer's CPU.
# Exit status 3 when one is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ROTALUNE_BUILD_DIR:-$root/build/default}}
seconds=${2:-20}
size=${3:-}
[ "$size" = - ] && size=
picture=${4:-}
program=$build/rotalune
peer_program=$build/bench/peer_cairo_sdl
floor_program=$build/bench/floor_shm
for built in "$program" "$peer_program" "$floor_program"; do
  [ -x "$built" ] || { echo "cpu_sdl: $built is not built" >&2; exit 1; }
done

# shellcheck source=../tests/support/x11.sh
source "$root/tests/support/x11.sh"
x11_begin "$root/data/sample.png"

# Room for the program's window, the peer's 800 x 600 one and the floors' side by side. Below 1536 pixels high,
# the display gets no whole enlargement of the screen.
if [ -n "$size" ]; then
  width=${size%x*} height=${size#*x}
  [ "$width" -le 2560 ] && [ "$height" -le 1440 ] || { echo "cpu_sdl: $size is larger than 2560x1440" >&2; exit 2; }
  x11_start "$((width + 960))x1500x24"
else
  width=1024
  x11_start 1960x800x24
fi
if [ -n "$picture" ]; then
  ROTALUNE_HOST_STATS=1 x11_launch "$x11_tmp/err" "$picture"
  x11_await "$window" "$x11_tmp/shot" 60 picture || x11_fail "$picture is not animating"
  # The host counts frames from the last input, and the load's progress window came after none: a
  # move of the pointer over the window starts the count with the animation.
  xdotool mousemove --window "$window" 400 300
else
  picture=$root/data/sample.png
  ROTALUNE_HOST_STATS=1 x11_launch "$x11_tmp/err"
  xdotool windowfocus "$window"
  x11_await "$window" "$x11_tmp/shot" 10 chooser || x11_fail "no chooser"
  xdotool key --delay 50 s Return
  x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "the picture is not animating"
fi
if [ -n "$size" ]; then
  xdotool windowmove "$window" 0 0 windowsize "$window" "$width" "$height"
  sized() { eval "$(xdotool getwindowgeometry --shell "$window")" && [ "${WIDTH}x${HEIGHT}" = "$size" ]; }
  x11_until 10 "a $size window" sized || x11_fail "the window is not $size"
  x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "the picture is not animating at $size"
fi
# The pointer stays where it is and nothing is typed: from here the program only animates.
"$peer_program" "$picture" "$((width + 36))" 0 2>"$x11_tmp/peer_err" &
peer=$!
x11_pids+=("$peer")
x11_until 60 "peer window" xdotool search --onlyvisible --pid "$peer" --name '^Peer$' >/dev/null
floors_shown() { [ "$(xdotool search --onlyvisible --name '^Floor$' 2>/dev/null | wc -l)" -eq 2 ]; }
"$floor_program" "$((width + 850))" 0 2>"$x11_tmp/floor_err" &
floor=$!
"$floor_program" "$((width + 870))" 0 262 50 2>"$x11_tmp/floor_copy_err" &
floor_copy=$!
x11_pids+=("$floor" "$floor_copy")
x11_until 10 "floor windows" floors_shown
sleep 1

# The scheduler's own count of the time each process ran, in ns: /proc/PID/stat's utime and
# stime are sampled at the clock tick, and a process that wakes 50 times a second for a fraction
# of a millisecond is sampled too seldom for them to be worth much.
ticks=1000000000
cpu() { awk '{ print $1 }' "/proc/$1/schedstat"; }
now() { date +%s.%N; }
app0=$(cpu "$app") peer0=$(cpu "$peer") server0=$(cpu "$x11_server") t0=$(now)
floor0=$(cpu "$floor") copy0=$(cpu "$floor_copy")
sleep "$seconds"
app1=$(cpu "$app") peer1=$(cpu "$peer") server1=$(cpu "$x11_server") t1=$(now)
floor1=$(cpu "$floor") copy1=$(cpu "$floor_copy")

kill -TERM "$peer"
wait "$peer" || { cat "$x11_tmp/peer_err" >&2; x11_fail "the peer ended with an error"; }
peer=
peer_stats=$(grep '^peer_cairo_sdl:' "$x11_tmp/peer_err" | tail -n1)
kill -TERM "$floor" "$floor_copy"
wait "$floor" && wait "$floor_copy" || { cat "$x11_tmp/floor_err" "$x11_tmp/floor_copy_err" >&2; x11_fail "a floor ended with an error"; }
floor_stats=$(grep '^floor_shm:' "$x11_tmp/floor_err" | tail -n1)
copy_stats=$(grep '^floor_shm:' "$x11_tmp/floor_copy_err" | tail -n1)

kill -TERM "$app"
x11_exit "$app" 10 || x11_fail "the program did not end on SIGTERM"
pid=$app
app=
[ "$x11_status" -eq 0 ] || { cat "$x11_tmp/err" >&2; x11_fail "the program ended with status $x11_status"; }
stats=$(grep '^rotalune-host:' "$x11_tmp/err" | tail -n1)
[ -n "$stats" ] || { cat "$x11_tmp/err" >&2; x11_fail "no frame count from the host"; }

awk -v a0="$app0" -v a1="$app1" -v p0="$peer0" -v p1="$peer1" -v s0="$server0" -v s1="$server1" \
  -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v stats="$stats" -v pstats="$peer_stats" -v pid="$pid" \
  -v f0="$floor0" -v f1="$floor1" -v c0="$copy0" -v c1="$copy1" -v fstats="$floor_stats" -v cstats="$copy_stats" \
  -v size="${size:-as it opens}" '
BEGIN {
  wall = t1 - t0
  app = 100 * (a1 - a0) / hz / wall
  peer = 100 * (p1 - p0) / hz / wall
  server = 100 * (s1 - s0) / hz / wall
  floor = 100 * (f1 - f0) / hz / wall
  copy = 100 * (c1 - c0) / hz / wall
  ratio = peer > 0 ? app / peer : 0
  # "... since the last input N frames in S s, R frames/s; sent ..."
  n = split(stats, w, " ")
  for (k = 2; k <= n; ++k) {
    if (w[k] == "us") present = w[k - 1] + 0
    if (w[k] ~ /^frames\/s/) rate = w[k - 1] + 0
  }
  printf "cpu_sdl: %.1f s measured of process %d, its window %s\n", wall, pid, size
  printf "  program CPU:    %5.2f %% of one core   (goal <= 1.5 %%)%s\n", app, app <= 1.5 ? "" : "   MISSED"
  printf "    of which the host presenting: %.1f us of CPU a frame, %.2f %% of one core at 50 a second\n", present, present * 50 / 1e4
  printf "  peer CPU (Cairo and SDL): %5.2f %% of one core   %s\n", peer, pstats
  printf "  program / peer: %5.3f               (goal <= 0.15)%s\n", ratio, ratio <= 0.15 ? "" : "   MISSED"
  printf "  floor, waking and presenting alone:      %5.2f %% of one core   %s\n", floor, fstats
  printf "  floor, also writing 13,100 pixels a frame: %5.2f %% of one core   %s\n", copy, cstats
  printf "  X server CPU (all four windows): %5.2f %% of one core\n", server
  printf "  frames a second: %6.2f               (goal 50 +- 0.5)%s\n", rate, (rate >= 49.5 && rate <= 50.5) ? "" : "   MISSED"
  printf "  %s\n", stats
  exit (app <= 1.5 && rate >= 49.5 && rate <= 50.5 && ratio <= 0.15) ? 0 : 3
}'
