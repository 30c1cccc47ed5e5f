#!/usr/bin/python3
# Draws the test scenes of test_graphics_draw.cpp with pycairo, from the same geometry, and writes
# the raw ARGB32 rows (native byte order, stride = 4 * width) to a file.
# Usage: scenes.py <scene> <scale> <out>
import math
import sys

import cairo

W, H = 100, 50


def rgb(ctx, r, g, b, a=255):
    ctx.set_source_rgba(r / 255, g / 255, b / 255, a / 255)


def rects(ctx):
    rgb(ctx, 255, 0, 0)
    ctx.rectangle(10, 10, 50, 30)
    ctx.fill()
    ctx.set_line_width(2)
    rgb(ctx, 0, 0, 255)
    ctx.rectangle(5, 5, 90, 40)
    ctx.stroke()
    # rounded rectangle (20, 15, 80, 35) radii (6, 4) stroked: the rectangle shortened by one unit
    ctx.set_line_width(1)
    rgb(ctx, 0, 128, 0)
    rounded(ctx, 20, 15, 79, 34, 6, 4)
    ctx.stroke()
    rgb(ctx, 255, 255, 0, 200)
    ellipse(ctx, 60, 5, 95, 25)
    ctx.fill()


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
    ctx.save()
    ctx.translate((x1 + x2) / 2, (y1 + y2) / 2)
    ctx.scale((x2 - x1) / 2, (y2 - y1) / 2)
    ctx.arc(0, 0, 1, 0, 2 * math.pi)
    ctx.restore()


def arcs(ctx):
    # paintArc (10, 5, 50, 45) from 350 to 10 degrees clockwise: a 20-degree arc
    ctx.set_line_width(3)
    rgb(ctx, 255, 0, 0)
    arc_stroke(ctx, 30, 25, 20, 20, 350, 370)
    # the same counter-clockwise, as a path: the long way round
    rgb(ctx, 0, 0, 255)
    arc_stroke(ctx, 75, 25, 20, 15, 350, 10, negative=True)


def arc_stroke(ctx, cx, cy, rx, ry, a0, a1, negative=False):
    ctx.save()
    ctx.translate(cx, cy)
    ctx.scale(rx, ry)
    if negative:
        ctx.arc_negative(0, 0, 1, math.radians(a0), math.radians(a1))
    else:
        ctx.arc(0, 0, 1, math.radians(a0), math.radians(a1))
    ctx.restore()
    ctx.stroke()


def gradients(ctx):
    lin = cairo.LinearGradient(0, 0, 50, 0)
    lin.add_color_stop_rgba(0, 1, 0, 0, 1)
    lin.add_color_stop_rgba(1, 0, 0, 1, 1)
    ctx.set_source(lin)
    ctx.rectangle(0, 0, 50, 50)
    ctx.fill()
    # circle on the bounds (50, 0, 100, 30): the square of side 30 centred in it
    rad = cairo.RadialGradient(75, 15, 0, 75, 15, 15)
    rad.add_color_stop_rgba(0, 1, 1, 1, 1)
    rad.add_color_stop_rgba(1, 0, 0.5, 0, 1)
    ctx.set_source(rad)
    ctx.rectangle(50, 0, 50, 30)
    ctx.fill()
    # linear from top to bottom over the stroke bounds of (55, 35, 95, 45) grown by 2: (53, 33)-(96, 46)
    lin2 = cairo.LinearGradient(0, 33, 0, 46)
    lin2.add_color_stop_rgba(0, 0, 0, 0, 1)
    lin2.add_color_stop_rgba(1, 1, 0.5, 0, 1)
    ctx.set_source(lin2)
    ctx.set_line_width(2)
    ctx.rectangle(55, 35, 40, 10)
    ctx.stroke()


def strokes(ctx):
    ctx.set_line_width(4)
    rgb(ctx, 0, 0, 0)
    ctx.set_dash([8, 4], 0)
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    ctx.move_to(5, 8)
    ctx.line_to(95, 8)
    ctx.stroke()
    ctx.set_dash([])
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_BEVEL)
    # a path: its corners are joined (separate polyline segments are not)
    rgb(ctx, 200, 0, 100)
    ctx.move_to(10, 20)
    ctx.line_to(40, 45)
    ctx.line_to(70, 20)
    ctx.stroke()
    ctx.set_line_cap(cairo.LINE_CAP_SQUARE)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    rgb(ctx, 0, 100, 200)
    ctx.move_to(75, 25)
    ctx.line_to(90, 45)
    ctx.line_to(95, 25)
    ctx.stroke()


def clips(ctx):
    rgb(ctx, 230, 230, 230)
    ctx.paint()
    ctx.save()
    ctx.rectangle(10, 5, 60, 40)
    ctx.clip()
    ctx.save()
    ctx.rectangle(40, 0, 60, 30)
    ctx.clip()
    rgb(ctx, 255, 0, 0)
    ctx.paint()
    ctx.restore()
    # rotation by 30 degrees about (40, 25), then a translation, acting first
    ctx.save()
    m = rotation(30, 40, 25)
    ctx.transform(m)
    ctx.translate(5, 0)
    rgb(ctx, 0, 0, 255, 160)
    ctx.rectangle(25, 15, 30, 20)
    ctx.fill()
    ctx.restore()
    ctx.restore()


def rotation(deg, cx, cy):
    s, c = math.sin(math.radians(deg)), math.cos(math.radians(deg))
    return cairo.Matrix(c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy)


def masks(ctx):
    # a red rectangle seen through an ellipse, a blue one through a left-to-right alpha ramp
    ctx.save()
    ellipse(ctx, 5, 5, 45, 45)
    ctx.clip()
    rgb(ctx, 255, 0, 0)
    ctx.rectangle(0, 0, 50, 50)
    ctx.fill()
    ctx.restore()
    ctx.push_group()
    rgb(ctx, 0, 0, 255)
    ctx.rectangle(50, 0, 50, 50)
    ctx.fill()
    ctx.pop_group_to_source()
    ctx.save()
    ctx.rectangle(55, 5, 40, 40)
    ctx.clip()
    ramp = cairo.LinearGradient(55, 0, 95, 0)
    ramp.add_color_stop_rgba(0, 0, 0, 0, 0)
    ramp.add_color_stop_rgba(1, 0, 0, 0, 1)
    ctx.mask(ramp)
    ctx.restore()


def blends(ctx):
    ops = [cairo.OPERATOR_MULTIPLY, cairo.OPERATOR_SCREEN, cairo.OPERATOR_OVERLAY, cairo.OPERATOR_DARKEN,
           cairo.OPERATOR_LIGHTEN, cairo.OPERATOR_COLOR_DODGE, cairo.OPERATOR_COLOR_BURN, cairo.OPERATOR_SOFT_LIGHT,
           cairo.OPERATOR_HARD_LIGHT, cairo.OPERATOR_DIFFERENCE, cairo.OPERATOR_EXCLUSION, cairo.OPERATOR_HSL_HUE,
           cairo.OPERATOR_HSL_SATURATION, cairo.OPERATOR_HSL_COLOR, cairo.OPERATOR_HSL_LUMINOSITY]
    rgb(ctx, 40, 120, 200)
    ctx.rectangle(0, 0, 100, 25)
    ctx.fill()
    rgb(ctx, 220, 180, 30)
    ctx.rectangle(0, 25, 100, 25)
    ctx.fill()
    for i, op in enumerate(ops):
        ctx.push_group()
        rgb(ctx, 200, 60, 90, 220)
        ctx.rectangle(i * 6 + 5, 10, 5, 30)
        ctx.fill()
        ctx.pop_group_to_source()
        ctx.save()
        ctx.set_operator(op)
        ctx.paint()
        ctx.restore()


def opacity(ctx):
    ctx.push_group()
    rgb(ctx, 255, 0, 0)
    ctx.rectangle(5, 5, 40, 40)
    ctx.fill()
    ctx.pop_group_to_source()
    ctx.paint_with_alpha(0.5)
    rgb(ctx, 0, 0, 255, 255 * 0.5)
    ctx.rectangle(30, 20, 40, 25)
    ctx.fill()
    lin = cairo.LinearGradient(55, 0, 95, 0)
    lin.add_color_stop_rgba(0, 0, 1, 0, 1)
    lin.add_color_stop_rgba(1, 0, 0, 0, 1)
    ctx.save()
    ctx.rectangle(55, 5, 40, 40)
    ctx.clip()
    ctx.set_source(lin)
    ctx.paint_with_alpha(0.5)
    ctx.restore()


def checker():
    # 4 x 4 pixels: red and blue quarters of 2 x 2, a transparent corner pixel
    img = cairo.ImageSurface(cairo.FORMAT_ARGB32, 4, 4)
    ctx = cairo.Context(img)
    for y in range(4):
        for x in range(4):
            red = (x < 2) == (y < 2)
            ctx.set_source_rgba(1 if red else 0, 0, 0 if red else 1, 0 if (x, y) == (3, 3) else 1)
            ctx.rectangle(x, y, 1, 1)
            ctx.fill()
    return img


def bitmaps(ctx):
    # a brush of pixel scale 2: tiles from the shape's top-left, one image pixel per half unit
    pat = cairo.SurfacePattern(checker())
    pat.set_extend(cairo.EXTEND_REPEAT)
    pat.set_filter(cairo.FILTER_BILINEAR)
    pat.set_matrix(cairo.Matrix(2, 0, 0, 2, -3 * 2, -4 * 2))
    ctx.set_source(pat)
    ctx.rectangle(3, 4, 40, 30)
    ctx.fill()
    # the image (2 x 2 units) stretched into (50, 5, 90, 45)
    img = cairo.SurfacePattern(checker())
    img.set_filter(cairo.FILTER_BILINEAR)
    img.set_extend(cairo.EXTEND_PAD)
    img.set_matrix(cairo.Matrix(4 / 40, 0, 0, 4 / 40, -50 * 4 / 40, -5 * 4 / 40))
    ctx.save()
    ctx.rectangle(50, 5, 40, 40)
    ctx.clip()
    ctx.set_source(img)
    ctx.paint()
    ctx.restore()


def main():
    scene, scale, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, W * scale, H * scale)
    surface.set_device_scale(scale, scale)
    ctx = cairo.Context(surface)
    globals()[scene](ctx)
    surface.flush()
    data = bytes(surface.get_data())
    stride = surface.get_stride()
    with open(out, "wb") as f:
        for y in range(H * scale):
            f.write(data[y * stride:y * stride + 4 * W * scale])


main()
