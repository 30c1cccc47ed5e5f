#!/usr/bin/python3
# Writes the bitmap test images with PIL into a folder: one image in each of the five kinds with
# its RGBA pixels beside it (<name>.rgba), resolution variants, and damaged files.
# Usage: images.py <folder>
import os
import struct
import sys
import zlib

from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def pattern(w, h, alpha):
    img = Image.new("RGBA" if alpha else "RGB", (w, h))
    for y in range(h):
        for x in range(w):
            c = ((x * 40) % 256, (y * 60) % 256, ((x + y) * 25) % 256)
            img.putpixel((x, y), c + ((255 - 30 * x) % 256,) if alpha else c)
    return img


def save(img, name, **kw):
    img.save(os.path.join(out, name), **kw)
    with open(os.path.join(out, name + ".rgba"), "wb") as f:
        f.write(Image.open(os.path.join(out, name)).convert("RGBA").tobytes())


save(pattern(7, 5, True), "px.png")
# gdk-pixbuf's TIFF decoder hands unassociated alpha back premultiplied: an opaque TIFF keeps the
# comparison about decoding
save(pattern(7, 5, False).convert("RGBA"), "px.tif")
save(pattern(7, 5, True), "px.tga")
save(pattern(7, 5, False), "px.bmp")
smooth = Image.new("RGB", (16, 16))
for y in range(16):
    for x in range(16):
        smooth.putpixel((x, y), (x * 16, y * 16, 128))
save(smooth, "px.jpg", quality=95)

for name, size in (("x.png", 4), ("x@2x.png", 8), ("x@4x.png", 16)):
    Image.new("RGBA", (size, size), (size * 10, 0, 0, 255)).save(os.path.join(out, name))
Image.new("RGBA", (101, 60), (0, 0, 255, 255)).save(os.path.join(out, "odd@2x.png"))
Image.new("RGBA", (2, 2), (0, 0, 0, 255)).save(os.path.join(out, "only.png"))

png = open(os.path.join(out, "px.png"), "rb").read()
with open(os.path.join(out, "truncated.png"), "wb") as f:
    f.write(png[: len(png) // 2])
open(os.path.join(out, "empty.png"), "wb").close()
ihdr = struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
chunk = b"IHDR" + ihdr
with open(os.path.join(out, "huge.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + struct.pack(">I", len(ihdr)) + chunk + struct.pack(">I", zlib.crc32(chunk)))
with open(os.path.join(out, "wrong.png"), "wb") as f:
    f.write(b"GIF89a" + png[6:])
tga = open(os.path.join(out, "px.tga"), "rb").read()
with open(os.path.join(out, "tga.bin"), "wb") as f:
    f.write(tga)
