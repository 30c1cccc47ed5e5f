#!/usr/bin/env bash
# Ardour 7 as an outside witness, headless: its scanner lists the module's class (a VST3 bundle
# or a VST 2.4 module); a Lua session puts the plug-in on a MIDI track and saves; ardour7-export
# renders the saved session; the session is reopened, checked and saved again; ardour7-export
# renders it once more, and both renders must be the same audio.
# Notes come from a small Lua DSP script before the plug-in that strikes keys in turn on the
# rolling transport (the Lua API has no MIDI import). "tone": the test instrument plays A4 every
# half second; its level is set away from its default first, so the renders match the expected
# level only if its state came back. "instrument=<om_state_tool>": the product plays an
# instrument of sox-made sines that its own import read from an SFZ file (tones.py), given to it
# as the host state in the saved session; eight keys across the keyboard must each sound at
# their pitch within a few cents and fall silent after their release, in both renders; the state
# the reopened instance saved plays the same outside the host too.
# The renders are not made with the Lua API's export: Ardour 7.3 frees its export graph twice and
# aborts when a Lua session that exported closes, in about one run of three, also without any
# plug-in (export_fault.sh). The command-line tool has the same fault, more rarely, and now and
# then hangs before rendering; it runs under gdb, which tells those apart from faults of ours.
# "lane=<om_state_tool>": the product holds one sox sine for the whole session while an
# automation lane on its first parameter, which the state assigns to the slot's volume, rises from
# the lowest value the host's descriptor gives to the highest: the render must start silent and
# end at +6 dB over the same instrument played outside the host at 0 dB (the host built its
# descriptor before the state loaded, so the top of its range must stay the top of the volume's).
# Usage: run.sh <vst3|lxvst> <module> <class name> <sanitized: ON/OFF>
#        [tone|silent|instrument=<tool>|lane=<tool>] [memcheck]. "silent": the instrument has
# nothing to play, so both renders need only be silent alike.
# "memcheck", for runs by hand: the reopened session is rendered once more under valgrind, and any
# memory error with a frame in the module fails (Ardour's own double free cannot hide one of ours
# there). Under valgrind a render now and then does not end within five minutes (3 of 10 here,
# Ardour's hang or only slowness), so the tests registered with ctest leave it out.
# Exit 77: skipped.
set -euo pipefail
format=$1 module=$2 class=$3 sanitized=$4 expect=${5:-tone} memcheck=${6:-}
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
if [ ! -x "$lib/$scanner" ] || ! command -v ardour7-lua >/dev/null || [ ! -x "$lib/utils/ardour7-export" ] ||
   ! command -v gdb >/dev/null || { [ -n "$memcheck" ] && ! command -v valgrind >/dev/null; }; then
  echo "SKIP: Ardour 7, gdb or valgrind is not installed (scripts/setup installs them)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fresh home: a plug-in's first-opening questions would wait for a user.
export VST_TEST_HEADLESS=1 HOME="$work/home" LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" PATH="$lib:$PATH"
mkdir -p "$HOME/$folder" "$HOME/.config/ardour7/scripts" "$work/out"
# No port resampler: engine and session both run at 48 kHz, and Ardour 7.3 counts the
# resampler's latency (16 frames) into a track's latency in some runs and not in others, which
# moves the whole render by that much from one run to the next.
cat > "$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="port-resampler-quality" value="0"/>
  </Config>
</Ardour>
XML
# Ardour trusts a cache entry only when it is strictly newer than the module, to the second: a
# module linked the second before the scan would never be listed, so the copy is dated back.
cp -a "$module" "$HOME/$folder/"
find "$HOME/$folder/$(basename "$module")" -exec touch -h -d "@$(( $(date +%s) - 60 ))" {} +
# The automation lane's instrument: one sine held through a five-second session (a slot of the
# whole session), the host slot 0 assigned to the program slot's volume, and the witness render
# of it outside the host at the volume's rest value, 0 dB. The lane rises from 0.25 s to 4 s.
lane_setup() {
  tool=$1 expect=lane keys=69 seconds=5 slot=240000 hold=230400 lane=12000,192000
  mkdir -p "$work/lane"
  sox -n -r 48000 -c 1 -b 16 "$work/lane/sine.wav" synth 6 sine 440 vol 0.25
  echo "<region> sample=sine.wav pitch_keycenter=69" > "$work/lane/lane.sfz"
  "$tool" make "$work/lane/lane.sfz" "$work/lane.state" "0=Slot Volume"
  "$tool" render "$work/lane.state" "$work/out/expected.wav" 4.8 5 69
  state="$work/lane.state"
}
# The keys, a slot of each, and how long each is held (samples at 48 kHz).
keys=69 slot=24000 hold=24000 seconds=1
tool= lane= state=
case $expect in
  instrument=*)
    tool=${expect#instrument=} expect=instrument
    keys=$(python3 "$here/../tones.py" keys) slot=24000 hold=14400
    seconds=$(python3 -c "import sys; print(len(sys.argv[1].split()) // 2)" "$keys")
    python3 "$here/../tones.py" make "$work/tones"
    "$tool" make "$work/tones/tones.sfz" "$work/tones.state"
    # The instrument as it plays outside any host: the witness both renders are held to.
    "$tool" render "$work/tones.state" "$work/out/expected.wav" 0.3 0.5 $keys
    python3 "$here/../tones.py" check "$work/out/expected.wav" 0.5 0.3 > "$work/expected.log" ||
      { echo "FAIL: the instrument itself"; cat "$work/expected.log"; exit 1; }
    state="$work/tones.state"
    ;;
  lane=*)
    lane_setup "${expect#lane=}"
    ;;
esac
sed -e "s|@KEYS@|$(echo $keys | tr ' ' ',')|" -e "s|@SLOT@|$slot|" -e "s|@HOLD@|$hold|" \
  "$here/note_source.lua" > "$HOME/.config/ardour7/scripts/kv_note_source.lua"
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

level=
lua() {
  sed -e "s|@WORK@|$work|g" -e "s|@CLASS@|$class|g" -e "s|@TYPE@|$luatype|g" -e "s|@LEVEL@|$level|g" -e "s|@LANE@|$lane|g" \
    -e "s|@FRAMES@|$((seconds * 48000))|g" \
    "$here/$1.lua" > "$work/$1.lua"
  # Ardour 7.3 now and then registers a track's output port twice while it builds the session
  # and aborts ("Port already exists"): that run is made again, at most three times.
  local attempt
  for attempt in 1 2 3; do
    timeout 300 ardour7-lua "$work/$1.lua" > "$work/$1.log" 2>&1 && break
    if grep -q "Port already exists" "$work/$1.log" && [ "$attempt" -lt 3 ]; then
      echo "retry: $1 (Ardour registered a port twice)"
      [ "$1" = session ] && rm -rf "$work/session"
      continue
    fi
    echo "FAIL: $1"; tail -20 "$work/$1.log"; exit 1
  done
  grep -E "^(category|level|lane|saved|reopened)" "$work/$1.log" || true
}
# The tool exits 0 also when it could not load the session's plug-in (it renders the track
# without it), so the reopen step checks the plug-in in the same setup. It runs under gdb, so
# that a failure shows whose it is: render_verdict.py judges it, and a render is made at most
# five times when Ardour failed in one of its own known ways (about one run in five or ten).
render() {
  local verdict=1
  for attempt in 1 2 3 4 5; do
    rm -f "$work/out/$1.wav"
    (eval "$(grep '^export ' /usr/bin/ardour7-export)"
     timeout -k 30 -s INT 60 gdb -q -batch -nx -ex 'set debuginfod enabled off' -ex 'set pagination off' \
       -ex run -ex bt -ex 'thread apply all bt' \
       --args "$lib/utils/ardour7-export" -o "$work/out/$1.wav" "$work/session" session) > "$work/$1.log" 2>&1 || true
    verdict=0
    python3 "$here/render_verdict.py" "$work/$1.log" "$work/out/$1.wav" $((seconds * 48000)) "$HOME/$folder" || verdict=$?
    [ "$verdict" = 3 ] || break
  done
  [ "$verdict" = 0 ] || { echo "FAIL: ardour7-export ($1)"; grep '^\* ' "$work/$1.log" | tail -5; exit 1; }
  echo "rendered $1"
}

lua session
# The product's first parameter is an automation slot without a target, whose host value its
# state does not hold (a reopened slot is at its rest value): only "tone" checks a level.
[ "$expect" != tone ] || level=$(sed -n 's/^level //p' "$work/session.log")
grep -q "<Processor[^>]*type=\"$saved\"" "$work/session/session.ardour" || { echo "FAIL: no $saved processor saved"; exit 1; }
# The instrument goes in as the plug-in's state in the saved session, where the host keeps it.
[ -z "$state" ] || python3 "$here/state.py" put "$work/session/session.ardour" "$saved" "$state"
# Lua cannot make a session range; the range session.lua added becomes it.
python3 - "$work/session/session.ardour" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path).read()
pattern = r'<Location ([^>]*)name="kv export"([^>]*)flags="IsRangeMarker"'
assert len(re.findall(pattern, text)) == 1, "the export range is not in the saved session"
open(path, "w").write(re.sub(pattern, r'<Location \1name="session"\2flags="IsSessionRange"', text))
PY
render first
lua reopen
render reopened
# An exception our module caught and reported, or a state Ardour could not hand back to it, is a
# fault even when the renders agree: a fresh instance plays what a lost state would.
faults=$(grep -h -E '\] WARN Exception : |failed to load chunk' "$work"/*.log || true)
[ -z "$faults" ] || { echo "FAIL: faults reported in Ardour:"; echo "$faults" | sort | uniq -c; exit 1; }

if [ "$expect" = instrument ]; then
  python3 "$here/../tones.py" check "$work/out/first.wav" 0.5 0.3 "$work/out/expected.wav" ||
    { echo "FAIL: the first render"; exit 1; }
  python3 "$here/../tones.py" check "$work/out/reopened.wav" 0.5 0.3 "$work/out/first.wav" ||
    { echo "FAIL: the reopened render"; exit 1; }
  # What the reopened instance saved is the instrument still: it plays the same outside the host.
  python3 "$here/state.py" get "$work/session/session.ardour" "$saved" "$work/resaved.state"
  "$tool" render "$work/resaved.state" "$work/out/resaved.wav" 0.3 0.5 $keys
  python3 "$here/../tones.py" check "$work/out/resaved.wav" 0.5 0.3 "$work/out/expected.wav" > "$work/resaved.log" ||
    { echo "FAIL: the state saved by the reopened session"; cat "$work/resaved.log"; exit 1; }
  echo "the saved state plays the same outside the host"
fi
if [ "$expect" = lane ]; then
  for render in first reopened; do
    python3 "$here/lane_check.py" "$work/out/$render.wav" "$work/out/expected.wav" 0.25 4.0 ||
      { echo "FAIL: the lane in the $render render"; exit 1; }
  done
fi
# The renders must cancel out as they stand. When they do not, the message tells whether the
# reopened one is the first moved whole, which is Ardour placing its timeline differently (the
# port resampler above), not the plug-in.
[ "$expect" = instrument ] || [ "$expect" = lane ] || python3 - "$work/out/first.wav" "$work/out/reopened.wav" "$expect" "$here/.." <<'PY'
import sys, wave, struct
sys.path.insert(0, sys.argv[4])
import tones
def read(path):
    w = wave.open(path)
    n, ch, width = w.getnframes(), w.getnchannels(), w.getsampwidth()
    assert (width, ch, w.getframerate()) == (2, 2, 48000), (width, ch, w.getframerate())
    assert n == 48000, "%s holds %d frames, not the one-second range" % (path, n)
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
lag, aligned = tones.compare(first, again)
print("peak %.3f, pitch %.1f Hz, reopened differs by at most %.6f" % (peak, freq, residue))
moved = " (it is the first moved %+d frames)" % lag if lag and aligned < 0.001 else ""
if sys.argv[3] == "silent":
    assert peak < 0.001 and residue < 0.001, "sound from an instrument that has nothing to play"
    sys.exit(0)
assert 0.75 < peak < 0.85, "silent export, or the level set in the session did not hold"
assert abs(freq - 440) < 2, "wrong pitch"
assert residue < 0.001, "the reopened session does not null-cancel" + moved
PY
if [ "$memcheck" = memcheck ]; then
  # A render that does not end (Ardour's hang before rendering) is made once more.
  for attempt in 1 2; do
    status=0
    (eval "$(grep '^export ' /usr/bin/ardour7-export)"
     timeout -k 30 300 valgrind --error-limit=no --num-callers=40 --log-file="$work/memcheck.log" \
       "$lib/utils/ardour7-export" -o "$work/out/memcheck.wav" "$work/session" session) > "$work/memcheck.out" 2>&1 ||
      status=$?
    [ "$status" = 124 ] || [ "$status" = 137 ] || break
    echo "memcheck: the render under valgrind did not end: once more"
  done
  python3 "$here/memcheck_verdict.py" "$work/memcheck.log" "$work/out/memcheck.wav" $((seconds * 48000)) "$HOME/$folder" ||
    { echo "FAIL: memcheck"; exit 1; }
fi
echo "PASS"
