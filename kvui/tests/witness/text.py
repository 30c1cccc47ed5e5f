#!/usr/bin/python3
# Draws the text scenes of test_graphics_text.cpp with PangoCairo (FONTCONFIG_FILE names the pinned
# test fonts) and writes raw ARGB32 rows like scenes.py. Usage: text.py <scene> <scale> <out>
import sys

import cairo
import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402

W, H = 160, 60
FONT_MAP = PangoCairo.FontMap.new()


def context():
    pctx = FONT_MAP.create_context()
    opts = cairo.FontOptions()
    opts.set_antialias(cairo.ANTIALIAS_GRAY)
    opts.set_hint_style(cairo.HINT_STYLE_SLIGHT)
    opts.set_hint_metrics(cairo.HINT_METRICS_OFF)
    PangoCairo.context_set_font_options(pctx, opts)
    pctx.set_round_glyph_positions(False)
    return pctx


def layout(text, size=12, bold=False, underline=False, strike=False):
    lay = Pango.Layout.new(context())
    desc = Pango.FontDescription.from_string("DejaVu Sans")
    desc.set_absolute_size(size * Pango.SCALE)
    if bold:
        desc.set_weight(Pango.Weight.SEMIBOLD)
    lay.set_font_description(desc)
    lay.set_text(text, -1)
    return lay


def place(ctx, lay, box, h, v, wrap_width=None, align_in_box=True):
    x1, y1, x2, y2 = box
    if wrap_width is not None:
        lay.set_width(int(wrap_width * Pango.SCALE))
        lay.set_wrap(Pango.WrapMode.CHAR)
    lay.set_alignment([Pango.Alignment.LEFT, Pango.Alignment.CENTER, Pango.Alignment.RIGHT][h])
    _, logical = lay.get_extents()
    lw, lh = logical.width / Pango.SCALE, logical.height / Pango.SCALE
    f = [0, 0.5, 1]
    dx = (x2 - x1 - lw) * f[h] if wrap_width is None else 0
    dy = (y2 - y1 - lh) * f[v]
    ctx.move_to(x1 + dx, y1 + dy)
    PangoCairo.show_layout(ctx, lay)
    return x1 + dx, y1 + dy, lay


def align(ctx):
    ctx.set_source_rgb(0, 0, 0)
    place(ctx, layout("Label"), (0, 0, 160, 30), 1, 1)
    ctx.set_source_rgb(0, 0, 1)
    place(ctx, layout("Right"), (0, 30, 160, 60), 2, 2)


def wrap(ctx):
    ctx.set_source_rgb(0, 0, 0)
    place(ctx, layout("wrapping at any character"), (0, 0, 60, 60), 0, 0, wrap_width=60)


def decor(ctx):
    ctx.set_source_rgb(1, 0, 0)
    x, y, lay = place(ctx, layout("Decor", 16), (5, 5, 155, 55), 0, 0)
    # underline and strikethrough as filled rectangles from the font's own metrics
    font = lay.get_context().load_font(lay.get_font_description())
    metrics = font.get_metrics(None)
    baseline = y + lay.get_baseline() / Pango.SCALE
    _, logical = lay.get_extents()
    w = logical.width / Pango.SCALE
    ctx.set_source_rgb(0, 0, 0)
    for pos, thick in ((metrics.get_underline_position(), metrics.get_underline_thickness()),
                       (metrics.get_strikethrough_position(), metrics.get_strikethrough_thickness())):
        ctx.rectangle(x, baseline - pos / Pango.SCALE, w, thick / Pango.SCALE)
        ctx.fill()


def vertical(ctx):
    # in (0, 0, 20, 60): a 60 x 20 box turned clockwise about (20, 0)
    ctx.set_source_rgb(0, 0, 0)
    ctx.translate(20, 0)
    ctx.rotate(3.141592653589793 / 2)
    place(ctx, layout("Down"), (0, 0, 60, 20), 0, 1)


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
