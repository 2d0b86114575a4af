#!/usr/bin/env bash
# The chooser as a user meets it in a real window on a private Xvfb display: `rotalune FILE` with
# a FILE that cannot be opened comes up in the FILE's folder with it selected and its line saying
# why; the window takes drops only while a chooser is up (it is no drop target while the picture
# animates, so the desktop shows no copy cursor); and a long load (12000 × 12000 pixels) shows the
# busy pointer and the progress window, caught in one screenshot. On a 1024 × 600 display the
# desktop is shown shrunk so that the program's window is whole, and 1:1 again once there is room.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
source=${ROTALUNE_SOURCE_DIR:?}
program=$build/rotalune
[ -x "$program" ] || { echo "FAIL: $program is not built" >&2; exit 1; }
cursor=$build/tests/x11_cursor
[ -x "$cursor" ] || { echo "FAIL: $cursor is not built (libxfixes-dev, scripts/deps.sh)" >&2; exit 1; }

# shellcheck source=support/x11.sh
source "$source/tests/support/x11.sh"
x11_begin
folder=$x11_tmp/pictures
mkdir "$folder"
cp "$source/data/sample.png" "$folder/a.png"
cp "$source/data/sample.png" "$folder/b.png"
printf 'not a picture at all\n' >"$folder/zz broken.png"
x11_start 1280x800x24

# count_rgb FILE RRGGBB X0 Y0 X1 Y1: pixels of that colour (hex) in a box of an xwd dump.
count_rgb() {
  PYTHONPATH=$source/tests/support python3 -c '
import sys, x11_screen
d = x11_screen.Dump(sys.argv[1])
rgb, x0, y0, x1, y1 = int(sys.argv[2], 16), *map(int, sys.argv[3:])
print(sum(1 for y in range(max(0, y0), min(d.height, y1)) for x in range(max(0, x0), min(d.width, x1))
          if d.rgb(x, y) == rgb))' "$@"
}
xdnd_aware() { xprop -id "$window" XdndAware 2>/dev/null | grep -q '= '; }

# A broken FILE: its folder, it selected (the preview beside the list says why), and the line.
x11_launch "$x11_tmp/err" "$folder/zz broken.png"
x11_await "$window" "$x11_tmp/broken" 10 chooser || { cat "$x11_tmp/err" >&2; x11_fail "no chooser after a broken FILE"; }
sleep 0.5
xwd -silent -id "$window" >"$x11_tmp/broken.xwd"
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
# The preview pane is the right third of the dialog, the notice its bottom left.
right=$(count_rgb "$x11_tmp/broken.xwd" B3261E $((width * 2 / 3)) 0 "$width" $((height * 3 / 4)))
[ "$right" -gt 30 ] || x11_fail "the broken FILE is not the one selected: its preview says nothing ($right)"
highlight=$(count_rgb "$x11_tmp/broken.xwd" 3474D8 0 0 $((width * 2 / 3)) "$height")
[ "$highlight" -gt 1000 ] || x11_fail "no row is selected"
xdnd_aware || x11_fail "the window takes no drop while the chooser is up"
kill -TERM "$app"
x11_exit "$app" 30 || x11_fail "the program did not end"

# Animating: no drop target.
x11_launch "$x11_tmp/err" "$folder/a.png"
x11_await "$window" "$x11_tmp/animating" 10 picture || x11_fail "the picture does not animate"
! xdnd_aware || x11_fail "the window offers to take a drop while nothing would take it"
# The pointer over an idle window, to tell the busy one from: a FILE's load begins as its window
# shows, often before the pointer can be read there.
xdotool mousemove --window "$window" 400 300
sleep 0.2
normal=$("$cursor")
kill -TERM "$app"
x11_exit "$app" 30 || x11_fail "the program did not end"

# A long load: the busy pointer and the progress window together.
python3 -c '
import sys
w = h = 12000
out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (w, h))
row = bytes((x * 7) % 256 for x in range(w * 3))
for y in range(h):
    out.write(row)' | cjpeg -quality 90 -progressive >"$x11_tmp/big.jpg"
x11_launch "$x11_tmp/err" "$x11_tmp/big.jpg"
xdotool mousemove --window "$window" 400 300
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
seen=0
for _ in $(seq 1 200); do
  now=$("$cursor")
  xwd -silent -id "$window" >"$x11_tmp/load.xwd" || continue
  # The progress window's face in the middle of the screen, where the program's window is black.
  # Not its bar: a progressive file's bar stays empty through its scans, most of the load.
  if [ "$now" != "$normal" ] &&
    [ "$(count_rgb "$x11_tmp/load.xwd" EDEDED $((width / 2 - 200)) $((height / 2 - 120)) $((width / 2 + 200)) $((height / 2 + 120)))" -gt 10000 ]; then
    seen=1
    busy=$now
    cp "$x11_tmp/load.xwd" "${ROTALUNE_SHOTS:-$x11_tmp}/busy-load.xwd" 2>/dev/null || true
    break
  fi
  x11_gone "$app" && break
  sleep 0.02
done
[ "$seen" -eq 1 ] || x11_fail "no screenshot shows the busy pointer and the progress window together"
# Loaded: the program's window active again (no progress window in front) and the pointer not busy.
x11_await "$window" "$x11_tmp/loaded" 60 chrome active || x11_fail "the big picture did not come to animate"
pointer_back() { [ "$("$cursor")" != "$busy" ]; }
x11_until 10 "pointer no longer busy" pointer_back || x11_fail "the pointer stays busy after the load"
kill -TERM "$app"
x11_exit "$app" 30 || x11_fail "the program did not end"
# A display too small for the program's window: the desktop shrunk to fit whole; 1:1 with room.
x11_stop
x11_start 1024x600x24
x11_launch "$x11_tmp/err" "$folder/a.png"
sleep 2  # the screen checks assume room for the whole desktop: the shape below is what is looked at
read -r bar whole < <(x11_shape "$window" "$x11_tmp/shape")
[ "$whole" -eq 1 ] || x11_fail "on a 1024x600 display the program's window is cut off at the bottom"
[ "$bar" -lt 21 ] || x11_fail "on a 1024x600 display the desktop is not shrunk (menu bar $bar high)"
kill -TERM "$app"
x11_exit "$app" 30 || x11_fail "the program did not end"
x11_stop
x11_start 1280x800x24
x11_launch "$x11_tmp/err" "$folder/a.png"
x11_await "$window" "$x11_tmp/large" 10 picture || x11_fail "the picture does not animate"
xdotool windowsize "$window" 900 560
sleep 1
read -r bar whole < <(x11_shape "$window" "$x11_tmp/shape")
[ "$whole" -eq 1 ] && [ "$bar" -lt 21 ] || x11_fail "a host window made small does not show the desktop shrunk ($bar, $whole)"
xdotool windowsize "$window" 1100 760
sleep 1
read -r bar whole < <(x11_shape "$window" "$x11_tmp/shape")
[ "$bar" -eq 21 ] || x11_fail "with room again the desktop is not 1:1 (menu bar $bar high)"
kill -TERM "$app"
x11_exit "$app" 30 || x11_fail "the program did not end"

echo "ok: a broken FILE comes up selected in its folder, drops only while the chooser is up, a long load shows the busy pointer and its progress, a small display the whole desktop shrunk"
