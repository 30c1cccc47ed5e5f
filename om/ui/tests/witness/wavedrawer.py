#!/usr/bin/python3
# Draws the waveform drawer's test scenes of test_ui_widgets_wavedrawer.cpp with pycairo from the
# drawer's rules (lanes, scale, the three drawing modes, markers) and writes the raw ARGB32 rows
# (native byte order, stride = 4 * width) to a file.
# Usage: wavedrawer.py <scene> <scale> <out>; the scene file:<width>:<path> draws a 16-bit WAV
# file from its peaks.
import math
import struct
import sys
import wave

import cairo

H = 64
MARKER = (204, 42, 42, 200)
STOPS = ((0.0, (255, 0, 0)), (0.4, (255, 255, 0)), (0.6, (255, 255, 0)), (1.0, (255, 0, 0)))


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def sample(c, k):
    return f32(math.sin(k * 0.21 + c * 1.3) * 0.9)


# scene: (width, frames, channels, sample rate, peaks of a file, markers)
SCENES = {
    'polyline': (256, 64, 2, 44100, False, []),
    'columns': (64, 256, 2, 44100, False, []),
    'peaks': (64, 1024, 2, 1600, True, []),
    'markers': (128, 128, 1, 44100, False, [10, 100]),
}


def lanes(n, width):
    h = H / n
    return [(0.0, i * h, float(width), (i + 1) * h) for i in range(n)]


def ypos(lane, v):
    x1, y1, x2, y2 = lane
    h = y2 - y1
    return y1 + h / 2 - v * h / 2


def stroke(ctx, lane, segments):
    if not segments:
        return
    x1, y1, x2, y2 = lane
    ctx.save()
    ctx.rectangle(x1, y1, x2 - x1, y2 - y1)
    ctx.clip()
    # A stroke's brush spans the clip grown by the line width.
    g = cairo.LinearGradient((x1 + x2) / 2, y1 - 1, (x1 + x2) / 2, y2 + 1)
    for off, (r, gr, b) in STOPS:
        g.add_color_stop_rgba(off, r / 255, gr / 255, b / 255, 1)
    ctx.set_source(g)
    ctx.set_line_width(1)
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    for (ax, ay), (bx, by) in segments:
        ctx.move_to(ax, ay)
        ctx.line_to(bx, by)
    ctx.stroke()
    ctx.restore()


def batches(segments):
    # The drawer draws 64 segments (128 points) at a time.
    return [segments[i:i + 64] for i in range(0, len(segments), 64)]


def polyline(ctx, width, frames, n, ppf):
    for c, lane in enumerate(lanes(n, width)):
        segs = []
        for k in range(1, frames):
            segs.append(((( k - 1) * ppf, ypos(lane, sample(c, k - 1))), (k * ppf, ypos(lane, sample(c, k)))))
        for b in batches(segs):
            stroke(ctx, lane, b)


def columns(ctx, width, frames, n, fpp):
    for c, lane in enumerate(lanes(n, width)):
        segs = []
        last = None
        for x in range(width):
            # Each column reaches back to the last value of the one before.
            values = [] if last is None else [last]
            j = 0
            while j < fpp:
                p = x * fpp + j
                i = int(math.floor(p))
                if i >= frames:
                    break
                a = sample(c, i)
                b = sample(c, i + 1) if i + 1 < frames else a
                values.append(f32(a + (p - i) * (b - a)))
                j += 1
            if len(values) == (0 if last is None else 1):
                continue
            last = values[-1]
            top, bottom = ypos(lane, max(values)), ypos(lane, min(values))
            if bottom - top < 1:
                bottom = top + 1
            segs.append(((x + 0.5, top), (x + 0.5, bottom)))
        for b in batches(segs):
            stroke(ctx, lane, b)


def peaks(ctx, width, frames, n, rate, sample=sample):
    spp = max(1, rate // 400)
    count = frames * n // spp + 1
    entries = [[(0.0, 0.0)] * count for _ in range(n)]
    for c in range(n):
        for e in range(count):
            hi = lo = 0.0
            for k in range(e * spp, min(frames, (e + 1) * spp)):
                hi, lo = max(hi, sample(c, k)), min(lo, sample(c, k))
            entries[c][e] = (hi, lo)
    length = count * spp // n
    ppf = width / length
    fpp = 1 / ppf
    r = fpp / spp
    for c, lane in enumerate(lanes(n, width)):
        segs = []
        for x in range(width):
            w = x * r
            e = int(w)
            if e >= count:
                break
            hi, lo = entries[c][e]
            last = e + 1 >= count
            if r > 1:
                # Every entry under the column.
                end = min(count, max(e + 1, int((x + 1) * r)))
                for k in range(e + 1, end):
                    hi, lo = max(hi, entries[c][k][0]), min(lo, entries[c][k][1])
                last = end >= count
            elif not last:
                t = f32(w - e)
                bh, bl = entries[c][e + 1]
                hi, lo = f32(hi + t * (bh - hi)), f32(lo + t * (bl - lo))
            segs.append(((x + 0.5, ypos(lane, hi)), (x + 0.5, ypos(lane, lo))))
            if last:
                break
        for b in batches(segs):
            stroke(ctx, lane, b)


def read_wave(path):
    # A 16-bit PCM file, as sox makes it: its channels' samples as the reader's floats.
    with wave.open(path, 'rb') as f:
        assert f.getsampwidth() == 2
        n, rate, frames = f.getnchannels(), f.getframerate(), f.getnframes()
        raw = f.readframes(frames)
    values = struct.unpack('<%dh' % (frames * n), raw)
    channels = [[f32(values[k * n + c] / 32768.0) for k in range(frames)] for c in range(n)]
    return frames, n, rate, lambda c, k: channels[c][k]


def main():
    scene, scale, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    source = sample
    if scene.startswith('file:'):
        # file:<width>:<path>, drawn from its peaks
        width, path = scene[5:].split(':', 1)
        frames, n, rate, source = read_wave(path)
        width, from_peaks, markers = int(width), True, []
    else:
        width, frames, n, rate, from_peaks, markers = SCENES[scene]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width * scale, H * scale)
    ctx = cairo.Context(surface)
    ctx.scale(scale, scale)
    if from_peaks:
        peaks(ctx, width, frames, n, rate, source)
        ppf = None
    else:
        ppf = width / frames
        fpp = 1 / ppf
        if fpp < 1:
            polyline(ctx, width, frames, n, ppf)
        else:
            columns(ctx, width, frames, n, fpp)
    if markers:
        r, g, b, a = MARKER
        ctx.set_source_rgba(r / 255, g / 255, b / 255, a / 255)
        ctx.set_line_width(1)
        for p in markers:
            ctx.move_to(p * ppf, 0)
            ctx.line_to(p * ppf, H)
        ctx.stroke()
    surface.flush()
    data = bytes(surface.get_data())
    stride = surface.get_stride()
    rows = b''.join(data[y * stride:y * stride + 4 * width * scale] for y in range(H * scale))
    with open(out, 'wb') as f:
        f.write(rows)


main()
