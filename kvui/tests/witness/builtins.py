#!/usr/bin/python3
# Draws the built-in backgrounds and icons of test_skin_builtin.cpp with pycairo, from the geometry
# the look and feel gives them, and writes the raw ARGB32 rows (native byte order, stride =
# 4 * width) to a file. Strokes of polylines and line lists are separate segments, as the drawing
# context strokes them; rounded rectangles are stroked one unit smaller, as it does.
# Usage: builtins.py <scene> <scale> <out>
import math
import sys

import cairo

W, H = 100, 50


def rgb(ctx, c):
    r, g, b = c[:3]
    a = c[3] if len(c) > 3 else 255
    ctx.set_source_rgba(r / 255, g / 255, b / 255, a / 255)


def rounded(ctx, x1, y1, x2, y2, rx, ry):
    ctx.new_sub_path()
    for cx, cy, a0 in ((x2 - rx, y1 + ry, -math.pi / 2), (x2 - rx, y2 - ry, 0),
                       (x1 + rx, y2 - ry, math.pi / 2), (x1 + rx, y1 + ry, math.pi)):
        ctx.save()
        ctx.translate(cx, cy)
        ctx.scale(rx, ry)
        ctx.arc(0, 0, 1, a0, a0 + math.pi / 2)
        ctx.restore()
    ctx.close_path()


def ellipse(ctx, x1, y1, x2, y2):
    ctx.new_sub_path()
    ctx.save()
    ctx.translate((x1 + x2) / 2, (y1 + y2) / 2)
    ctx.scale((x2 - x1) / 2, (y2 - y1) / 2)
    ctx.arc(0, 0, 1, 0, 2 * math.pi)
    ctx.restore()


def rect(ctx, r, fill=None, stroke=None, width=1):
    x1, y1, x2, y2 = r
    if fill is not None:
        rgb(ctx, fill)
        ctx.rectangle(x1, y1, x2 - x1, y2 - y1)
        ctx.fill()
    if stroke is not None:
        ctx.set_line_width(width)
        rgb(ctx, stroke)
        ctx.rectangle(x1, y1, x2 - x1, y2 - y1)
        ctx.stroke()


def segments(ctx, pairs, color, width):
    ctx.set_line_width(width)
    rgb(ctx, color)
    for a, b in pairs:
        ctx.move_to(*a)
        ctx.line_to(*b)
    ctx.stroke()


def polyline(ctx, pts, color, width):
    segments(ctx, list(zip(pts, pts[1:])), color, width)


def inset(r, d):
    return (r[0] + d, r[1] + d, r[2] - d, r[3] - d)


def cells(w, h):
    return [(5 + 30 * s, 5, 5 + 30 * s + w, 5 + h) for s in range(3)]


def button_look(s, frame=0, looks=None):
    looks = looks or [((225, 225, 225), (173, 173, 173)), ((229, 241, 251), (0, 120, 215)),
                      ((204, 228, 247), (0, 84, 153))]
    return looks[min(2, len(looks) - 1)] if frame > 0 else looks[min(s, len(looks) - 1)]


def button(ctx):
    for s, r in enumerate(cells(24, 16)):
        fill, frame = button_look(s)
        rect(ctx, inset(r, 0.5), fill, frame)


def menu(ctx):
    for s, r in enumerate(cells(24, 16)):
        fill, frame = button_look(s, 1, [((225, 225, 225), (173, 173, 173))])
        rect(ctx, inset(r, 0.5), fill, frame)


def box(ctx, r, fill):
    rect(ctx, r, fill, (227, 237, 246))
    x1, y1, x2, y2 = inset(r, 0.5)
    segments(ctx, [((x1, y1), (x2, y1))], (61, 123, 173), 1)
    segments(ctx, [((x1, y1), (x1, y2))], (181, 207, 231), 1)
    segments(ctx, [((x2, y1), (x2, y2))], (164, 201, 227), 1)
    segments(ctx, [((x1, y2), (x2, y2))], (183, 217, 237), 1)


def text(ctx):
    for r in cells(24, 16):
        box(ctx, r, (255, 255, 255))


def viewport(ctx):
    for r in cells(24, 16):
        box(ctx, r, None)


def popup(ctx):
    for r in cells(24, 16):
        rect(ctx, r, (240, 240, 240), (227, 237, 246))
        x1, y1, x2, y2 = r
        segments(ctx, [((x1 + 1, y1), (x2 - 1, y1))], (183, 217, 237), 1)
        segments(ctx, [((x1, y1 + 1), (x1, y2 - 1))], (181, 207, 231), 1)
        segments(ctx, [((x2, y1 + 1), (x2, y2 - 1))], (181, 207, 231), 1)
        segments(ctx, [((x1 + 1, y2), (x2 - 1, y2))], (61, 123, 173), 1)


def tick(ctx, r):
    x1, y1, x2, y2 = inset(r, 2)
    mid = ((x1 + x2) / 2, y2)
    segments(ctx, [((x1, (y1 + y2) / 2), mid), (mid, (x2, y1))], (0, 0, 0), 2)


def checkbox_scene(ctx, frame):
    for s, r in enumerate(cells(12, 12)):
        box(ctx, r, (219, 239, 249) if s == 1 else (255, 255, 255))
        if frame or s == 2:
            tick(ctx, r)


def checkbox(ctx):
    checkbox_scene(ctx, 0)


def checkbox_checked(ctx):
    checkbox_scene(ctx, 1)


def checked(ctx):
    for r in cells(12, 12):
        tick(ctx, r)


def radio_scene(ctx, frame):
    pens = {0: ((0, 0, 0), 0.5), 2: ((178, 224, 249), 1)}
    for s, r in enumerate(cells(12, 12)):
        color, width = pens.get(s, pens[2])
        rgb(ctx, (255, 255, 255))
        ellipse(ctx, *r)
        ctx.fill()
        ctx.set_line_width(width)
        rgb(ctx, color)
        ellipse(ctx, *r)
        ctx.stroke()
        if frame or s == 2:
            rgb(ctx, (0, 0, 0))
            ellipse(ctx, *inset(r, 3))
            ctx.fill()


def radio(ctx):
    radio_scene(ctx, 0)


def radio_selected(ctx):
    radio_scene(ctx, 1)


def sort(ctx):
    for f in range(3):
        r = (5 + 30 * f, 5, 11 + 30 * f, 21)
        if f == 0:
            continue
        d = (r[3] - r[1]) / 6
        x1, y1, x2, y2 = inset(r, d)
        b = d / 2
        pts = [(x1, y1), (x1, y2), (x1 + b, y2 - b)] if f == 1 else [(x1, y2), (x1, y1), (x1 + b, y1 + b)]
        polyline(ctx, pts, (127, 127, 127), 2)


def scroller(ctx):
    rgb(ctx, (60, 127, 177))
    ctx.move_to(10, 10)
    ctx.line_to(10, 18)
    ctx.line_to(14, 14)
    ctx.close_path()
    ctx.fill()


def arrows(ctx):
    polyline(ctx, [(7, 11), (10, 9), (13, 11)], (0, 0, 0), 1)
    polyline(ctx, [(27, 9), (30, 11), (33, 9)], (0, 0, 0), 1)
    polyline(ctx, [(51, 7), (49, 10), (51, 13)], (0, 0, 0), 1)
    polyline(ctx, [(69, 7), (71, 10), (69, 13)], (0, 0, 0), 1)


def tree(ctx):
    for s in range(3):
        x1, y1, x2, y2 = inset((5 + 30 * s, 5, 17 + 30 * s, 17), 2)
        cx, cy, e = (x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / 4
        if s == 2:
            segments(ctx, [((x1, cy - e), (cx, cy + e)), ((cx, cy + e), (x2, cy - e))], (0, 0, 0), 2)
        else:
            segments(ctx, [((cx - e, y1), (cx + e, cy)), ((cx + e, cy), (cx - e, y2))], (0, 0, 0), 2)


def tools(ctx):
    x1, y1, x2, y2 = inset((0, 0, 20, 20), 2)
    e = (x2 - x1) / 4
    segments(ctx, [((x1 + e, y1), (x1 + e, y2)), ((x2 - e, y1), (x2 - e, y2)),
                   ((x1, y1 + e), (x2, y1 + e)), ((x1, y2 - e), (x2, y2 - e))], (0, 0, 0), 2)
    x1, y1, x2, y2 = inset((30, 0, 50, 20), 2)
    cy, k = (y1 + y2) / 2, (x2 - x1) / 4
    rgb(ctx, (0, 0, 0))
    ctx.move_to(x1, y1)
    ctx.line_to(x2, cy - k)
    ctx.line_to(x2, cy - k)
    ctx.line_to(x1, y2)
    ctx.fill()


def files(ctx):
    rect(ctx, (8, 6, 16, 18), (255, 255, 255), (0, 0, 0), 0.5)
    rgb(ctx, (255, 255, 0))
    rounded(ctx, 36, 8, 48, 16, 3, 3)
    ctx.fill()
    ctx.set_line_width(0.5)
    rgb(ctx, (0, 0, 0))
    rounded(ctx, 36, 8, 47, 15, 3, 3)
    ctx.stroke()


def hexcolor(t):
    return tuple(int(t[i:i + 2], 16) for i in (0, 2, 4, 6))


def rotation(deg, cx, cy):
    a = math.radians(deg)
    s, c = math.sin(a), math.cos(a)
    return cairo.Matrix(c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy)


def bounds_pattern(p, x, y, w, h):
    m = cairo.Matrix(w, 0, 0, h, x, y)
    m.invert()
    p.set_matrix(m)
    p.set_extend(cairo.EXTEND_PAD)
    return p


def dial_gradient(stops, x1, y1, x2, y2):
    turn = rotation(-20, 0.5, 0.5)
    sx, sy = turn.transform_point(0.5, 0)
    ex, ey = turn.transform_point(0.5, 1)
    p = cairo.LinearGradient(sx, sy, ex, ey)
    for offset, c in zip((0.2, 0.8), stops):
        p.add_color_stop_rgba(offset, c[0] / 255, c[1] / 255, c[2] / 255, c[3] / 255)
    return bounds_pattern(p, x1, y1, x2 - x1, y2 - y1)


def one_dial(ctx, rect, position, state, faces):
    looks = [(173, 173, 173), (0, 120, 215), (0, 84, 153)]
    x1, y1, x2, y2 = inset(rect, 1)
    ctx.set_source(dial_gradient(faces[state], x1, y1, x2, y2))
    ellipse(ctx, x1, y1, x2, y2)
    ctx.fill()
    cx, cy, h = (x1 + x2) / 2, (y1 + y2) / 2, y2 - y1
    ctx.save()
    ctx.transform(rotation(position - 135, cx, cy))
    hl = cairo.RadialGradient(0, -2, 0, 0, 0, 1)
    hl.add_color_stop_rgba(0.2, 1, 1, 1, 204 / 255)
    hl.add_color_stop_rgba(0.8, 1, 1, 1, 0)
    side = min(x2 - x1, y2 - y1)
    ctx.set_source(bounds_pattern(hl, x1 + (x2 - x1) / 2, y1 + (y2 - y1) / 2, side / 2, side / 2))
    ellipse(ctx, x1, y1, x2, y2)
    ctx.fill()
    ctx.set_line_width(1)
    rgb(ctx, looks[state])
    ellipse(ctx, x1, y1, x2, y2)
    ctx.stroke()
    segments(ctx, [((cx, y1), (cx, y1 + h / 6))], looks[0], 2)
    ctx.restore()
    e = h / 6
    ix1, iy1, ix2, iy2 = x1 + e, y1 + e, x2 - e, y2 - e
    ctx.set_source(dial_gradient(faces[3], ix1, iy1, ix2, iy2))
    ellipse(ctx, ix1, iy1, ix2, iy2)
    ctx.fill()
    ctx.set_line_width(1)
    ctx.set_source(dial_gradient(faces[4], ix1 - 1, iy1 - 1, ix2 + 1, iy2 + 1))
    ellipse(ctx, ix1, iy1, ix2, iy2)
    ctx.stroke()


# Extra arguments: the two stop colours (rrggbbaa) of the faces of the three states, then of
# the inner face and of its ring.
def dial(ctx):
    colors = [hexcolor(t) for t in EXTRA]
    faces = [colors[i:i + 2] for i in range(0, 10, 2)]
    one_dial(ctx, (2, 2, 34, 34), 0, 0, faces)
    one_dial(ctx, (36, 2, 68, 34), 135, 1, faces)
    one_dial(ctx, (70, 2, 94, 26), 269, 2, faces)


EXTRA = []


def main():
    global EXTRA
    scene, scale, out = sys.argv[1], int(sys.argv[2]), sys.argv[-1]
    EXTRA = sys.argv[3:-1]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, W * scale, H * scale)
    surface.set_device_scale(scale, scale)
    ctx = cairo.Context(surface)
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    ctx.set_line_join(cairo.LINE_JOIN_MITER)
    globals()[scene](ctx)
    surface.flush()
    data = bytes(surface.get_data())
    stride = surface.get_stride()
    with open(out, "wb") as f:
        for y in range(H * scale):
            f.write(data[y * stride:y * stride + 4 * W * scale])


main()
