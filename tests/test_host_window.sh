#!/usr/bin/env bash
# The desktop program's own window and command line, on private Xvfb displays, each run both with
# a window manager (openbox) and without one: the first size fits the display's usable area; a
# resize carries the desktop and the menu bar to the new edges and back; the window destroyed
# from outside ends the program with status 0 and no X error; `rotalune FILE` starts animating
# FILE with no chooser, and a FILE that cannot be opened brings the chooser with its line saying
# why; a display that goes away ends it with its reason; minimised, or covered whole by another
# window, and shown again, it animates where it has got to. Then --help, --version and a wrong
# command line.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
source=${ROTALUNE_SOURCE_DIR:?}
program=$build/rotalune
[ -x "$program" ] || { echo "FAIL: $program is not built" >&2; exit 1; }
command -v openbox >/dev/null || { echo "FAIL: openbox is not installed (scripts/deps.sh)" >&2; exit 1; }

# shellcheck source=support/x11.sh
source "$source/tests/support/x11.sh"
x11_begin "$source/data/sample.png"
printf 'not a picture at all\n' >"$home/broken.png"

# launch RUN MANAGER SIZE [FILE]: a fresh display (with openbox or none) and the program on it.
launch() {
  local run=$1 manager=$2 size=$3
  shift 3
  x11_wm_stop
  x11_stop
  x11_start "${size}x24"
  if [ "$manager" = openbox ]; then
    x11_wm_start || x11_fail "$run: openbox did not start"
  fi
  x11_launch "$x11_tmp/$run.err" "$@"
}

expect_status() {
  local run=$1 want=$2
  x11_exit "$app" 10 || x11_fail "$run: the program did not end"
  [ "$x11_status" -eq "$want" ] || { cat "$x11_tmp/$run.err" >&2; x11_fail "$run: ended with status $x11_status, not $want"; }
}

dump_size() { python3 "$x11_support/x11_screen.py" size "$1"; }

# expect_moving RUN WHEN: the window shows the animation, and it moves.
expect_moving() {
  x11_await "$window" "$x11_tmp/back" 10 chrome picture || x11_fail "$1: the window shows no animation once $2"
  x11_until 5 "animation" eval '! { x11_dump "$window" "$x11_tmp/later" &&
    python3 "$x11_support/x11_screen.py" same "$x11_tmp/back" "$x11_tmp/later"; }' ||
    x11_fail "$1: the picture does not move once $2"
}

# cover_display RUN: another window over the whole 1280x800 display; sets cover once it is mapped.
cover_display() {
  xlogo -geometry 1280x800+0+0 2>/dev/null &
  cover=$!
  x11_pids+=("$cover")
  x11_until 10 "covering window" eval 'xdotool search --onlyvisible --class xlogo >/dev/null 2>&1' ||
    x11_fail "$1: the covering window did not map"
}

for manager in none openbox; do
  # 1. On a 1366x768 display the window and its frame fit; FILE animates with no chooser.
  run=fit-$manager
  launch "$run" "$manager" 1366x768 "$home/sample.png"
  x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "$run: FILE is not animating"
  grep -q . "$x11_tmp/$run.err" && { cat "$x11_tmp/$run.err" >&2; x11_fail "$run: something on standard error"; }
  # The window's own corner and size, and the window manager's frame around it (none without one).
  read -r X Y WIDTH HEIGHT < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 }
    /Absolute upper-left Y/ { y = $4 } /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x, y, w, h }')
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  IFS=, read -r el er et eb <<<"${extents:-0,0,0,0}"
  [ "$manager" = none ] || [ "$et" -gt 0 ] || x11_fail "$run: openbox gave the window no frame"
  [ "$((X - el))" -ge 0 ] && [ "$((Y - et))" -ge 0 ] && [ "$((X + WIDTH + er))" -le 1366 ] &&
    [ "$((Y + HEIGHT + eb))" -le 768 ] ||
    x11_fail "$run: the window ${WIDTH}x${HEIGHT} at ($X, $Y) in a frame of $el,$er,$et,$eb falls off the 1366x768 display"
  # 2. Resized larger, smaller, larger: the bar and the desktop reach the edges each time; at
  # 640x480 the window stays at the smallest size and shows the desktop shrunk, whole. At the top left, so that it stays on the display.
  xdotool windowmove "$window" 0 0
  for size in 1300x740 500x400 1200x700; do
    want=$size
    [ "$size" = 500x400 ] && want=640x480
    xdotool windowsize "$window" "${size%x*}" "${size#*x}"
    x11_until 10 "a ${want} window" eval '[ "$(x11_dump "$window" "$x11_tmp/resized" && dump_size "$x11_tmp/resized")" = "${want/x/ }" ]' ||
      x11_fail "$run: the window is not ${want} after a resize to ${size}"
    if [ "$want" = 640x480 ]; then
      # Too small for the program's window: the desktop shown whole, shrunk.
      shrunk() { read -r bar whole < <(x11_shape "$window" "$x11_tmp/resized") && [ "$bar" -lt 21 ] && [ "$whole" -eq 1 ]; }
      x11_until 10 "the desktop shrunk into the ${want} window" shrunk ||
        x11_fail "$run: the ${want} window does not show the whole desktop shrunk"
    else
      x11_await "$window" "$x11_tmp/resized" 10 desktop || x11_fail "$run: the desktop does not follow the ${want} window"
    fi
  done
  cp "$x11_tmp/resized" "$x11_tmp/$run.xwd"
  # 3. Destroyed from outside: a quit, status 0, nothing said about X.
  xdotool windowclose "$window"
  expect_status "$run" 0
  if grep -qiE 'X Error|BadWindow|BadDrawable|XIO' "$x11_tmp/$run.err"; then
    cat "$x11_tmp/$run.err" >&2
    x11_fail "$run: an X error on standard error after the window was destroyed"
  fi
  echo "ok ($manager): fits 1366x768 at ${WIDTH}x${HEIGHT}; FILE animates; resizes followed; windowclose ends it with 0"

  # 4. A FILE that cannot be opened: the chooser comes up instead.
  run=broken-$manager
  launch "$run" "$manager" 1280x800 "$home/broken.png"
  x11_await "$window" "$x11_tmp/shot" 10 chooser || x11_fail "$run: no chooser for a FILE that cannot be opened"
  # With its line saying why, along the dialog's bottom.
  x11_await "$window" "$x11_tmp/shot" 10 chooser notice || x11_fail "$run: the chooser does not say why FILE was not opened"
  kill -TERM "$app"
  expect_status "$run" 0
  echo "ok ($manager): a broken FILE brings the chooser, saying why"

  # 5. The display goes away under the program.
  run=lost-$manager
  launch "$run" "$manager" 1280x800 "$home/sample.png"
  x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "$run: FILE is not animating"
  x11_wm_stop
  kill -KILL "$x11_server"
  wait "$x11_server" 2>/dev/null || true
  x11_server=
  expect_status "$run" 1
  grep -qE '^rotalune: lost the display: .+' "$x11_tmp/$run.err" ||
    { cat "$x11_tmp/$run.err" >&2; x11_fail "$run: no 'lost the display: <reason>' line"; }
  echo "ok ($manager): $(head -n1 "$x11_tmp/$run.err")"
done

# 6. Minimised (which needs a window manager) and shown again: the window shows the animation
# where it has got to, still moving.
run=minimise
launch "$run" openbox 1280x800 "$home/sample.png"
x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "$run: FILE is not animating"
xdotool windowminimize "$window"
x11_until 10 "minimised window" eval 'xprop -id "$window" WM_STATE | grep -q "window state: Iconic"' ||
  x11_fail "$run: openbox did not minimise the window"
sleep 0.5
xdotool windowactivate "$window"
x11_until 10 "shown window" eval 'xprop -id "$window" WM_STATE | grep -q "window state: Normal"' ||
  x11_fail "$run: the window did not come back"
expect_moving "$run" back
kill -TERM "$app"
expect_status "$run" 0
echo "ok: minimised and shown again, the animation is there and moving"

# 6b. Covered whole by another window (no window manager, so nothing else moves it) and
# uncovered: X says the window is fully obscured, the program presents nothing meanwhile, and
# once uncovered it shows the animation where it has got to, still moving.
run=covered
launch "$run" none 1280x800 "$home/sample.png"
x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "$run: FILE is not animating"
cover_display "$run"
sleep 0.5
kill "$cover"
wait "$cover" 2>/dev/null || true
expect_moving "$run" uncovered
kill -TERM "$app"
expect_status "$run" 0
# Covered again to the end, for 1.5 s: its last frame came well before the end (when it went on
# presenting, its last frame is one tick, 0.02 s, before it).
run=covered-end
ROTALUNE_HOST_STATS=1 launch "$run" none 1280x800 "$home/sample.png"
x11_await "$window" "$x11_tmp/shot" 10 picture || x11_fail "$run: FILE is not animating"
cover_display "$run"
sleep 1.5
kill -TERM "$app"
expect_status "$run" 0
kill "$cover"
wait "$cover" 2>/dev/null || true
gap=$(sed -n 's/^rotalune-host: .* frames in [0-9.]* s, the last \([0-9.]*\) s before the end, .*/\1/p' "$x11_tmp/$run.err")
[ -n "$gap" ] || { cat "$x11_tmp/$run.err" >&2; x11_fail "$run: no host statistics"; }
awk -v g="$gap" 'BEGIN { exit g >= 0.5 ? 0 : 1 }' || x11_fail "$run: presented until $gap s before the end, while covered"
echo "ok: covered whole and uncovered, the animation is there and moving; covered, nothing presented for $gap s"

# 7. The command line, with no display needed.
cases=(
  # args|status|where|pattern
  "--help|0|out|^usage: rotalune \[FILE\]"
  "--version|0|out|^rotalune 1\.0\.0$"
  "--bogus|2|err|unknown option '--bogus'"
  "-x|2|err|unknown option '-x'"
  "a.png b.png|2|err|one FILE at most"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args want where pattern <<<"$c"
  status=0
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" $args >"$x11_tmp/cli.out" 2>"$x11_tmp/cli.err" || status=$?
  [ "$status" -eq "$want" ] || x11_fail "rotalune $args: status $status, not $want"
  grep -qE "$pattern" "$x11_tmp/cli.$where" || { cat "$x11_tmp/cli.out" "$x11_tmp/cli.err" >&2; x11_fail "rotalune $args: no '$pattern' on std$where"; }
  other=err
  [ "$where" = err ] && other=out
  [ ! -s "$x11_tmp/cli.$other" ] || x11_fail "rotalune $args: something on std$other"
  [ "$want" -ne 2 ] || grep -q '^usage: rotalune' "$x11_tmp/cli.err" || x11_fail "rotalune $args: no usage on stderr"
done
echo "ok: --help, --version, unknown options and two files"
