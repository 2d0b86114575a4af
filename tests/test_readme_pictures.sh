#!/usr/bin/env bash
# Keeps the README's pictures current; it is not a correctness test. The pictures were made by
# the program itself, so a fault in the program that was there when they were made passes here:
# the frames' correctness is checked against an independent model in test_animation*.cpp.
#
# The README's pictures are what scripts/make_readme_pictures.sh makes now: regenerated into a
# scratch folder, each must equal the committed one byte for byte. Where the bytes differ, the
# pictures still pass if only the deflate streams do: another zlib build may compress the same
# scanlines differently, so the inflated image data, every chunk beside it and every frame's
# control (sequence numbers aside, as a different split renumbers them) are compared instead;
# those fix every pixel and every delay. The demo must also stay a loop of 200 frames of 1/50 s
# and small enough to put in a page.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
source=${ROTALUNE_SOURCE_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

bash "$source/scripts/make_readme_pictures.sh" --build-dir "$build" --out "$tmp/pictures"

PYTHONPATH=$source/tests/support python3 - "$source/docs/pictures" "$tmp/pictures" <<'EOF'
import os
import sys

import png_read

committed, fresh = sys.argv[1], sys.argv[2]
failed = False


def fail(message):
    global failed
    print("FAIL:", message, file=sys.stderr)
    failed = True


for name in ("screenshot.png", "demo.png"):
    old, new = os.path.join(committed, name), os.path.join(fresh, name)
    if not os.path.exists(old):
        fail("%s is not committed: run scripts/make_readme_pictures.sh" % old)
        continue
    if open(old, "rb").read() == open(new, "rb").read():
        print("%s: the same bytes" % name)
        continue
    try:
        same = png_read.content(old) == png_read.content(new)
    except png_read.PngError as error:
        fail(str(error))
        continue
    if same:
        print("%s: other deflate bytes, the same image data" % name)
    else:
        fail("%s differs from what the script makes now: rerun scripts/make_readme_pictures.sh "
             "and commit the pictures" % old)

shot = os.path.join(fresh, "screenshot.png")
if png_read.header(shot)[:2] != (900, 700):
    fail("the screenshot is %dx%d, not the 900x700 screen" % png_read.header(shot)[:2])
problem = png_read.looks_like_the_sample(png_read.colours(shot))
if problem:
    fail("the screenshot: " + problem)

demo = os.path.join(fresh, "demo.png")
frames, count = png_read.frames(demo)
if png_read.header(demo)[:2] != (800, 600):
    fail("the demo is %dx%d, not the window's 800x600" % png_read.header(demo)[:2])
if count != 200 or len(frames) != 200:
    fail("the demo has %s frames (%d controls), not 200" % (count, len(frames)))
if any(frame[4:6] != (1, 50) for frame in frames):
    fail("a frame of the demo does not last 1/50 s")
size = os.path.getsize(demo)
if size > 3 * 1024 * 1024:
    fail("the demo is %d bytes, more than 3 MiB" % size)
print("demo: %d frames, %d bytes" % (len(frames), size))
sys.exit(1 if failed else 0)
EOF
