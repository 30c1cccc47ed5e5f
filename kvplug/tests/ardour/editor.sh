#!/usr/bin/env bash
# The product's editor in Ardour's own window, as a musician meets it: Ardour's GUI under Xvfb
# (1280 x 800, no window manager) on a new session with the VST3 module on a MIDI track, the
# editor opened by a double click on the plug-in in the mixer strip, then three sawtooths named
# by their notes (piano_C3, piano_C4, piano_C5) dragged from another program (a GTK 3 window, as
# a file manager's) onto the empty slot panel. Ardour's window carries the plug-in's XdndProxy,
# so the drop must reach the editor: the token mapper's dialog, whose Ok with its defaults lays
# the waves on their notes; the session saved with Ctrl+S must then sound each wave at its own
# key (48, 60, 72) within 3 cents, rendered outside the host from the state Ardour saved.
# Neither the empty editor nor the one with a program may show the slot panel's no-skin green.
# Screenshots of each step go to <shots>/ardour-editor-<step>.png.
# Usage: editor.sh <module.vst3> <class name> <sanitized: ON/OFF> <om_state_tool> <shots folder>
# Exit 77: skipped.
set -euo pipefail
module=$1 class=$2 sanitized=$3 tool=$4 shots=$5
here=$(cd "$(dirname "$0")" && pwd)
lib=/usr/lib/ardour7
if [ "$sanitized" = ON ]; then
  echo "SKIP: Ardour cannot load a module built with AddressSanitizer; run this in a release build"
  exit 77
fi
for t in ardour ardour7-lua xprop Xvfb xdotool xwininfo xwd sox; do
  command -v $t >/dev/null || { echo "SKIP: $t is not installed (scripts/setup installs it)"; exit 77; }
done
[ -x "$lib/ardour-vst3-scanner" ] && command -v ardour7-new_empty_session >/dev/null ||
  { echo "SKIP: Ardour 7's tools are not installed"; exit 77; }
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  { echo "SKIP: GTK 3 for Python is not installed (scripts/setup installs it)"; exit 77; }
work=$(mktemp -d)
pids=()
. "$here/../xvfb.sh"
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"
# A fresh home: the product's first-opening questions and Ardour's own would wait for a user.
# Ardour is told it has been run before, and that its engine is the dummy one, started at once:
# otherwise it opens its welcome and its audio setup dialogs.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7" "$XDG_RUNTIME_DIR" "$HOME/w"
chmod 700 "$XDG_RUNTIME_DIR"
touch "$HOME/.config/ardour7/.a7"
cat > "$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="port-resampler-quality" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
# Ardour trusts a cache entry only when it is strictly newer than the module, to the second.
cp -a "$module" "$HOME/.vst3/"
find "$HOME/.vst3/$(basename "$module")" -exec touch -h -d "@$(( $(date +%s) - 60 ))" {} +
timeout 60 "$lib/ardour-vst3-scanner" -f -q "$HOME/.vst3/$(basename "$module")"
python3 "$here/../tones.py" saws "$HOME/w"

ardour7-new_empty_session "$work/s" s > "$work/new.log" 2>&1 || { echo "FAIL: no empty session"; cat "$work/new.log"; exit 1; }
sed -e "s|@SESSION@|$work/s|" -e "s|@NAME@|s|" -e "s|@CLASS@|$class|" "$here/track.lua" > "$work/track.lua"
# Ardour 7.3 now and then registers a port twice while it builds a session and aborts.
for attempt in 1 2 3; do
  timeout 120 ardour7-lua "$work/track.lua" > "$work/track.log" 2>&1 && break
  grep -q "Port already exists" "$work/track.log" && [ "$attempt" -lt 3 ] && continue
  echo "FAIL: the track"; tail -20 "$work/track.log"; exit 1
done

# A display of this run's own.
xvfb_start 1280x800x24 "$work/xvfb.log"
xvfb_wait

snap() {
  xwd -root -silent | python3 "$here/../qtractor/xwd2png.py" > "$shots/ardour-editor-$1.png"
  echo "screenshot: $shots/ardour-editor-$1.png"
}
# A viewable top-level window whose title starts so, once it shows.
window() {
  local w i
  for i in $(seq "${2:-100}"); do
    for w in $(xwininfo -root -tree 2>/dev/null | grep -E "^ +0x[0-9a-f]+ \"$1" | awk '{print $1}' || true); do
      [ "$(xwininfo -id "$w" 2>/dev/null | awk '/Map State/{print $3}')" = IsViewable ] && { echo "$w"; return 0; }
    done
    sleep 0.2
  done
  return 1
}

# The editor's part of the screen, from Ardour's window's top-left: no pixel of it may be the
# pure green the slot panel paints when no skin styles it.
placeholder() {
  local at
  at=$(xwininfo -id "$plugin" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
  xwd -root -silent | python3 -c '
import struct, sys
x0, y0 = map(int, sys.argv[1:3])
data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
width, height, order, bpp, stride, ncolors = h[4], h[5], h[7], h[11], h[12], h[19]
start, step = h[0] + 12 * ncolors, bpp // 8
masks = h[14:17]
found = 0
for y in range(max(y0, 0), height):
    line = data[start + y * stride:start + (y + 1) * stride]
    for x in range(max(x0, 0), width):
        v = int.from_bytes(line[x * step:(x + 1) * step], "little" if order == 0 else "big")
        found += (v & masks[0]) == 0 and (v & masks[1]) == masks[1] and (v & masks[2]) == 0
print(found)
' $at
}

(cd "$work" && exec ardour "$work/s/s.ardour") > "$work/ardour.log" 2>&1 & pids+=($!)
window "s - Ardour" 300 > /dev/null || { snap no-session; echo "FAIL: Ardour did not open the session"; tail -20 "$work/ardour.log"; exit 1; }
sleep 3
snap session
# The mixer (Alt+M); the track's strip is the first, its plug-in the first of its processor box.
xdotool mousemove 700 400 click 1; sleep 0.3; xdotool key alt+m; sleep 2
snap mixer
xdotool mousemove 330 195 click --repeat 2 --delay 80 1
editor=$(window "Synth: $class" 100) || { snap no-editor; echo "FAIL: no editor window"; exit 1; }
sleep 2
child=$(xwininfo -children -id "$editor" | grep -E "^ +0x" | head -1 || true)
echo "Ardour's window: $(xwininfo -id "$editor" | grep -E 'Width|Height' | tr -s ' ' | tr '\n' ' ')"
plugin=$(xwininfo -tree -id "$editor" | grep -E "^ +0x[0-9a-f]+ \"$class\"" | awk '{print $1}' | head -1 || true)
[ -n "$plugin" ] || { snap no-plugin-window; echo "FAIL: Ardour's window holds no plug-in window ($child)"; exit 1; }
echo "plug-in window: $(xwininfo -id "$plugin" | grep -E 'Width|Height' | tr -s ' ' | tr '\n' ' ')"
xprop -id "$editor" XdndProxy | grep -q "$plugin" || { echo "FAIL: Ardour's window has no XdndProxy to the plug-in's"; exit 1; }
# Ardour centres its window on the screen, which is narrower than the editor: the left edge is
# brought back into sight.
xdotool windowmove "$editor" 0 0; sleep 1.5
snap editor
green=$(placeholder)
[ "$green" = 0 ] || { echo "FAIL: $green pixels of the empty editor are the placeholder green"; exit 1; }

/usr/bin/python3 "$here/../qtractor/dragsource.py" "$HOME/w/piano_C3.wav" "$HOME/w/piano_C4.wav" "$HOME/w/piano_C5.wav" \
  > "$work/dragsource.log" 2>&1 & pids+=($!)
for i in $(seq 50); do grep -q ready "$work/dragsource.log" && break; sleep 0.2; done
# A press on the other program's button, moves over a second onto the empty slot panel, a
# pause and the release, as a hand drags.
x=80 y=40 x2=800 y2=400
xdotool mousemove $x $y; sleep 0.2; xdotool mousedown 1; sleep 0.2
for i in $(seq 1 30); do xdotool mousemove $((x + (x2 - x) * i / 30)) $((y + (y2 - y) * i / 30)); sleep 0.03; done
sleep 0.5; xdotool mouseup 1
dialog=$(window "Token mapper" 50) || { snap no-dialog; echo "FAIL: the drop did not land (no token mapper dialog)"; cat "$work/dragsource.log"; exit 1; }
sleep 0.5
snap dialog
# Ok, its defaults unchanged.
xdotool mousemove --window "$dialog" 46 292 click 1; sleep 2
snap mapped
green=$(placeholder)
[ "$green" = 0 ] || { echo "FAIL: $green pixels of the editor with a program are the placeholder green"; exit 1; }
grep -q "drag-end.*COPY" "$work/dragsource.log" || { echo "FAIL: the other program's drag did not end in a copy"; cat "$work/dragsource.log"; exit 1; }

# Ctrl+S in Ardour's main window, below the plug-in's.
xdotool windowmove "$editor" 0 500; sleep 0.5
touch "$work/before"; sleep 1
xdotool mousemove 850 300 click 1; sleep 0.3; xdotool key ctrl+s
for i in $(seq 50); do [ -n "$(find "$work/s/s.ardour" -newer "$work/before")" ] && break; sleep 0.2; done
[ -n "$(find "$work/s/s.ardour" -newer "$work/before")" ] || { snap not-saved; echo "FAIL: Ctrl+S did not save the session"; exit 1; }
sleep 1
python3 "$here/state.py" get "$work/s/s.ardour" vst3 "$work/saved.state"
"$tool" render "$work/saved.state" "$work/saved.wav" 0.3 0.5 48 60 72
python3 "$here/../tones.py" pitches "$work/saved.wav" 0.5 0.3 48 60 72 ||
  { echo "FAIL: the dropped waves do not play on their notes in the state Ardour saved"; exit 1; }
echo "PASS"
