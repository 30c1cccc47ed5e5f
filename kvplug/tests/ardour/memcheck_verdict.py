#!/usr/bin/env python3
# Judges one ardour7-export run under valgrind's memcheck (run.sh's memcheck render): exit 1 when
# any error has a frame in the plug-in's module, or the render is not complete; errors wholly
# inside Ardour (its export graph's double free shows here as an invalid free) are listed and
# pass. Leaks are not counted: Ardour leaves much allocated at exit.
# Usage: memcheck_verdict.py <valgrind log> <wav> <frames> <module folder>
import re
import sys
import wave

log_path, wav_path, frames, module = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
lines = [re.sub(r"^==\d+== ?", "", l.rstrip("\n")) for l in open(log_path, errors="replace")]

# An error is a block from a line that starts at the margin up to the next empty line.
errors, block = [], []
for line in lines:
    if not line.strip():
        if block:
            errors.append(block)
        block = []
    elif block or not line.startswith(" "):
        block.append(line)
if block:
    errors.append(block)
kinds = ("Invalid ", "Mismatched free", "Conditional jump", "Use of uninitialised", "Syscall param",
         "Source and destination overlap", "Argument ")
# Valgrind names the thread on a line of its own before an error of a thread other than the first.
errors = [b[1:] if b[0].startswith("Thread ") and len(b) > 1 else b for b in errors]
errors = [b for b in errors if b[0].startswith(kinds)]
ours = [b for b in errors if any(module in l for l in b)]
theirs = len(errors) - len(ours)

try:
    with wave.open(wav_path) as w:
        complete = w.getnframes() == frames and len(w.readframes(frames)) == frames * w.getnchannels() * w.getsampwidth()
except (OSError, EOFError, wave.Error):
    complete = False

if theirs:
    print("memcheck: %d errors inside Ardour alone" % theirs)
if ours:
    print("memcheck: %d errors in the plug-in's module:" % len(ours))
    for b in ours[:5]:
        print("\n".join(b))
        print()
    sys.exit(1)
if not complete:
    print("memcheck: the render under valgrind is not %d complete frames" % frames)
    sys.exit(1)
print("memcheck: no error in the plug-in's module")
