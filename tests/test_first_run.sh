#!/usr/bin/env bash
# The first run on a machine without a display: scripts/run.sh must not just fail but record the
# demo (200 frames, 1/50 s each) and a still, say where they are, and succeed.
set -euo pipefail
build=${ROTALUNE_BUILD_DIR:?}
source=${ROTALUNE_SOURCE_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

status=0
env -u DISPLAY -u WAYLAND_DISPLAY bash "$source/scripts/run.sh" --build-dir "$build" --demo-dir "$tmp/demo" \
  >"$tmp/out" 2>&1 || status=$?
cat "$tmp/out"
if [ "$status" -ne 0 ]; then
  echo "FAIL: run.sh ended with status $status without a display" >&2
  exit 1
fi
grep -q "no display" "$tmp/out" || { echo "FAIL: run.sh did not say there is no display" >&2; exit 1; }
for f in demo.apng still.png; do
  grep -qF "$tmp/demo/$f" "$tmp/out" || { echo "FAIL: run.sh did not say where $f is" >&2; exit 1; }
done

# A reader of our own, on the standard library alone: chunk order and CRCs, the animation's frame
# count, every frame's delay and sequence number, and the first frame's pixels.
python3 - "$tmp/demo/demo.apng" "$tmp/demo/still.png" <<'EOF'
import struct
import sys
import zlib


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def chunks(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + ": not a PNG")
    at = 8
    while at < len(data):
        if len(data) - at < 12:
            fail(path + ": truncated")
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) != crc:
            fail("%s: bad %s chunk" % (path, kind))
        yield kind.decode("latin-1"), body
        at += 12 + length


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    out = bytearray(stride * height)
    prev = bytearray(stride)
    at = 0
    for y in range(height):
        kind = raw[at]
        row = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 255
        elif kind == 2:
            row = bytearray((a + b) & 255 for a, b in zip(row, prev))
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = row[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            fail("unknown filter %d" % kind)
        out[y * stride:(y + 1) * stride] = row
        prev = row
    return out


apng, still = sys.argv[1], sys.argv[2]
order = [kind for kind, _ in chunks(apng)]
if order[0] != "IHDR" or order[-1] != "IEND":
    fail("IHDR must come first and IEND last")
if "acTL" not in order or order.index("acTL") > order.index("IDAT"):
    fail("no acTL before the image data")
if order.index("fcTL") > order.index("IDAT"):
    fail("the first frame is not the default image")

sequence = 0
frames = []
idat = b""
for kind, body in chunks(apng):
    if kind == "IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == "acTL":
        num_frames, num_plays = struct.unpack(">II", body)
    elif kind in ("fcTL", "fdAT"):
        (number,) = struct.unpack(">I", body[:4])
        if number != sequence:
            fail("sequence number %d where %d was due" % (number, sequence))
        sequence += 1
        if kind == "fcTL":
            frames.append(struct.unpack(">IIIIHHBB", body[4:26]))
    elif kind == "IDAT":
        idat += body

if (width, height) != (800, 600):
    fail("the demo is %dx%d, not the window's 800x600" % (width, height))
if num_frames != 200 or len(frames) != 200:
    fail("acTL says %d frames and %d are there, not 200" % (num_frames, len(frames)))
for n, (w, h, x, y, delay_num, delay_den, dispose, blend) in enumerate(frames):
    if (delay_num, delay_den) != (1, 50):
        fail("frame %d lasts %d/%d s, not 1/50" % (n, delay_num, delay_den))
    if x + w > width or y + h > height:
        fail("frame %d reaches outside the image" % n)
if frames[0][:4] != (width, height, 0, 0):
    fail("the first frame does not cover the image")

if (depth, colour) not in ((8, 2), (8, 6)):
    fail("unexpected colour type %d at depth %d" % (colour, depth))
bpp = 3 if colour == 2 else 4
pixels = unfilter(zlib.decompress(idat), width, height, bpp)
colours = set(bytes(pixels[i:i + 3]) for i in range(0, len(pixels), bpp))
if len(colours) < 20:
    fail("the first frame has only %d colours: is the picture drawn?" % len(colours))
if b"\x00\xff\x00" in colours:
    fail("pure green survived the keying")
if not any(r > 150 and g < 90 and b < 110 for r, g, b in colours):
    fail("the rocket's red is not in the first frame")

still_kinds = {kind: body for kind, body in chunks(still)}
if struct.unpack(">II", still_kinds["IHDR"][:8]) != (800, 600):
    fail("the still is not 800x600")
print("first run: %d frames of %dx%d, 1/50 s each" % (num_frames, width, height))
EOF
