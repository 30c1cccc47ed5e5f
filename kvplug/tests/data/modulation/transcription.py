#!/usr/bin/env python3
# An independent transcription of the modulation curves' formulas (shape functions, wave tables,
# the knot spline with Kochanek-Bartels tangents and Hermite segments, the noise sequence), in
# double precision, printed one table per line for the C++ test to compare against.
import math

E = 0.5819767068693265  # 1 / (e - 1)

def shape(s, u):
    a = abs(u)
    v = {1: lambda: (math.exp(a) - 1) * E, 2: lambda: a * a, 3: lambda: a ** 3,
         4: lambda: 1 - (math.exp(1 - a) - 1) * E, 5: lambda: 1 - (1 - a) ** 2,
         6: lambda: 1 - (1 - a) ** 3}.get(s, lambda: a)()
    return math.copysign(v, u)

def table(s, n, bipolar):
    out = [0] * n
    if s >= 14:
        return out
    inv = s >= 7
    f = s - 7 if inv else s
    for i in range(n):
        u = 2 * i / (n - 1) - 1 if bipolar else i / (n - 1)
        out[n - 1 - i if inv else i] = math.trunc(shape(f, u) * 127)
    return out

def wave(t):
    out = []
    for i in range(256):
        if t == 0:
            v = math.sin(2 * math.pi * i / 256)
        elif t == 1:
            v = i / 64 if i <= 64 else (2 - i / 64 if i <= 192 else i / 64 - 4)
        elif t == 2:
            v = i / 128 - 1
        elif t == 3:
            v = 1 if i < 128 else -1
        else:
            j = i if i <= 128 else 256 - i
            v = 2 * (math.exp(j / 128) - 1) / (math.e - 1) - 1
        out.append(v)
    return out

def from_shape(s, lo, hi):
    k = [[lo, lo, 0.0], [hi, hi, 0.0]]
    if 1 <= s <= 6 or 8 <= s <= 13:
        f = s - 7 if s >= 8 else s
        k.insert(1, [hi / 2, shape(f, hi / 2), 0.0])
        if lo < 0:
            k.insert(1, [lo / 2, shape(f, lo / 2), 0.0])
    else:
        k[0][2] = 1.0
        k[-1][2] = 1.0
    if 7 <= s <= 13:
        k.reverse()
        if lo != hi:
            for q in k:
                q[0] = min(max(lo + hi - q[0], lo), hi)
    return k

def segment(k, i):
    p0, p1 = k[i], k[i + 1]
    pm = k[i - 1] if i > 0 else p0
    pn = k[i + 2] if i + 2 < len(k) else p1
    c0, c1 = p0[2], p1[2]
    t0 = [((p0[d] - pm[d]) * (1 - c0) + (p1[d] - p0[d]) * (1 + c0)) * 0.5 for d in (0, 1)]
    t1 = [((pn[d] - p1[d]) * (1 - c1) + (p1[d] - p0[d]) * (1 + c1)) * 0.5 for d in (0, 1)]
    return p0, p1, t0, t1

def hermite(seg, t):
    p0, p1, t0, t1 = seg
    h00, h01 = 2 * t**3 - 3 * t**2 + 1, 3 * t**2 - 2 * t**3
    h10, h11 = t**3 - 2 * t**2 + t, t**3 - t**2
    dx = p1[0] - p0[0]
    return [h00 * p0[d] + h01 * p1[d] + h10 * dx * t0[d] + h11 * dx * t1[d] for d in (0, 1)]

def interpolate(k, frm, to, n):
    out = []
    if len(k) < 2:
        return out
    step = (to - frm) / (2 * n)
    ostep = (to - frm) / n
    target, prev = frm, [k[0][0], k[0][1]]
    seg_i = 0
    seg = segment(k, 0)
    x = frm
    for _ in range(2 * n):
        if x > seg[1][0]:
            if seg_i + 2 >= len(k):
                break
            seg_i += 1
            seg = segment(k, seg_i)
        dx = seg[1][0] - seg[0][0]
        t = min(max((x - seg[0][0]) / dx, 0), 1) if dx != 0 else 1
        p = hermite(seg, t)
        if p[0] >= target:
            f = 1 if p[0] == prev[0] else min(max((target - prev[0]) / (p[0] - prev[0]), 0), 1)
            out.append((target, (1 - f) * prev[1] + f * p[1]))
            target += ostep
        prev = p
        x += step
    return out

def noise(count):
    s0, s1 = 0x67452301, 0xefcdab89
    out = []
    for _ in range(count):
        prev, cur = s0, s1
        u510 = 0
        for k in range(1, 513):
            nxt = (cur ^ prev) if k & 1 else ((cur + prev) & 0xffffffff)
            prev, cur = cur, nxt
            if k == 510:
                u510 = cur
        s0, s1 = prev, cur
        signed = u510 - (1 << 32) if u510 & 0x80000000 else u510
        out.append(signed * 2.0 ** -31)
    return out

def line(name, values):
    print(name, " ".join(repr(float(v)) for v in values))

for t in range(5):
    line("wave%d" % t, wave(t))
for s in range(15):
    line("shape128_%d" % s, table(s, 128, False))
    line("shape256_%d" % s, table(s, 256, True))
    for lo, name in ((-1, "bi"), (0, "uni")):
        line("knots%s_%d" % (name, s), [v for q in from_shape(s, lo, 1) for v in q])
        pts = interpolate(from_shape(s, lo, 1), lo, 1, 32)
        line("interp%s_%d" % (name, s), [v for p in pts for v in p])
line("noise", noise(24))
