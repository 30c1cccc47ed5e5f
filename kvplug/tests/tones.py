#!/usr/bin/env python3
# The host tests' instrument and the judge of what it played. The instrument: sine waves made by
# sox, one an octave or so apart, mapped by an SFZ file across the keyboard, each zone played
# transposed from its own root; the product's import turns it into its host state.
#   tones.py make <folder>            writes the waves and <folder>/tones.sfz
#   tones.py keys                     prints the keys a test plays, one line
#   tones.py check <wav> <slot> <hold> [<other wav>]
#     each key of `keys` starts a slot of <slot> seconds and is held <hold> seconds: its pitch
#     must be within 3 cents of equal temperament (A4 = 440 Hz), its level well above silence,
#     and the end of its slot silent (the release is over); with another render, both must be
#     the same sound once aligned (a host may place its events a few frames apart).
#   tones.py saws <folder>            writes sawtooths named by their notes, piano_C3, piano_C4 and
#                                     piano_C5, and bell.wav, whose root G4 only its smpl chunk holds
#   tones.py pitches <wav> <slot> <hold> <key>...
#     as check, for the given keys, each played from a wave rooted on it: its pitch and its level
#   tones.py self-test                checks the comparison on made-up renders
# Exit status 0 when all holds, 1 with the reasons otherwise.
import math
import os
import struct
import subprocess
import sys
import wave

ROOTS = [(36, 0, 41), (48, 42, 54), (60, 55, 64), (69, 65, 77), (84, 78, 127)]  # root, low key, high key
KEYS = [36, 43, 52, 60, 69, 76, 84, 96]
RATE = 48000
# How far apart two renders may lie once aligned: a host plays a session's notes some frames
# from where the plug-in's own player puts them (Ardour: its output latency), never by one of its
# 1024-frame cycles or more; a missing note must not line up with the next one.
MAX_LAG = 1024


def frequency(key):
    return 440.0 * 2 ** ((key - 69) / 12.0)


def make(folder):
    os.makedirs(folder, exist_ok=True)
    lines = ["<group> ampeg_release=0.05"]
    for root, low, high in ROOTS:
        name = "tone%d.wav" % root
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", os.path.join(folder, name), "synth", "1.2",
                        "sine", "%.6f" % frequency(root), "vol", "0.5"], check=True)
        lines.append("<region> sample=%s lokey=%d hikey=%d pitch_keycenter=%d" % (name, low, high, root))
    with open(os.path.join(folder, "tones.sfz"), "w") as f:
        f.write("\n".join(lines) + "\n")


SAWS = [("piano_C3", 48), ("piano_C4", 60), ("piano_C5", 72)]
BELL = 67


def saws(folder):
    os.makedirs(folder, exist_ok=True)
    for name, key in SAWS + [("bell", BELL)]:
        path = os.path.join(folder, name + ".wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth", "1.5", "sawtooth",
                        "%.6f" % frequency(key), "vol", "0.5"], check=True)
    # The bell's root travels in its sampler chunk alone: manufacturer, product, period, unity
    # note, pitch fraction, SMPTE format and offset, no loops, no extra data.
    path = os.path.join(folder, "bell.wav")
    data = open(path, "rb").read()
    chunk = b"smpl" + struct.pack("<I9I", 36, 0, 0, 1000000000 // RATE, BELL, 0, 0, 0, 0, 0)
    data = data + chunk
    data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
    open(path, "wb").write(data)


def pitches(path, slot, hold, keys):
    x = read(path)
    faults = []
    for i, key in enumerate(keys):
        start = int(i * slot * RATE)
        held = x[start + int(0.05 * RATE):start + int((hold - 0.02) * RATE)]
        level = max((abs(v) for v in held), default=0.0)
        f = pitch(held)
        cents = 1200 * math.log2(f / frequency(key)) if f > 0 else float("inf")
        print("key %3d: %8.2f Hz (%+.2f cents), peak %.3f" % (key, f, cents, level))
        if abs(cents) > 3:
            faults.append("key %d plays %.2f Hz, not %.2f Hz" % (key, f, frequency(key)))
        if level < 0.05:
            faults.append("key %d is silent (peak %.4f)" % (key, level))
    if faults:
        print("\n".join("FAIL: " + f for f in faults))
        return 1
    return 0


def read(path):
    w = wave.open(path)
    n, ch, width, rate = w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate()
    if width != 2 or rate != RATE:
        raise SystemExit("%s: %d-byte samples at %d Hz, not 16-bit at %d Hz" % (path, width, rate, RATE))
    data = struct.unpack("<%dh" % (n * ch), w.readframes(n))
    return [data[i] / 32768.0 for i in range(0, len(data), ch)]


def pitch(x):
    # Upward zero crossings, placed between samples by linear interpolation: exact for a sine.
    ups = [i - 1 + x[i - 1] / (x[i - 1] - x[i]) for i in range(1, len(x)) if x[i - 1] < 0 <= x[i]]
    return (len(ups) - 1) * RATE / (ups[-1] - ups[0]) if len(ups) > 2 else 0.0


def align(x, y):
    # A host may place its events some frames from where the plug-in's own player puts them: the
    # lag of y against x, from where each starts to sound, then the best match nearby.
    def onset(v):
        return next((i for i, s in enumerate(v) if abs(s) > 0.001), 0)

    start = onset(x)
    window = range(start, min(start + 2400, len(x)))

    def distance(lag):
        return sum(abs(x[i] - (y[i + lag] if 0 <= i + lag < len(y) else 0.0)) for i in window)

    guess = onset(y) - start
    # Of equally good lags the nearest: two silent renders are 0 frames apart.
    return min(range(guess - 8, guess + 9), key=lambda lag: (distance(lag), abs(lag)))


def compare(x, y):
    # The lag of y against x and the largest difference of the two once aligned.
    lag = align(x, y)
    n = min(len(x), len(y) - lag) if lag >= 0 else min(len(x) + lag, len(y))
    pairs = zip(x[:n], y[lag:lag + n]) if lag >= 0 else zip(x[-lag:-lag + n], y[:n])
    return lag, max((abs(a - b) for a, b in pairs), default=1.0)


def check(path, slot, hold, other=None):
    x = read(path)
    faults = []
    if len(x) < int(len(KEYS) * slot * RATE) - 1:
        faults.append("%s holds %d frames, fewer than %d slots of %g s" % (path, len(x), len(KEYS), slot))
    for i, key in enumerate(KEYS):
        start = int(i * slot * RATE)
        held = x[start + int(0.05 * RATE):start + int((hold - 0.02) * RATE)]
        after = x[start + int((hold + 0.15) * RATE):start + int(slot * RATE) - 16]
        level = max((abs(v) for v in held), default=0.0)
        rest = max((abs(v) for v in after), default=1.0)
        f = pitch(held)
        cents = 1200 * math.log2(f / frequency(key)) if f > 0 else float("inf")
        print("key %3d: %8.2f Hz (%+.2f cents), peak %.3f, after release %.6f" % (key, f, cents, level, rest))
        if abs(cents) > 3:
            faults.append("key %d plays %.2f Hz, not %.2f Hz" % (key, f, frequency(key)))
        if level < 0.05:
            faults.append("key %d is silent (peak %.4f)" % (key, level))
        if rest > 0.001:
            faults.append("key %d still sounds after its release (peak %.4f)" % (key, rest))
    if other:
        lag, residue = compare(x, read(other))
        print("against %s (%+d frames): differs by at most %.6f" % (os.path.basename(other), lag, residue))
        if abs(lag) >= MAX_LAG:
            faults.append("%s and %s lie %d frames apart" % (path, other, lag))
        if residue > 0.001:
            faults.append("%s and %s do not sound the same" % (path, other))
    if faults:
        print("\n".join("FAIL: " + f for f in faults))
        return 1
    return 0


def self_test():
    # Renders like the test instrument's in Ardour: A4 at 0.8 struck at two places, in 16 bits.
    def render(notes, level=0.8):
        x = [0.0] * RATE
        for on, off in notes:
            for i in range(max(on, 0), min(off, RATE)):
                x[i] += level * math.sin(2 * math.pi * 440 * (i - on) / RATE)
        return [max(-1.0, min(32767 / 32768, round(v * 32768) / 32768)) for v in x]

    def placed(at):
        return [(256 + at, 24256 + at), (24256 + at, 48256 + at)]

    base = render(placed(0))
    # name, other render, lag expected (None: MAX_LAG or more), the residue's bounds
    cases = [
        ("the same render", base, 0, 0.0, 0.0),
        ("16 frames later, as Ardour placed one export", render(placed(16)), 16, 0.0, 0.0),
        ("16 frames earlier", render(placed(-16)), -16, 0.0, 0.0),
        ("a level of 0.5", render(placed(0), 0.5), 0, 0.29, 0.31),
        ("the second note 16 frames late", render([(256, 24256), (24272, 48272)]), 0, 0.7, 0.72),
        ("the first note missing", render(placed(0)[1:]), None, 0.0, 1.0),
    ]
    failed = 0
    for name, other, want_lag, low, high in cases:
        lag, residue = compare(base, other)
        ok = (abs(lag) >= MAX_LAG if want_lag is None else lag == want_lag) and low <= residue <= high
        failed += not ok
        print("%s: %s (%+d frames, differs by at most %.6f)" % ("ok" if ok else "FAIL", name, lag, residue))
    silent = [0.0] * RATE
    lag, residue = compare(silent, silent)
    ok = lag == 0 and residue == 0
    failed += not ok
    print("%s: two silent renders (%+d frames, differs by at most %.6f)" % ("ok" if ok else "FAIL", lag, residue))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "keys":
        print(" ".join(str(k) for k in KEYS))
    elif len(sys.argv) in (5, 6) and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), sys.argv[5] if len(sys.argv) == 6 else None))
    elif len(sys.argv) == 3 and sys.argv[1] == "saws":
        saws(sys.argv[2])
    elif len(sys.argv) >= 6 and sys.argv[1] == "pitches":
        sys.exit(pitches(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), [int(k) for k in sys.argv[5:]]))
    elif len(sys.argv) == 2 and sys.argv[1] == "self-test":
        sys.exit(self_test())
    else:
        sys.exit("usage: tones.py make <folder> | keys | check <wav> <slot> <hold> [<other wav>] | self-test")
