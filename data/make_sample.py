#!/usr/bin/python3
"""Draws data/sample.png: a rocket among stars on the pure green that the program keys out.

Drawn four times larger and reduced, so the colours inside the rocket blend smoothly; the outline
against the background stays hard (every pixel either pure green or fully painted), because a
pixel half way to green would survive the keying as a green fringe.

Usage: data/make_sample.py [OUT.png]   (needs python3-pil)
"""
import math
import sys

from PIL import Image, ImageChops, ImageDraw

W, H = 400, 300
S = 4  # supersampling factor
KEY = (0, 255, 0)


def sc(points):
    return [(x * S, y * S) for x, y in points]


def star(cx, cy, r_out, r_in, turn=0.0):
    pts = []
    for k in range(10):
        r = r_out if k % 2 == 0 else r_in
        a = -math.pi / 2 + turn + k * math.pi / 5
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def body_outline():
    # An ogive nose meeting straight sides: half-width grows from 0 at the tip to 45 at y = 120.
    left, right = [], []
    tip, shoulder, base, half = 14.0, 120.0, 214.0, 45.0
    steps = 48
    for k in range(steps + 1):
        t = k / steps
        y = tip + (shoulder - tip) * t
        w = half * math.sin(t * math.pi / 2) ** 0.8
        right.append((200 + w, y))
        left.append((200 - w, y))
    right.append((200 + half - 3, base))
    left.append((200 - half + 3, base))
    return right + left[::-1]


def draw_rocket(layer):
    d = ImageDraw.Draw(layer)
    body = body_outline()

    # Flame first, so the nozzle sits over it.
    d.polygon(sc([(172, 226), (228, 226), (222, 252), (200, 297), (178, 252)]), fill=(255, 110, 20, 255))
    d.polygon(sc([(184, 226), (216, 226), (212, 248), (200, 278), (188, 248)]), fill=(255, 225, 40, 255))
    d.polygon(sc([(193, 226), (207, 226), (205, 242), (200, 258), (195, 242)]), fill=(255, 255, 220, 255))

    # Fins behind the body.
    fin_l = [(168, 150), (112, 214), (110, 242), (168, 212)]
    fin_r = [(400 - x, y) for x, y in fin_l]
    d.polygon(sc(fin_l), fill=(215, 30, 60, 255))
    d.polygon(sc(fin_r), fill=(170, 20, 50, 255))

    # Body: white with a shaded right side, drawn as vertical strips clipped by the outline.
    mask = Image.new("L", layer.size, 0)
    ImageDraw.Draw(mask).polygon(sc(body), fill=255)
    shade = Image.new("RGBA", layer.size, (0, 0, 0, 0))
    sd = ImageDraw.Draw(shade)
    for x in range(150 * S, 251 * S):
        u = (x / S - 155) / 90.0  # 0 at the left edge, 1 at the right
        light = 1.0 - 0.45 * max(0.0, u - 0.35) ** 1.2 - 0.15 * max(0.0, 0.15 - u) * 4
        c = int(max(0.0, min(1.0, light)) * 250)
        sd.line([(x, 0), (x, layer.size[1])], fill=(c, c, min(255, c + 12), 255))
    layer.paste(shade, (0, 0), mask)

    # Red nose cone (the body above y = 62) with a dark rim, both clipped by the outline.
    nose_mask = Image.new("L", layer.size, 0)
    ImageDraw.Draw(nose_mask).rectangle([0, 0, layer.size[0], 62 * S], fill=255)
    layer.paste((225, 35, 55, 255), (0, 0), ImageChops.multiply(nose_mask, mask))
    rim_mask = Image.new("L", layer.size, 0)
    ImageDraw.Draw(rim_mask).rectangle([0, 62 * S, layer.size[0], 65 * S], fill=255)
    layer.paste((140, 20, 40, 255), (0, 0), ImageChops.multiply(rim_mask, mask))

    # Band and centre fin.
    d.rectangle(sc([(155, 196), (245, 206)]), fill=(30, 60, 160, 255))
    d.polygon(sc([(196, 170), (204, 170), (206, 222), (194, 222)]), fill=(190, 25, 55, 255))

    # Window: a porthole with a highlight.
    d.ellipse(sc([(172, 92), (228, 148)]), fill=(60, 60, 80, 255))
    d.ellipse(sc([(178, 98), (222, 142)]), fill=(40, 120, 230, 255))
    d.ellipse(sc([(184, 104), (216, 136)]), fill=(70, 170, 255, 255))
    d.ellipse(sc([(188, 106), (202, 120)]), fill=(235, 245, 255, 255))

    # Nozzle.
    d.polygon(sc([(176, 212), (224, 212), (230, 230), (170, 230)]), fill=(70, 70, 90, 255))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "sample.png"
    layer = Image.new("RGBA", (W * S, H * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    stars = [
        (62, 64, 26, 11, (255, 210, 30)),
        (335, 58, 20, 8, (255, 140, 200)),
        (48, 215, 16, 7, (120, 200, 255)),
        (350, 205, 28, 12, (255, 170, 40)),
        (110, 128, 10, 4, (255, 255, 255)),
        (292, 132, 12, 5, (200, 160, 255)),
        (285, 262, 9, 4, (255, 240, 120)),
    ]
    for i, (x, y, ro, ri, c) in enumerate(stars):
        d.polygon(sc(star(x, y, ro, ri, turn=0.1 * i)), fill=c + (255,))
    draw_rocket(layer)

    small = layer.resize((W, H), Image.LANCZOS)
    # Hard outline: a pixel at least half covered is painted, fully opaque, in its averaged colour
    # (un-premultiplied); the rest is the key colour.
    out_img = Image.new("RGB", (W, H), KEY)
    px_src = small.load()
    px_out = out_img.load()
    for y in range(H):
        for x in range(W):
            r, g, b, a = px_src[x, y]
            if a >= 128:
                col = (r, g, b)
                if col == KEY:  # never the key colour inside the figure
                    col = (0, 254, 0)
                px_out[x, y] = col
    out_img.save(out, optimize=True)


if __name__ == "__main__":
    main()
