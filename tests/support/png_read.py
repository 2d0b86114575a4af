"""A PNG and animated PNG reader on the standard library alone, for the shell tests.

It checks what it reads (signature, chunk lengths and CRCs), gives the chunks, and decodes the
first image's pixels. `content` gives what fixes every pixel of every frame without the deflate
streams themselves, which differ between zlib builds for the same pixels.
"""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class PngError(Exception):
    pass


def chunks(path):
    """Every chunk as (kind, body), in file order."""
    data = open(path, "rb").read()
    if data[:8] != SIGNATURE:
        raise PngError(path + ": not a PNG")
    found = []
    at = 8
    while at < len(data):
        if len(data) - at < 12:
            raise PngError(path + ": truncated")
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if len(body) != length or len(data) < at + 12 + length:
            raise PngError("%s: %s runs past the end" % (path, kind))
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise PngError("%s: bad CRC in %s" % (path, kind))
        found.append((kind.decode("latin-1"), body))
        at += 12 + length
    if not found or found[0][0] != "IHDR" or found[-1][0] != "IEND":
        raise PngError(path + ": IHDR must come first and IEND last")
    return found


def header(path):
    """(width, height, bit depth, colour type) from IHDR."""
    return struct.unpack(">IIBB", chunks(path)[0][1][:10])


def frames(path):
    """The animation's frame controls (width, height, x, y, delay num, delay den, dispose,
    blend), in order; acTL's frame count beside them. A still PNG has no frames: ([], None)."""
    controls = []
    count = None
    for kind, body in chunks(path):
        if kind == "acTL":
            count = struct.unpack(">II", body)[0]
        elif kind == "fcTL":
            controls.append(struct.unpack(">IIIIHHBB", body[4:26]))
    return controls, count


def content(path):
    """Everything but the compressed bytes: each chunk in order, with the image data of a frame
    (IDAT or fdAT, however split) inflated and joined, and sequence numbers left out, since a
    different split renumbers the chunks."""
    out = []
    data = None
    for kind, body in chunks(path):
        if kind in ("IDAT", "fdAT"):
            piece = body if kind == "IDAT" else body[4:]
            if data is None or data[0] != kind:
                data = [kind, b""]
                out.append(data)
            data[1] += piece
            continue
        data = None
        out.append([kind, body[4:] if kind == "fcTL" else body])
    for item in out:
        if item[0] in ("IDAT", "fdAT"):
            item[1] = zlib.decompress(item[1])
    return [tuple(item) for item in out]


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
            raise PngError("unknown filter %d" % kind)
        out[y * stride:(y + 1) * stride] = row
        prev = row
    return out


def first_image(path):
    """(width, height, bytes a pixel, pixels) of the default image; 8-bit RGB or RGBA only."""
    width, height, depth, colour = header(path)
    if (depth, colour) not in ((8, 2), (8, 6)) or chunks(path)[0][1][12] != 0:
        raise PngError("%s: colour type %d at depth %d, or interlaced" % (path, colour, depth))
    bpp = 3 if colour == 2 else 4
    idat = b"".join(body for kind, body in chunks(path) if kind == "IDAT")
    return width, height, bpp, unfilter(zlib.decompress(idat), width, height, bpp)


def colours(path):
    """The set of RGB colours in the default image."""
    width, height, bpp, pixels = first_image(path)
    return set(bytes(pixels[i:i + 3]) for i in range(0, len(pixels), bpp))


def looks_like_the_sample(found):
    """None if a set of colours holds the sample picture keyed and drawn; else what is wrong."""
    if len(found) < 20:
        return "only %d colours: is the picture drawn?" % len(found)
    if b"\x00\xff\x00" in found:
        return "pure green survived the keying"
    if not any(r > 150 and g < 90 and b < 110 for r, g, b in found):
        return "the rocket's red is missing"
    return None
