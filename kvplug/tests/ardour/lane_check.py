#!/usr/bin/env python3
# Judges a render of a held tone under a volume lane that rises from silence to the top of its
# range between two times, against the same tone played outside the host at 0 dB:
#   lane_check.py <render.wav> <witness.wav> <from s> <to s>
# In quarter-second windows: up to shortly before the lane starts the render is silent; once the lane has
# reached its top it lies 6 dB (the volume's top, a gain of 2) above the witness, within half a
# decibel; half-way up it lies between the two. Exit status 0 when all holds, 1 otherwise.
import math
import struct
import sys
import wave

RATE = 48000
WINDOW = 0.25


def read(path):
    w = wave.open(path)
    n, ch, width, rate = w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate()
    if width != 2 or rate != RATE or ch != 2:
        raise SystemExit("%s: %d channels of %d bytes at %d Hz, not stereo 16-bit at %d Hz" % (path, ch, width, rate, RATE))
    data = struct.unpack("<%dh" % (n * ch), w.readframes(n))
    return [data[i] / 32768.0 for i in range(0, len(data), 2)], [data[i] / 32768.0 for i in range(1, len(data), 2)]


def rms(x, at, length=WINDOW):
    a, b = int(at * RATE), int((at + length) * RATE)
    part = x[a:b]
    return math.sqrt(sum(v * v for v in part) / len(part)) if part else 0.0


def db(ratio):
    return 20 * math.log10(ratio) if ratio > 0 else -math.inf


def main(render, witness, start, top):
    got, ref = read(render), read(witness)
    failures = []
    for side, name in ((0, "left"), (1, "right")):
        level = rms(ref[side], top + 0.1)
        if level < 0.01:
            raise SystemExit("the witness is silent on the %s side" % name)
        # A host applies a lane's values block by block, from a little before their time on.
        before = rms(got[side], 0.0, max(0.01, min(WINDOW, start - 0.05)))
        end = db(rms(got[side], top + 0.1) / level)
        half = db(rms(got[side], (start + top) / 2) / level)
        print("%s: %.1f dB before the lane, %+.2f dB half-way, %+.2f dB at its top" % (name, db(before / level), half, end))
        if before > level * 1e-3:
            failures.append("%s: sound before the lane starts (%.1f dB)" % (name, db(before / level)))
        if abs(end - 20 * math.log10(2)) > 0.5:
            failures.append("%s: %+.2f dB at the lane's top, not +6 dB" % (name, end))
        if not -40 < half < end - 1:
            failures.append("%s: %+.2f dB half-way up, not between silence and the top" % (name, half))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        raise SystemExit("usage: lane_check.py <render.wav> <witness.wav> <from s> <to s>")
    sys.exit(main(sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])))
