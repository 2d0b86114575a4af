#!/usr/bin/env bash
# The desktop program in a real window, on a private Xvfb display: its window and chrome, the
# chooser the first frame opens, answered from the keyboard, the animation (its frames acknowledged
# in shared memory, by completion events, or sent through SDL's surface), the close box, a
# SIGTERM with the chooser up and another with the animation running, and the message it gives
# when there is no display at all.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
source=${ROTALUNE_SOURCE_DIR:?}
program=$build/rotalune
[ -x "$program" ] || { echo "FAIL: $program is not built" >&2; exit 1; }

# shellcheck source=support/x11.sh
source "$source/tests/support/x11.sh"
# The chooser opens in the home folder when there is no pictures folder: one known picture there.
x11_begin "$source/data/sample.png"

# A fresh display for each run, so nothing one run left on it (focus, a stuck key) meets the next.
# launch RUN [XVFB_ARGUMENT...]
launch() {
  local run=$1
  shift
  x11_stop
  x11_start 1280x800x24 "$@"
  ROTALUNE_HOST_STATS=1 x11_launch "$x11_tmp/$run.err"
  xdotool windowfocus "$window"
}

# expect_sent RUN HOW: the host's closing line says how its frames went to the display.
expect_sent() {
  grep -q "^rotalune-host: .*; sent $2" "$x11_tmp/$1.err" ||
    { cat "$x11_tmp/$1.err" >&2; x11_fail "$1: frames were not sent $2"; }
}

expect_status() {
  local run=$1 want=$2
  x11_exit "$app" 10 || x11_fail "$run: the program did not end"
  [ "$x11_status" -eq "$want" ] || { cat "$x11_tmp/$run.err" >&2; x11_fail "$run: ended with status $x11_status, not $want"; }
}

# still RUN FILE: dumps the window into FILE once it shows the same twice running (the chooser's
# preview comes a moment after the chooser).
still() {
  local still_file=$2
  x11_dump "$window" "$still_file"
  x11_until 10 "a still window" eval 'sleep 0.3; cp "$still_file" "$still_file.before" &&
    x11_dump "$window" "$still_file" &&
    python3 "$x11_support/x11_screen.py" equal "$still_file.before" "$still_file"' ||
    x11_fail "$1: the window does not settle"
}

choose_sample() {
  # Type-ahead selects the one picture; Return opens it.
  xdotool key --delay 50 s Return
  x11_await "$window" "$x11_tmp/shot" 10 chrome active picture || x11_fail "$1: the picture is not animating"
}

# 1. The window, and in front of it the chooser that the first frame opens (the window behind it
# inactive). Then the picture, moving, the window active again, and a click in the close box.
launch close
x11_await "$window" "$x11_tmp/first" 10 chrome inactive chooser || x11_fail "close: no chooser on the first frame"
still close "$x11_tmp/chooser"
choose_sample close
cp "$x11_tmp/shot" "$x11_tmp/before"
x11_until 5 "animation" eval '! { x11_dump "$window" "$x11_tmp/after" &&
  python3 "$x11_support/x11_screen.py" same "$x11_tmp/before" "$x11_tmp/after"; }' ||
  x11_fail "close: the picture does not move"
read -r box_x box_y < <(python3 "$x11_support/x11_screen.py" closebox "$x11_tmp/after") ||
  x11_fail "close: cannot find the close box"
xdotool mousemove --window "$window" "$box_x" "$box_y" click 1
expect_status close 0
expect_sent close "through a segment of our own, acknowledged in shared memory"
# The acknowledgment is nearly always there when the next frame comes: a fence that is never
# seen filled would have every frame wait for a round trip.
read -r frames waits < <(sed -n 's/^rotalune-host: .*; \([0-9]*\) frames in .* \([0-9]*\) times waited.*/\1 \2/p' "$x11_tmp/close.err")
[ "${frames:-0}" -ge 10 ] && [ "$((waits * 4))" -le "$frames" ] ||
  { cat "$x11_tmp/close.err" >&2; x11_fail "close: ${waits:-?} of ${frames:-?} frames waited for the display"; }
echo "ok: window, chooser on the first frame, animation, close box at ($box_x, $box_y) ends it with 0 ($waits of $frames frames waited)"

# 1a. Frames acknowledged by the display's completion events, as on a display without shared
# pixmaps: the same chooser, pixel for pixel, and the animation.
ROTALUNE_SHM_EVENTS=1 launch events
x11_await "$window" "$x11_tmp/shot" 10 chrome inactive chooser || x11_fail "events: no chooser on the first frame"
still events "$x11_tmp/events-chooser"
python3 "$x11_support/x11_screen.py" equal "$x11_tmp/chooser" "$x11_tmp/events-chooser" ||
  x11_fail "events: the chooser differs from the one acknowledged in shared memory"
choose_sample events
cp "$x11_tmp/shot" "$x11_tmp/before"
x11_until 5 "animation" eval '! { x11_dump "$window" "$x11_tmp/after" &&
  python3 "$x11_support/x11_screen.py" same "$x11_tmp/before" "$x11_tmp/after"; }' ||
  x11_fail "events: the picture does not move"
kill -TERM "$app"
expect_status events 0
expect_sent events "through a segment of our own, acknowledged by events"
echo "ok: frames acknowledged by completion events show the same chooser and the animation"

# 1b. A display without MIT-SHM (as a remote one is to us): SDL's window surface shows the same
# chooser, pixel for pixel, and the animation.
launch no-shm -extension MIT-SHM
x11_await "$window" "$x11_tmp/shot" 10 chrome inactive chooser || x11_fail "no-shm: no chooser on the first frame"
still no-shm "$x11_tmp/no-shm-chooser"
python3 "$x11_support/x11_screen.py" equal "$x11_tmp/chooser" "$x11_tmp/no-shm-chooser" ||
  x11_fail "no-shm: the chooser differs from the one sent through shared memory"
choose_sample no-shm
cp "$x11_tmp/shot" "$x11_tmp/before"
x11_until 5 "animation" eval '! { x11_dump "$window" "$x11_tmp/after" &&
  python3 "$x11_support/x11_screen.py" same "$x11_tmp/before" "$x11_tmp/after"; }' ||
  x11_fail "no-shm: the picture does not move"
kill -TERM "$app"
expect_status no-shm 0
expect_sent no-shm "through SDL's window surface"
echo "ok: without MIT-SHM the same chooser and the animation, through SDL's window surface"

# 2. SIGTERM while the chooser is up: the modal dialog gives way and the quit ends the program.
launch term-chooser
x11_await "$window" "$x11_tmp/shot" 10 chooser || x11_fail "term-chooser: no chooser"
kill -TERM "$app"
expect_status term-chooser 0
echo "ok: SIGTERM with the chooser up ends it with 0"

# 3. Escape cancels, and with no picture yet each figure of each frame asks again: after a few
# cancels the chooser is still there to answer. Then the picture, and SIGTERM while it moves.
launch term-running
x11_await "$window" "$x11_tmp/shot" 10 chooser || x11_fail "term-running: no chooser"
xdotool key --delay 100 Escape Escape Escape Escape Escape
kill -0 "$app" 2>/dev/null || x11_fail "term-running: cancelling ended the program"
x11_await "$window" "$x11_tmp/shot" 10 chrome inactive chooser || x11_fail "term-running: no chooser after cancelling"
choose_sample term-running
kill -TERM "$app"
expect_status term-running 0
echo "ok: the chooser asks again after Escape; SIGTERM while animating ends it with 0"
x11_stop

# 4. No display at all: one line saying so, and status 1.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME="$home" timeout 20 "$program" \
  >"$x11_tmp/none.out" 2>"$x11_tmp/none.err" || status=$?
[ "$status" -eq 1 ] || { cat "$x11_tmp/none.err" >&2; x11_fail "without a display: status $status, not 1"; }
grep -qE '^rotalune: cannot open a display: .+' "$x11_tmp/none.err" ||
  { cat "$x11_tmp/none.err" >&2; x11_fail "without a display: no 'cannot open a display: <reason>' line"; }
[ ! -s "$x11_tmp/none.out" ] || x11_fail "without a display: something went to standard output"
echo "ok: without a display: $(head -n1 "$x11_tmp/none.err")"
