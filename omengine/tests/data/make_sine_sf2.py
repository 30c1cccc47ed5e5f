#!/usr/bin/env python3
"""Writes sine.sf2: one preset, one instrument, one zone over every key and velocity playing a
looped 440 Hz sine (root key 69) at 48 kHz, with 1 ms attack and release, so FluidSynth can
play the same notes as the engine's test product. Run: python3 make_sine_sf2.py sine.sf2"""
import math
import struct
import sys

RATE = 48000
PERIODS = 110  # 110 periods of 440 Hz fill exactly 12000 frames
FRAMES = RATE * PERIODS // 440


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def lst(tag, *chunks):
    return chunk(b"LIST", tag + b"".join(chunks))


def name20(s):
    return s.encode("ascii")[:19].ljust(20, b"\0")


samples = [int(round(32767 * 0.5 * math.sin(2 * math.pi * 440 * i / RATE))) for i in range(FRAMES)]
smpl = struct.pack("<%dh" % FRAMES, *samples) + b"\0\0" * 46  # 46 zero frames after every sample

info = lst(b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)), chunk(b"isng", b"EMU8000\0"),
           chunk(b"INAM", b"Sine\0\0"))
sdta = lst(b"sdta", chunk(b"smpl", smpl))

# Generators: keyRange 43, velRange 44, attackVolEnv 34, releaseVolEnv 38, sampleModes 54,
# overridingRootKey 58, instrument 41, sampleID 53. Times in timecents: 1 ms = -11959.
ms1 = int(round(1200 * math.log2(0.001)))
igen = b"".join(struct.pack("<HBB", 43, 0, 127) for _ in [0]) + struct.pack("<HBB", 44, 0, 127)
igen += struct.pack("<Hh", 34, ms1) + struct.pack("<Hh", 38, ms1) + struct.pack("<HH", 54, 1)
igen += struct.pack("<HH", 58, 69) + struct.pack("<HH", 53, 0) + struct.pack("<HH", 0, 0)
pgen = struct.pack("<HBB", 43, 0, 127) + struct.pack("<HH", 41, 0) + struct.pack("<HH", 0, 0)
pdta = lst(
    b"pdta",
    chunk(b"phdr", name20("Sine") + struct.pack("<HHHIII", 0, 0, 0, 0, 0, 0)
          + name20("EOP") + struct.pack("<HHHIII", 0, 0, 1, 0, 0, 0)),
    chunk(b"pbag", struct.pack("<HH", 0, 0) + struct.pack("<HH", 2, 0)),
    chunk(b"pmod", b"\0" * 10),
    chunk(b"pgen", pgen),
    chunk(b"inst", name20("Sine") + struct.pack("<H", 0) + name20("EOI") + struct.pack("<H", 1)),
    chunk(b"ibag", struct.pack("<HH", 0, 0) + struct.pack("<HH", 7, 0)),
    chunk(b"imod", b"\0" * 10),
    chunk(b"igen", igen),
    chunk(b"shdr", name20("Sine") + struct.pack("<IIIIIBbHH", 0, FRAMES, 0, FRAMES, RATE, 69, 0, 0, 1)
          + name20("EOS") + struct.pack("<IIIIIBbHH", 0, 0, 0, 0, 0, 0, 0, 0, 0)),
)
body = b"sfbk" + info + sdta + pdta
with open(sys.argv[1] if len(sys.argv) > 1 else "sine.sf2", "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
