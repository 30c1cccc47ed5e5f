#!/usr/bin/env python3
# Judges one ardour7-export run made under gdb (run.sh's render): exit 0 when the render is good,
# 3 when Ardour failed in one of its own known ways and the render may be made once more, 1 for
# anything else. Only two failures are Ardour's own, and only with no frame of the plug-in's
# module on the failing thread's stack:
# - Ardour 7.3 frees its export graph twice in one run of five to ten, also with an empty session
#   (export_fault.sh): glibc aborts in malloc_printerr under ExportGraphBuilder::reset or
#   ~PortExportChannel. The render is then made once more, complete or not: a complete file
#   from such a run has held a channel's first quarter second of other audio.
# - Now and then it never starts: its main thread waits in Session::start_audio_export for the
#   butler, which waits in butler_transport_work, until the timeout interrupts it.
# Usage: render_verdict.py <gdb log> <wav> <frames> <module folder>
import re
import sys
import wave

log_path, wav_path, frames, module = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
text = open(log_path, errors="replace").read()


def complete():
    try:
        with wave.open(wav_path) as w:
            return w.getnframes() == frames and len(w.readframes(frames)) == frames * w.getnchannels() * w.getsampwidth()
    except (OSError, EOFError, wave.Error):
        return False


def threads():
    # The blocks of "thread apply all bt", one per thread.
    blocks = re.split(r"\n(?=Thread \d+ \(Thread )", text)
    return [b for b in blocks if b.startswith("Thread ")]


def ours(block):
    return module in block


def done(message, code):
    if message:
        print(message)
    sys.exit(code)


signal = re.search(r"received signal (SIG\w+)", text)
if not signal:
    if re.search(r"\[Inferior 1 \(process \d+\) exited normally\]", text) and re.search(r"^\* Done", text, re.M):
        if complete():
            done("", 0)
        done("ardour7-export finished, but %s is not %d complete frames" % (wav_path, frames), 1)
    done("ardour7-export did not finish: " + (re.findall(r"\[Inferior 1 [^\]]*\]", text) or ["no exit status"])[-1], 1)

# The failing thread's own backtrace comes first, up to the blocks of every thread.
after = text[signal.end():]
crash = after.split("\nThread ", 1)[0]
name = signal.group(1)
if name == "SIGABRT":
    heap = re.search(r'malloc_printerr \(str=[^"]*"([^"]*)"', crash)
    where = re.search(r"ARDOUR::ExportGraphBuilder::reset|PortExportChannel::~PortExportChannel", crash)
    if heap and where and not ours(crash):
        message = "Ardour aborted (\"%s\" in %s, its own export fault)" % (heap.group(1), where.group(0))
        done(message + ": once more", 3)
elif name == "SIGINT":
    blocks = threads()
    main = next((b for b in blocks if b.startswith("Thread 1 ")), "")
    butler = next((b for b in blocks if '"butler"' in b.split("\n", 1)[0]), "")
    if ("ARDOUR::Butler::wait_until_finished" in main and "ARDOUR::Session::start_audio_export" in main
            and "ARDOUR::Session::butler_transport_work" in butler and not ours(main) and not ours(butler)):
        done("Ardour hung before rendering (its main thread waits for the butler): once more", 3)
    done("ardour7-export timed out:\n" + "\n".join(blocks), 1)
done("ardour7-export failed with %s:\n%s" % (name, crash.strip()), 1)
