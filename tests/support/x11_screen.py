"""Reads a window dump (`xwd -id WINDOW`) of the desktop program and says what it shows.

Standard library only. The coordinates are the toolbox screen's, which are the window's own at
the enlargement of 1 that a 1280x800 display gives: the menu bar is rows 0-21, the program's
window has its 800x600 content at (50, 50), a one-pixel frame around it and its title bar in
rows 28-48 with the close box at the left end and the zoom box at the right.

  x11_screen.py check DUMP STATE...   exit 0 when every STATE holds, else 1 with the reasons
  x11_screen.py closebox DUMP         the close box's centre, "X Y", window coordinates
  x11_screen.py same DUMP DUMP        exit 0 when the two contents are identical
  x11_screen.py equal DUMP DUMP       exit 0 when the two dumps are of one size and every pixel
  x11_screen.py size DUMP             the dump's width and height, "W H"

States: chrome (menu bar, desktop, the window's frame and title bar), active / inactive (the
window's look in front / behind a dialog: frame, title bar, boxes), chooser (the drawn dialog
is up), picture (the picture is drawn in the content, keyed, no dialog), menu (the application
menu is down below its title), nomenu (it is not), alert (the about alert is up, a dialog far
smaller than the chooser), dimmed (the menu bar's File and Edit titles are drawn dimmed),
notice (the chooser's line about a file that could not be opened, along its bottom),
desktop (the menu bar and the desktop reach the dump's right and bottom edges, whatever its size).
"""
import struct
import sys

CONTENT = (50, 50, 850, 650)
TITLE_BAR = (50, 28, 850, 49)
DESKTOP = 0x8A8F96
MENU_FACE = 0xF4F4F4
FRAME = 0x6E6E6E
FRAME_INACTIVE = 0xAAAAAA
TITLE_INACTIVE = 0xF3F3F3
BOX_INACTIVE = 0xCDCDCD
FRAME_POINTS = ((49, 300), (850, 300), (400, 27), (400, 650))
DIALOG_FACE = 0xEDEDED
PROBLEM = 0xB3261E
MENU_BACK = 0xFBFBFB
PREFERENCES_ITEM = (30, 58, 150, 74)  # inside the application menu's third item (disabled: never lit)
OTHER_TITLES = (100, 3, 180, 19)    # File and Edit in the menu bar


class Dump:
    def __init__(self, path):
        data = open(path, "rb").read()
        if len(data) < 100:
            raise ValueError(path + ": not a window dump")
        head = struct.unpack(">25I", data[:100])
        (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order, _unit, _bit_order,
         _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_per_rgb,
         _entries, ncolors) = head[:20]
        if version != 7 or pixmap_format != 2 or bits_per_pixel != 32 or depth < 24:
            raise ValueError("%s: want a 32-bit ZPixmap dump, got version %d format %d, %d bits a pixel"
                             % (path, version, pixmap_format, bits_per_pixel))
        self.width, self.height = width, height
        self.stride = bytes_per_line
        self.order = "<I" if byte_order == 0 else ">I"
        self.shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red_mask, green_mask, blue_mask)]
        self.offset = header_size + ncolors * 12
        self.data = data
        if len(data) < self.offset + self.stride * height:
            raise ValueError(path + ": truncated")

    def rgb(self, x, y):
        (word,) = struct.unpack_from(self.order, self.data, self.offset + y * self.stride + x * 4)
        r, g, b = ((word & mask) >> shift for mask, shift in self.shifts)
        return (r << 16) | (g << 8) | b

    def area(self, box, step=1):
        left, top, right, bottom = box
        for y in range(top, bottom, step):
            for x in range(left, right, step):
                yield x, y, self.rgb(x, y)


def channels(c):
    return c >> 16, (c >> 8) & 255, c & 255


def is_red(c):
    r, g, b = channels(c)
    return r > 200 and g < 130 and b < 130


def is_green_box(c):
    r, g, b = channels(c)
    return g > 160 and r < 140 and b < 120


def box_pixels(dump, box, test):
    return [(x, y) for x, y, c in dump.area(box) if test(c)]


def check_chrome(d):
    """Menu bar, desktop and the window's frame where they belong, in either look."""
    faults = []
    if d.width < 1024 or d.height < 768:
        faults.append("the window is %dx%d, smaller than the 1024x768 screen" % (d.width, d.height))
        return faults
    face = sum(1 for _, _, c in d.area((600, 2, 1024, 20), 4) if c == MENU_FACE)
    if face < 0.95 * (424 // 4) * (18 // 4 + 1):
        faults.append("no menu bar face at the top right (%d pixels of it)" % face)
    if d.rgb(1000, 21) == MENU_FACE or d.rgb(1000, 22) != DESKTOP:
        faults.append("the menu bar does not end on row 21 above the desktop")
    for x, y in ((900, 300), (20, 700), (500, 700), (30, 30)):
        if d.rgb(x, y) != DESKTOP:
            faults.append("desktop grey missing at (%d, %d): %06x" % (x, y, d.rgb(x, y)))
    for x, y in FRAME_POINTS:
        if d.rgb(x, y) not in (FRAME, FRAME_INACTIVE):
            faults.append("window frame missing at (%d, %d): %06x" % (x, y, d.rgb(x, y)))
    # The title bar is grey, away from the title text and the boxes.
    for x, y, c in d.area((100, TITLE_BAR[1], 300, TITLE_BAR[3]), 7):
        r, g, b = channels(c)
        if not (r == g == b and 0xC0 <= r <= 0xF8):
            faults.append("title bar at (%d, %d) is %06x, not grey" % (x, y, c))
            break
    return faults


def check_look(d, active):
    """The frame of the front window (`active`) or of one behind a dialog."""
    faults = []
    frame = FRAME if active else FRAME_INACTIVE
    name = "active" if active else "inactive"
    for x, y in FRAME_POINTS:
        if d.rgb(x, y) != frame:
            faults.append("the frame at (%d, %d) is %06x, not the %s %06x" % (x, y, d.rgb(x, y), name, frame))
            break
    top, bottom = d.rgb(150, TITLE_BAR[1]), d.rgb(150, TITLE_BAR[3] - 1)
    if active and not channels(top)[0] > channels(bottom)[0]:
        faults.append("the active title bar is not lighter at the top (%06x over %06x)" % (top, bottom))
    if not active and not top == bottom == TITLE_INACTIVE:
        faults.append("the inactive title bar is not plain %06x (%06x over %06x)" % (TITLE_INACTIVE, top, bottom))
    close = is_red if active else (lambda c: c == BOX_INACTIVE)
    zoom = is_green_box if active else (lambda c: c == BOX_INACTIVE)
    if len(box_pixels(d, (50, 28, 100, 49), close)) < 60:
        faults.append("no %s close box at the title bar's left end" % name)
    if len(box_pixels(d, (800, 28, 850, 49), zoom)) < 60:
        faults.append("no %s zoom box at the title bar's right end" % name)
    return faults


def check_chooser(d):
    face = sum(1 for _, _, c in d.area(CONTENT, 2) if c == DIALOG_FACE)
    # The dialog is 660x480 with white panes in it; its face alone covers well over 20000 pixels.
    return [] if face * 4 > 20000 else ["no chooser: %d pixels of dialog face in the content" % (face * 4)]


def check_notice(d):
    """The chooser's line about a file that could not be opened, in the problem colour, left of
    its buttons along the dialog's bottom (the preview pane's own words, higher up, not counted)."""
    face = [(x, y) for x, y, c in d.area(CONTENT, 2) if c == DIALOG_FACE]
    if not face:
        return ["no notice: no chooser"]
    left, right = min(x for x, _ in face), max(x for x, _ in face) + 2
    bottom = max(y for _, y in face) + 2
    ink = sum(1 for _, _, c in d.area((left, bottom - 60, left + (right - left) * 6 // 10, bottom)) if c == PROBLEM)
    # A line of words is a few hundred pixels of full ink; antialiased edges are left out.
    return [] if ink > 20 else ["no notice: %d pixels of the problem colour along the dialog's bottom" % ink]


def check_menu(d):
    back = sum(1 for _, _, c in d.area(PREFERENCES_ITEM, 2) if c == MENU_BACK)
    return [] if back > 300 else ["no application menu down: %d pixels of menu face under its title" % back]


def check_alert(d):
    face = 4 * sum(1 for _, _, c in d.area((0, 22, d.width, d.height), 2) if c == DIALOG_FACE)
    # The about alert is 340x150: some 45000 pixels of face; the chooser has several times that.
    return [] if 25000 < face < 70000 else ["no about alert: %d pixels of dialog face" % face]


def check_dimmed(d):
    darkest = min(min(channels(c)) for _, _, c in d.area(OTHER_TITLES))
    return [] if 0x90 <= darkest <= 0xB0 else ["File and Edit are not dimmed: darkest level %02x" % darkest]


def check_picture(d):
    faults = [] if check_chooser(d) else ["the chooser is still up"]
    pixels = [c for _, _, c in d.area(CONTENT, 2)]
    black = sum(1 for c in pixels if c == 0)
    if black < 0.6 * len(pixels):
        faults.append("the content is only %d%% black" % (100 * black // len(pixels)))
    if sum(1 for c in pixels if is_red(c)) < 10:
        faults.append("none of the picture's red is in the content")
    if 0x00FF00 in pixels:
        faults.append("pure green survived the keying")
    if len(set(pixels)) < 20:
        faults.append("only %d colours in the content: is the picture drawn?" % len(set(pixels)))
    return faults


def check_desktop(d):
    """The bar across the whole width and the desktop to the far corner, as after a resize."""
    faults = []
    right, bottom = d.width - 1, d.height - 1
    face = sum(1 for _, _, c in d.area((right - 120, 2, d.width, 20), 4) if c == MENU_FACE)
    if face < 0.95 * 30 * 5:
        faults.append("the menu bar does not reach the right edge at x=%d (%d pixels of its face)" % (right, face))
    if d.rgb(right, 22) != DESKTOP:
        faults.append("no desktop under the bar at the right edge: %06x" % d.rgb(right, 22))
    # Where the program's window does not cover it.
    points = [(x, y) for x, y in ((right, bottom), (right - 40, bottom - 40), (right, (22 + bottom) // 2),
                                  (20, bottom), (right, 40))
              if not (FRAME_POINTS[0][0] <= x <= FRAME_POINTS[1][0] and FRAME_POINTS[2][1] <= y <= FRAME_POINTS[3][1])]
    for x, y in points:
        if d.rgb(x, y) != DESKTOP:
            faults.append("desktop grey missing at (%d, %d) of %dx%d: %06x" % (x, y, d.width, d.height, d.rgb(x, y)))
    return faults


def size(path):
    d = Dump(path)
    print(d.width, d.height)
    return 0


CHECKS = {
    "desktop": check_desktop,
    "chrome": check_chrome,
    "active": lambda d: check_look(d, True),
    "inactive": lambda d: check_look(d, False),
    "chooser": check_chooser,
    "picture": check_picture,
    "menu": check_menu,
    "nomenu": lambda d: [] if check_menu(d) else ["the application menu is down"],
    "alert": check_alert,
    "dimmed": check_dimmed,
    "notice": check_notice,
}


def main(argv):
    if len(argv) >= 4 and argv[1] == "check":
        d = Dump(argv[2])
        faults = []
        for state in argv[3:]:
            faults += CHECKS[state](d)
        for fault in faults:
            print(fault)
        return 1 if faults else 0
    if len(argv) == 3 and argv[1] == "closebox":
        red = box_pixels(Dump(argv[2]), (50, 28, 100, 49), is_red)
        if len(red) < 60:
            print("no close box", file=sys.stderr)
            return 1
        print(sum(x for x, _ in red) // len(red), sum(y for _, y in red) // len(red))
        return 0
    if len(argv) == 3 and argv[1] == "size":
        return size(argv[2])
    if len(argv) == 4 and argv[1] == "same":
        a, b = Dump(argv[2]), Dump(argv[3])
        return 0 if [c for _, _, c in a.area(CONTENT, 2)] == [c for _, _, c in b.area(CONTENT, 2)] else 1
    if len(argv) == 4 and argv[1] == "equal":
        a, b = Dump(argv[2]), Dump(argv[3])
        if (a.width, a.height) != (b.width, b.height):
            return 1
        rows = slice(a.offset, a.offset + a.stride * a.height)
        if a.stride == b.stride and a.order == b.order and a.data[rows] == b.data[b.offset:b.offset + b.stride * b.height]:
            return 0
        box = (0, 0, a.width, a.height)  # the same colours may come in other words
        return 0 if list(a.area(box)) == list(b.area(box)) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
