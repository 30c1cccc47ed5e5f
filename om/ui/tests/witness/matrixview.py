#!/usr/bin/python3
# Draws the matrix view's witness scene of test_ui_panels_matrixview.cpp with pycairo and
# PangoCairo from the grid's own rules (label strips, axis lines and labels, cells placed by the
# thresholds with row 0 lowest, state colours, the drop and sounding markers, wave names centred
# at the top and turned on their side in tall cells, the attenuation and pan overlay, the dashed
# frame and boundaries) and writes the raw ARGB32 rows (native byte order, stride = 4 * width).
# The hover and pressed scenes show the boundary pens of a hovered and a pressed threshold; the
# band scene shows a rubber band dragged from the left strip over the fixture's 3 x 2 matrix
# and the cells it touches selected, without overlays.
# FONTCONFIG_FILE names the pinned test fonts. Usage: matrixview.py <cells|band|hover|pressed|none|single> <scale> <out>
import math
import sys

import cairo
import gi
import webcolors
from fontTools.ttLib import TTFont

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402

W, H = 400, 300
FACE = "DejaVu Sans"
FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LABEL_SIZE, NAME_SIZE, OVERLAY_SIZE = 10, 10, 9
MARGIN = 2.0

# The scenes: a 3 x 2 matrix, cells row by row from the lowest row; the band's corners as axis
# values (-1: in the left strip, 3 units left of the grid).
NAMES = [["kick", "snare", "hat"], ["hat", "kick", "snare"]]
SCENES = {
    "cells": dict(columns=[0, 30, 90], rows=[0, 50], gains=[[1.0, 2.0, 0.5], [1.0, 0.0, 1.0]],
                  pans=[[0.0, 0.0, -0.5], [0.75, 0.0, 0.0]], selected={(1, 0)}, hovered=(0, 1), drop=(2, 1),
                  playing={(0, 0)}, overlay=True, band=None),
    "band": dict(columns=[0, 42, 84], rows=[0, 63], gains=None, pans=None, selected=None, hovered=None, drop=None,
                 playing=set(), overlay=False, band=((-1, 10), (50, 100))),
    # The pointer on column threshold 1 and row threshold 1: both lines in the over pen.
    "hover": dict(columns=[0, 42, 84], rows=[0, 63], gains=None, pans=None, selected=set(), hovered=(1, 1),
                  drop=None, playing=set(), overlay=False, band=None, over=({1}, {1})),
    # Column threshold 1 pressed, the pointer over cell (0, 0): the line in the active pen.
    # No matrix: the axis lines and labels alone.
    "none": dict(columns=[0], rows=[0], none=True),
    # One cell over the whole grid, no boundary lines.
    "single": dict(columns=[0], rows=[0], gains=None, pans=None, selected=set(), hovered=None, drop=None,
                   playing=set(), overlay=False, band=None, names=[["kick"]]),
    "pressed": dict(columns=[0, 42, 84], rows=[0, 63], gains=None, pans=None, selected={(1, 0)}, hovered=(0, 0),
                    drop=None, playing=set(), overlay=False, band=None, pressed=({1}, set())),
}

BACKGROUNDS = ["deepskyblue", "skyblue", "lightskyblue"]
# (colour, width, dashed) per state: normal, over, active.
FRAMES = [("cornflowerblue", 1.0, True), ("dodgerblue", 1.0, True), ("royalblue", 1.5, False)]

FONT_MAP = PangoCairo.FontMap.new()


def named(ctx, name, alpha=1.0):
    c = webcolors.name_to_rgb(name)
    ctx.set_source_rgba(c.red / 255, c.green / 255, c.blue / 255, alpha)


def pen(ctx, name, width, dashed):
    named(ctx, name)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    ctx.set_line_join(cairo.LINE_JOIN_MITER)
    # Dash lengths count in line widths.
    ctx.set_dash([width, width] if dashed else [], 0)


def line(ctx, x1, y1, x2, y2):
    ctx.move_to(x1, y1)
    ctx.line_to(x2, y2)
    ctx.stroke()


def fill(ctx, rect, name):
    x1, y1, x2, y2 = rect
    named(ctx, name)
    ctx.rectangle(x1, y1, x2 - x1, y2 - y1)
    ctx.fill()


def shrunk(rect, d):
    x1, y1, x2, y2 = rect
    return (x1 + d, y1 + d, x2 - d, y2 - d)


def layout(text, size):
    pctx = FONT_MAP.create_context()
    opts = cairo.FontOptions()
    opts.set_antialias(cairo.ANTIALIAS_GRAY)
    opts.set_hint_style(cairo.HINT_STYLE_SLIGHT)
    opts.set_hint_metrics(cairo.HINT_METRICS_OFF)
    PangoCairo.context_set_font_options(pctx, opts)
    pctx.set_round_glyph_positions(False)
    lay = Pango.Layout.new(pctx)
    desc = Pango.FontDescription.from_string(FACE)
    desc.set_absolute_size(size * Pango.SCALE)
    lay.set_font_description(desc)
    lay.set_text(text, -1)
    return lay


def extent(text, size):
    _, logical = layout(text, size).get_extents()
    return logical.width / Pango.SCALE, logical.height / Pango.SCALE


def text(ctx, s, size, box, h, v):
    # One unwrapped line aligned in the box (h, v: 0 start, 1 centre, 2 end).
    x1, y1, x2, y2 = box
    lay = layout(s, size)
    lw, lh = extent(s, size)
    f = [0, 0.5, 1]
    ctx.move_to(x1 + (x2 - x1 - lw) * f[h], y1 + (y2 - y1 - lh) * f[v])
    PangoCairo.show_layout(ctx, lay)


def vertical_text(ctx, s, size, rect, h, v):
    # Turned a quarter clockwise about the box's top right corner.
    x1, y1, x2, y2 = rect
    c = 6.123233995736766e-17
    ctx.save()
    ctx.transform(cairo.Matrix(c, 1, -1, c, x2 - x2 * c + y1, y1 - x2 - y1 * c))
    text(ctx, s, size, (x2, y1, x2 + (y2 - y1), y1 + (x2 - x1)), h, v)
    ctx.restore()


def line_height(size):
    # The font's clipping ascent and descent and its line gap.
    f = TTFont(FONT_FILE)
    upem = f["head"].unitsPerEm
    return (f["OS/2"].usWinAscent + f["OS/2"].usWinDescent + f["hhea"].lineGap) * size / upem


def db(gain):
    if gain == 0:
        return "-inf dB"
    d = -90.0 if gain < 0.000001 else max(-90.0, 20 * math.log10(gain))
    return ("%.3g" if abs(d) >= 10 else "%.2g") % d + " dB"


def scene(ctx, sc):
    COLUMNS, ROWS = sc["columns"], sc["rows"]
    if sc.get("none"):
        sc = dict(sc, gains=None, pans=None, selected=set(), hovered=None, drop=None, playing=set(), overlay=False,
                  band=None)
    GAINS, PANS = sc["gains"], sc["pans"]
    HOVERED, DROP, PLAYING = sc["hovered"], sc["drop"], sc["playing"]
    names = sc.get("names", NAMES)
    lw, lh = extent("127", LABEL_SIZE)
    label = (lw + 2 * MARGIN, lh + 2 * MARGIN)
    L, T, R, B = label[0], 0.0, float(W), H - label[1]
    cx, cy = (L + R) / 2, (T + B) / 2

    def col_x(t):
        return L + t * (R - L) / 127

    def row_y(t):
        return B - t * (B - T) / 127

    def cell(x, y):
        t = COLUMNS + [127]
        u = ROWS + [127]
        return (col_x(t[x]), row_y(u[y + 1]), col_x(t[x + 1]), row_y(u[y]))

    # Axis lines across the view, then the labels in their strips.
    pen(ctx, "black", 1.0, False)
    for x in (L, cx, R):
        line(ctx, x, 0, x, H)
    for y in (T, cy, B):
        line(ctx, 0, y, W, y)
    named(ctx, "black")
    for y, s in ((T, "127"), (cy, "64"), (B, "0")):
        text(ctx, s, LABEL_SIZE, (MARGIN, y + MARGIN, label[0] - MARGIN, y + label[1] - MARGIN), 2, 1)
    for x, s in ((cx, "64"), (R, "127")):
        text(ctx, s, LABEL_SIZE, (x - label[0] + MARGIN, B + MARGIN, x - MARGIN, B + label[1] - MARGIN), 2, 1)
    if sc.get("none"):
        return

    band = None
    if sc["band"]:
        def point(x, y):
            px = L - 3 if x < 0 else L + (x + 0.5) * (R - L) / 127
            py = T + (127 - y + 0.5) * (B - T) / 127
            return px, py
        (ax, ay), (bx, by) = point(*sc["band"][0]), point(*sc["band"][1])
        band = (max(min(ax, bx), 0), max(min(ay, by), 0), min(max(ax, bx), W), min(max(ay, by), H))
    SELECTED = sc["selected"] if sc["selected"] is not None else set()
    if band:
        # The cells the band touches, edges included.
        for y in range(len(ROWS)):
            for x in range(len(COLUMNS)):
                r = cell(x, y)
                if r[2] >= band[0] and r[0] <= band[2] and r[3] >= band[1] and r[1] <= band[3]:
                    SELECTED.add((x, y))

    fill(ctx, (L, T, R, B), BACKGROUNDS[0])
    for y in range(len(ROWS)):
        for x in range(len(COLUMNS)):
            r = cell(x, y)
            selected = (x, y) in SELECTED
            if selected:
                fill(ctx, r, BACKGROUNDS[2])
            elif (x, y) == HOVERED:
                fill(ctx, r, BACKGROUNDS[1])
            if (x, y) == DROP:
                fill(ctx, shrunk(r, 2), BACKGROUNDS[1])
            if (x, y) in PLAYING:
                m = shrunk(r, 2)
                fill(ctx, m, BACKGROUNDS[1 if selected else 2])
                pen(ctx, *FRAMES[0])
                ctx.rectangle(m[0], m[1], m[2] - m[0], m[3] - m[1])
                ctx.stroke()
            ctx.save()
            ctx.rectangle(r[0], r[1], r[2] - r[0], r[3] - r[1])
            ctx.clip()
            named(ctx, "white")
            if r[3] - r[1] > r[2] - r[0]:
                vertical_text(ctx, names[y][x], NAME_SIZE, r, 1, 0)
            else:
                text(ctx, names[y][x], NAME_SIZE, r, 1, 0)
            ctx.restore()

    height = line_height(OVERLAY_SIZE)
    for y in range(len(ROWS) if sc["overlay"] else 0):
        for x in range(len(COLUMNS)):
            x1, y1, x2, y2 = cell(x, y)
            ctx.save()
            ctx.rectangle(x1, y1, x2 - x1, y2 - y1)
            ctx.clip()
            named(ctx, "white")
            text(ctx, db(GAINS[y][x]), OVERLAY_SIZE, (x1 + 2, y2 - height - 2, x2 - 2, y2 - 2), 2, 1)
            q = 1.5 + 1
            h = (x2 - x1 - 2 * q) / 2
            p = PANS[y][x]
            if p != 0:
                pen(ctx, "white", 1.5, False)
                line(ctx, x1 + q + h, y1 + q, x1 + q + h + h * p, y1 + q)
            ctx.restore()

    pen(ctx, *FRAMES[0])
    ctx.rectangle(L, T, R - L, B - T)
    ctx.stroke()
    over, pressed = sc.get("over", (set(), set())), sc.get("pressed", (set(), set()))

    def boundary_pen(axis, i):
        pen(ctx, *FRAMES[1 if i in over[axis] else 2 if i in pressed[axis] else 0])

    for i, t in enumerate(ROWS):
        if i:
            boundary_pen(1, i)
            line(ctx, L, row_y(t), R, row_y(t))
    for i, t in enumerate(COLUMNS):
        if i:
            boundary_pen(0, i)
            line(ctx, col_x(t), T, col_x(t), B)
    if band:
        pen(ctx, "white", 0.5, True)
        ctx.rectangle(band[0], band[1], band[2] - band[0], band[3] - band[1])
        ctx.stroke()


def main():
    name, scale, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, W * scale, H * scale)
    surface.set_device_scale(scale, scale)
    ctx = cairo.Context(surface)
    scene(ctx, SCENES[name])
    surface.flush()
    data = bytes(surface.get_data())
    stride = surface.get_stride()
    with open(out, "wb") as f:
        for y in range(H * scale):
            f.write(data[y * stride:y * stride + 4 * W * scale])


main()
