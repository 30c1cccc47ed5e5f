#!/usr/bin/env python3
"""Turns an X window dump (xwd, true colour) into a PNG: xwd2png.py < in.xwd > out.png.
With --painted it fails (exit 3) when the dump's middle row is black throughout: nothing drawn."""
import struct, sys, zlib

data = sys.stdin.buffer.read()
if len(data) < 100:
    sys.exit("xwd2png: not a window dump")
h = struct.unpack(">25I", data[:100])
header_size, version, _fmt, _depth, width, height = h[0:6]
byte_order, bits_per_pixel, bytes_per_line = h[7], h[11], h[12]
masks, ncolors = h[14:17], h[19]
if version != 7 or bits_per_pixel not in (24, 32):
    sys.exit("xwd2png: only true-colour dumps of 24 or 32 bits a pixel")
pixels = header_size + 12 * ncolors
if len(data) < pixels + height * bytes_per_line:
    sys.exit("xwd2png: the dump is cut short")
step = bits_per_pixel // 8
order = "<" if byte_order == 0 else ">"
shifts = [(m & -m).bit_length() - 1 for m in masks]
rows = bytearray()
for y in range(height):
    line = data[pixels + y * bytes_per_line:pixels + (y + 1) * bytes_per_line]
    rows.append(0)
    for x in range(width):
        raw = line[x * step:(x + 1) * step]
        v = int.from_bytes(raw, "little" if order == "<" else "big")
        rows.extend(((v & m) >> s) & 0xFF for m, s in zip(masks, shifts))

if "--painted" in sys.argv[1:]:
    middle = rows[(height // 2) * (1 + 3 * width) + 1:(height // 2 + 1) * (1 + 3 * width)]
    if not any(middle):
        sys.stderr.write("xwd2png: the window shows nothing (its middle row is black)\n")
        sys.exit(3)

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                        chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
