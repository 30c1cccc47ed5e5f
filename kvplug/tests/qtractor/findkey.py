#!/usr/bin/env python3
"""Finds things on a screenshot that xwd2png.py wrote, so that a session clicks where the editor
draws them whatever its size:
  findkey.py key <png> <key>        the middle of a white key's front on the key map's keyboard, "x y"
  findkey.py tab <png> <n>          the middle of the n-th (from 0) of the slot's tab buttons, "x y"
  findkey.py colour <png> <x> <y>   the colour of a pixel, "rrggbb"
  findkey.py differ <a> <b> <y0> <y1> how many pixels of rows y0 to y1 differ between two shots
The keyboard is found as the widest band of rows that cross many white keys of one width between
dark outlines (the front of the keys, below the black ones); its left outline is key 0's edge.
The slot's tab buttons (ARP, Groups, Regions, Waves, Matrices, Sounds) are the longest row of
light buttons of a caption's width side by side, a few pixels apart, topmost."""
import struct, sys, zlib

WHITE = [0, None, 1, None, 2, 3, None, 4, None, 5, None, 6]


def read(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("findkey: not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit("findkey: only 8-bit RGB screenshots")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    if any(raw[y * stride] != 0 for y in range(height)):
        sys.exit("findkey: only unfiltered rows (as xwd2png.py writes them)")
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def outlines(row, width):
    """The x of each dark run's start along a row."""
    starts, x = [], 0
    while x < width:
        r, g, b = row[3 * x:3 * x + 3]
        if max(r, g, b) <= 70:
            starts.append(x)
            while x < width and max(row[3 * x:3 * x + 3]) <= 70:
                x += 1
        else:
            x += 1
    return starts


def keyboard(width, height, rows):
    """(left, white-key width, y) of the keys' front band."""
    best = None
    for y in range(height):
        s = outlines(rows[y], width)
        gaps = [b - a for a, b in zip(s, s[1:])]
        if len(gaps) < 30:
            continue
        # The longest run of nearly equal gaps: the white keys side by side.
        i = 0
        while i < len(gaps):
            j = i
            while j + 1 < len(gaps) and abs(gaps[j + 1] - gaps[i]) <= 1 and gaps[i] >= 6:
                j += 1
            if j - i + 1 >= 30 and (best is None or j - i + 1 > best[0]):
                best = (j - i + 1, y, s[i], (s[j + 1] - s[i]) / (j - i + 1))
            i = j + 1
    if best is None:
        sys.exit("findkey: no keyboard on the screenshot")
    # The band of rows that agree with the best one: its middle.
    _, y0, left, step = best
    def agrees(y):
        s = outlines(rows[y], width)
        return len(s) >= 30 and s[0] == left and abs(s[10] - left - 10 * step) <= 2
    band = [y for y in range(max(0, y0 - 40), min(height, y0 + 41)) if agrees(y)]
    return left, step, (min(band) + max(band)) // 2


def buttons(row, width):
    """(start, end) of each light run along a row that is a button's width."""
    runs, x = [], 0
    while x < width:
        if min(row[3 * x:3 * x + 3]) >= 0xea:
            start = x
            while x < width and min(row[3 * x:3 * x + 3]) >= 0xea:
                x += 1
            if 25 <= x - start <= 80:
                runs.append((start, x))
        else:
            x += 1
    return runs


def tabs(width, height, rows):
    """The tab buttons' (start, end) runs and the middle row of their band: the topmost row of
    six or more, the pressed one (a pale blue) among them."""
    best, band = None, []
    for y in range(height):
        runs = buttons(rows[y], width)
        chains, i = [], 0
        while i < len(runs):
            j = i
            while j + 1 < len(runs) and 2 <= runs[j + 1][0] - runs[j][1] <= 10:
                j += 1
            if j - i + 1 >= 6:
                chains.append(runs[i:j + 1])
            i = j + 1
        if best is None:
            if chains:
                best, band = chains[0], [y]
        elif y > band[0] + 30:
            break
        elif best in chains:
            # Captions split the runs on their rows: the band's top and bottom rows remain.
            band.append(y)
    if best is None:
        sys.exit("findkey: no tab buttons on the screenshot")
    return best, (band[0] + band[-1]) // 2


def main(argv):
    if len(argv) == 3 and argv[0] == "key":
        width, height, rows = read(argv[1])
        key = int(argv[2])
        if not 0 <= key < 128 or WHITE[key % 12] is None:
            sys.exit("findkey: only white keys")
        left, step, y = keyboard(width, height, rows)
        x = left + (key // 12 * 7 + WHITE[key % 12] + 0.5) * step
        if x >= width:
            sys.exit("findkey: the key is off the screenshot")
        print(int(round(x)), y)
    elif len(argv) == 3 and argv[0] == "tab":
        width, height, rows = read(argv[1])
        runs, y = tabs(width, height, rows)
        n = int(argv[2])
        if not 0 <= n < len(runs):
            sys.exit("findkey: only %d tab buttons" % len(runs))
        print((runs[n][0] + runs[n][1]) // 2, y)
    elif len(argv) == 4 and argv[0] == "colour":
        width, height, rows = read(argv[1])
        x, y = int(argv[2]), int(argv[3])
        print("%02x%02x%02x" % tuple(rows[y][3 * x:3 * x + 3]))
    elif len(argv) == 5 and argv[0] == "differ":
        wa, ha, a = read(argv[1])
        wb, hb, b = read(argv[2])
        if (wa, ha) != (wb, hb):
            sys.exit("findkey: the shots differ in size")
        y0, y1 = max(0, int(argv[3])), min(ha, int(argv[4]) + 1)
        print(sum(a[y][3 * x:3 * x + 3] != b[y][3 * x:3 * x + 3] for y in range(y0, y1) for x in range(wa)))
    else:
        sys.exit(__doc__)


main(sys.argv[1:])
