#!/usr/bin/env bash
# Ardour 7 as an outside witness, headless: its scanner lists the module's class (a VST3 bundle
# or a VST 2.4 module), and a session with the plug-in on a MIDI track exports, saves, reopens
# and exports the same audio.
# Notes come from a small Lua DSP script before the plug-in that strikes A4 every half second
# of the rolling transport (the Lua API has no MIDI import). The plug-in's level is set away
# from its default first, so the reopened export matches only if its state came back.
# Usage: run.sh <vst3|lxvst> <module> <class name> <sanitized: ON/OFF> [tone|silent]. "silent":
# the instrument has nothing to play yet, so both exports need only be silent alike.
# Exit 77: skipped.
set -euo pipefail
format=$1 module=$2 class=$3 sanitized=$4 expect=${5:-tone}
here=$(cd "$(dirname "$0")" && pwd)
lib=/usr/lib/ardour7
if [ "$sanitized" = ON ]; then
  echo "SKIP: Ardour cannot load a module built with AddressSanitizer; run this in a release build"
  exit 77
fi
case $format in
  vst3) scanner=ardour-vst3-scanner folder=.vst3 index=v3i luatype=VST3 saved=vst3 ;;
  lxvst) scanner=ardour-vst-scanner folder=.lxvst index=v2i luatype=LXVST saved=lxvst ;;
  *) echo "unknown format $format"; exit 2 ;;
esac
if [ ! -x "$lib/$scanner" ] || ! command -v ardour7-lua >/dev/null; then
  echo "SKIP: Ardour 7 is not installed (scripts/setup installs it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" PATH="$lib:$PATH"
mkdir -p "$HOME/$folder" "$HOME/.config/ardour7/scripts" "$work/out"
# Ardour trusts a cache entry only when it is strictly newer than the module, to the second: a
# module linked the second before the scan would never be listed, so the copy is dated back.
cp -a "$module" "$HOME/$folder/"
find "$HOME/$folder/$(basename "$module")" -exec touch -h -d "@$(( $(date +%s) - 60 ))" {} +
cp "$here/note_source.lua" "$HOME/.config/ardour7/scripts/kv_note_source.lua"
name=$(basename "$module")
export LXVST_PATH="$HOME/.lxvst"

# The scanner writes the class into Ardour's cache, where a session finds it.
timeout 60 "$lib/$scanner" -f -q "$HOME/$folder/$name"
cache=$(grep -l "$class" "$HOME"/.cache/ardour7/vst/*.$index)
if [ "$format" = vst3 ]; then
  grep -q 'category="Instrument|Synth"' "$cache" || { echo "FAIL: the scanner did not list Instrument|Synth"; cat "$cache"; exit 1; }
else
  grep -q 'is_instrument="1"' "$cache" || { echo "FAIL: the scanner did not list an instrument"; cat "$cache"; exit 1; }
fi
echo "scanner: $(grep -o '<VST[23]Info[^>]*' "$cache" | head -1)"

for s in session reopen; do
  sed -e "s|@WORK@|$work|g" -e "s|@CLASS@|$class|g" -e "s|@TYPE@|$luatype|g" "$here/$s.lua" > "$work/$s.lua"
  timeout 300 ardour7-lua "$work/$s.lua" > "$work/$s.log" 2>&1 || { echo "FAIL: $s"; tail -20 "$work/$s.log"; exit 1; }
  grep -E "^(category|saved|reopened)" "$work/$s.log" || true
done
grep -q "<Processor[^>]*type=\"$saved\"" "$work/session/session.ardour" || { echo "FAIL: no $saved processor saved"; exit 1; }

python3 - "$work/out/first.wav" "$work/out/reopened.wav" "$expect" <<'PY'
import sys, wave, struct
def read(path):
    w = wave.open(path)
    n, ch, width = w.getnframes(), w.getnchannels(), w.getsampwidth()
    assert width == 2, width
    data = struct.unpack("<%dh" % (n * ch), w.readframes(n))
    return [data[i] / 32768.0 for i in range(0, len(data), ch)], w.getframerate()
first, rate = read(sys.argv[1])
again, _ = read(sys.argv[2])
peak = max(abs(x) for x in first)
# Pitch from the upward zero crossings inside one strike (half a second from 0.1 s on).
seg = first[int(0.1 * rate):int(0.45 * rate)]
ups = [i for i in range(1, len(seg)) if seg[i - 1] < 0 <= seg[i]]
freq = (len(ups) - 1) * rate / (ups[-1] - ups[0]) if len(ups) > 1 else 0
residue = max(abs(a - b) for a, b in zip(first, again))
print("peak %.3f, pitch %.1f Hz, reopened differs by at most %.6f" % (peak, freq, residue))
if sys.argv[3] == "silent":
    assert peak < 0.001 and residue < 0.001, "sound from an instrument that has nothing to play"
    sys.exit(0)
assert 0.75 < peak < 0.85, "silent export, or the level set in the session did not hold"
assert abs(freq - 440) < 2, "wrong pitch"
assert residue < 0.001, "the reopened session does not null-cancel"
PY
echo "PASS"
