#!/usr/bin/env bash
# The first run on a machine without a display: scripts/run.sh must not just fail but record the
# demo (200 frames, 1/50 s each) and a still where all four figures show, say where they are, and
# succeed. Both ways of having no display count: none named, and one named that cannot be opened
# (the program itself says so). A FILE given to run.sh is the demo's picture.
# With a display that works, it runs the program and ends as the program does, recording nothing.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
source=${ROTALUNE_SOURCE_DIR:?}
x11_tmp=$(mktemp -d)
tmp=$x11_tmp
run_pid=
program=
cleanup() {
  for pid in $program $run_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  x11_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck source=support/x11.sh
source "$source/tests/support/x11.sh"

# child_of PID NAME: the pid of PID's child process called NAME (from /proc: no procps needed).
child_of() {
  local stat pid comm state ppid rest
  for stat in /proc/[0-9]*/stat; do
    read -r pid comm state ppid rest 2>/dev/null <"$stat" || continue
    if [ "$ppid" = "$1" ] && [ "$comm" = "($2)" ]; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

cases=("unset")
if [ -x "$build/rotalune" ]; then
  # A display number with no server behind it.
  n=73
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  cases+=(":$n")
else
  echo "first run: $build/rotalune is not built; only the case without DISPLAY runs"
fi

for display in "${cases[@]}"; do
  echo "== DISPLAY $display"
  demo=$tmp/demo-${display#:}
  if [ "$display" = unset ]; then
    run=(env -u DISPLAY -u WAYLAND_DISPLAY)
  else
    run=(env -u WAYLAND_DISPLAY DISPLAY="$display")
  fi
  status=0
  "${run[@]}" bash "$source/scripts/run.sh" --build-dir "$build" --demo-dir "$demo" >"$tmp/out" 2>&1 || status=$?
  cat "$tmp/out"
  if [ "$status" -ne 0 ]; then
    echo "FAIL: run.sh ended with status $status with DISPLAY $display" >&2
    exit 1
  fi
  grep -q "no display" "$tmp/out" || { echo "FAIL: run.sh did not say there is no display" >&2; exit 1; }
  for f in demo.apng still.png; do
    grep -qF "$demo/$f" "$tmp/out" || { echo "FAIL: run.sh did not say where $f is" >&2; exit 1; }
  done
  leftover=$(ls -A "$demo" | grep -vxE 'demo\.apng|still\.png' || true)
  [ -z "$leftover" ] || { echo "FAIL: the demo folder holds more than the demo: $leftover" >&2; exit 1; }

  # Read back with a reader of our own on the standard library alone: chunk order and CRCs, the
  # animation's frame count, every frame's delay and sequence number, and both images' pixels.
  PYTHONPATH=$source/tests/support python3 - "$demo/demo.apng" "$demo/still.png" <<'EOF'
import struct
import sys

import png_read


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


apng, still = sys.argv[1], sys.argv[2]
try:
    found = png_read.chunks(apng)
    still_found = png_read.chunks(still)
except png_read.PngError as error:
    fail(str(error))
order = [kind for kind, _ in found]
if "acTL" not in order or order.index("acTL") > order.index("IDAT"):
    fail("no acTL before the image data")
if order.index("fcTL") > order.index("IDAT"):
    fail("the first frame is not the default image")

sequence = 0
for kind, body in found:
    if kind in ("fcTL", "fdAT"):
        (number,) = struct.unpack(">I", body[:4])
        if number != sequence:
            fail("sequence number %d where %d was due" % (number, sequence))
        sequence += 1

width, height, depth, colour = png_read.header(apng)
frames, num_frames = png_read.frames(apng)
if (width, height) != (800, 600):
    fail("the demo is %dx%d, not the window's 800x600" % (width, height))
if num_frames != 200 or len(frames) != 200:
    fail("acTL says %s frames and %d are there, not 200" % (num_frames, len(frames)))
for n, (w, h, x, y, delay_num, delay_den, dispose, blend) in enumerate(frames):
    if (delay_num, delay_den) != (1, 50):
        fail("frame %d lasts %d/%d s, not 1/50" % (n, delay_num, delay_den))
    if x + w > width or y + h > height:
        fail("frame %d reaches outside the image" % n)
if frames[0][:4] != (width, height, 0, 0):
    fail("the first frame does not cover the image")
if (depth, colour) not in ((8, 2), (8, 6)):
    fail("unexpected colour type %d at depth %d" % (colour, depth))

for name, path in (("the first frame", apng), ("the still", still)):
    problem = png_read.looks_like_the_sample(png_read.colours(path))
    if problem:
        fail("%s: %s" % (name, problem))
if png_read.header(still)[:2] != (800, 600):
    fail("the still is not 800x600")


def figures(path, cell=25):
    """The lit (not black) pixels of an image, and its clusters of lit 25-pixel cells."""
    w, h, bpp, px = png_read.first_image(path)
    gw, gh = (w + cell - 1) // cell, (h + cell - 1) // cell
    lit = set()
    count = 0
    for y in range(h):
        row = y * w * bpp
        for x in range(w):
            p = row + x * bpp
            if max(px[p], px[p + 1], px[p + 2]) > 40:
                lit.add((x // cell, y // cell))
                count += 1
    clusters, seen = 0, set()
    for start in lit:
        if start in seen:
            continue
        clusters += 1
        seen.add(start)
        stack = [start]
        while stack:
            cx, cy = stack.pop()
            for n in ((cx + dx, cy + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                if n in lit and n not in seen:
                    seen.add(n)
                    stack.append(n)
    return count, clusters


# Every figure shows in the still: four apart at least (a small figure's sparks may make more),
# and the growing one near its largest, which alone lights some 10000 pixels. The cycle's last
# frame, with the growing figure at nothing, lights under 1000 in 3 clusters.
lit, clusters = figures(still)
if clusters < 4 or lit < 10000:
    fail("the still shows %d clusters and %d lit pixels: not all four figures" % (clusters, lit))
if any(kind in ("acTL", "fcTL") for kind, _ in still_found):
    fail("the still is animated")
print("first run: %d frames of %dx%d, 1/50 s each" % (num_frames, width, height))
EOF
done

# A picture named on the command line is the one the demo shows, spaces in its path and all; a
# missing one is refused before anything is recorded.
echo "== DISPLAY unset, a FILE named"
mkdir "$tmp/my pictures"
python3 -c '
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
rows = b"".join(b"\0" + b"\0\0\xff" * 120 for _ in range(90))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 120, 90, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
' "$tmp/my pictures/blue square.png"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY bash "$source/scripts/run.sh" --build-dir "$build" --demo-dir "$tmp/demo-file" \
  "$tmp/my pictures/blue square.png" >"$tmp/out" 2>&1 || status=$?
cat "$tmp/out"
[ "$status" -eq 0 ] || { echo "FAIL: run.sh FILE ended with status $status" >&2; exit 1; }
PYTHONPATH=$source/tests/support python3 - "$tmp/demo-file/still.png" <<'EOF'
import sys

import png_read

found = png_read.colours(sys.argv[1])
if b"\x00\x00\xff" not in found:
    sys.exit("FAIL: the still does not show the blue picture named on the command line")
if png_read.looks_like_the_sample(found) is None:
    sys.exit("FAIL: the still shows the sample picture, not the one named")
EOF
status=0
env -u DISPLAY -u WAYLAND_DISPLAY bash "$source/scripts/run.sh" --build-dir "$build" --demo-dir "$tmp/demo-none" \
  "$tmp/none.png" >"$tmp/out" 2>&1 || status=$?
if [ "$status" -ne 2 ] || ! grep -q "is not a file" "$tmp/out"; then
  cat "$tmp/out"
  echo "FAIL: run.sh with a missing FILE did not refuse it (status $status)" >&2
  exit 1
fi
[ ! -e "$tmp/demo-none" ] || { echo "FAIL: run.sh recorded something for a missing FILE" >&2; exit 1; }

if [ ! -x "$build/rotalune" ] || ! command -v Xvfb >/dev/null; then
  echo "first run: no rotalune or no Xvfb; the run with a display is left out"
  exit 0
fi
echo "== a working display"
x11_start 1280x800x24
home=$tmp/home
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/.config bash "$source/scripts/run.sh" --build-dir "$build" \
  --demo-dir "$tmp/demo-live" >"$tmp/out" 2>&1 &
run_pid=$!
x11_until 30 "program started by run.sh" child_of "$run_pid" rotalune >/dev/null
program=$(child_of "$run_pid" rotalune)
x11_window "$program" >/dev/null
# Another process asks it to quit: the program ends with 0, and so must run.sh.
kill -TERM "$program"
x11_exit "$run_pid" 30 || { cat "$tmp/out"; exit 1; }
run_pid= program=
cat "$tmp/out"
[ "$x11_status" -eq 0 ] || x11_fail "run.sh ended with status $x11_status after the program quit"
! grep -q "no display" "$tmp/out" || x11_fail "run.sh said there is no display on a working one"
[ ! -e "$tmp/demo-live" ] || x11_fail "run.sh recorded a demo although the program ran"
echo "first run: with a display, run.sh ran the program and ended with its status 0"
