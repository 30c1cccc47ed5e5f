#!/usr/bin/env bash
# Qtractor as an outside witness, under Xvfb with a dummy JACK server: a session with the
# plug-in on a MIDI track opens, the plug-in's editor shows inside Qtractor's editor window,
# the session is saved and reopened with the plug-in's own state only, and saved again equal.
# Qtractor has no scripting; it saves on SIGUSR1 and is otherwise driven through XTEST.
# Containers have no ALSA sequencer, so Qtractor reports that its MIDI engine could not start;
# the audio engine, the session and the plug-in still load, but no note reaches the plug-in.
# "instrument=<om_state_tool>" (the product): the plug-in is given the instrument of sox-made
# sines that the product's own import read from an SFZ file (tones.py) as its state in the
# session; Qtractor loads it, saves the session (the plug-in writes its state into Qtractor's
# stream), reopens what it saved and saves again; each state it saved must play that instrument,
# key by key at its pitch, the same as the state given (played outside the host). Then the
# product's editor opens inside Qtractor's editor window and is closed and opened again ten times,
# and a session saved with the browser at another folder shows that folder again when reopened.
# "paths=<om_state_tool>" (the product): the musician's paths from WAV files to a playable
# program in the open editor, one after another (paths.sh).
# Usage: run.sh clap <module> <class name> <sanitized: ON/OFF> <screenshot.png> [instrument=<tool>|paths=<tool>].
# Exit 77: skipped.
set -euo pipefail
format=$1 module=$2 class=$3 sanitized=$4 shot=$5 mode=${6:-synth}
here=$(cd "$(dirname "$0")" && pwd)
if [ "$sanitized" = ON ]; then
  echo "SKIP: Qtractor cannot load a module built with AddressSanitizer; run this in a release build"
  exit 77
fi
for tool in qtractor jackd Xvfb xdotool xwininfo xwd; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
case $format in
  clap) type=CLAP folder=.clap ;;
  *) echo "unknown format $format"; exit 2 ;;
esac
work=$(mktemp -d)
pids=()
jack=
. "$here/../xvfb.sh"
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  xvfb_stop
  # JACK keeps a server in its shared registry unless the server ends on its own.
  if [ -n "$jack" ]; then
    kill -TERM "$jack" 2>/dev/null || true
    for i in $(seq 50); do kill -0 "$jack" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$jack" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# A fresh home: the first opening's questions would wait for a user.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" VST_TEST_HEADLESS=1
mkdir -p "$HOME/$folder" "$HOME/s" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp -a "$module" "$HOME/$folder/"
plugin="$HOME/$folder/$(basename "$module")"

# A display and a JACK server of this run's own.
xvfb_start 1280x1024x24 "$work/xvfb.log"
export JACK_DEFAULT_SERVER="kv$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 > "$work/jack.log" 2>&1 & jack=$!; disown
# Without its audio engine Qtractor opens the session at another rate and forgets its file.
jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 20 > /dev/null 2>&1 || { echo "FAIL: JACK did not start"; tail -3 "$work/jack.log"; exit 1; }
xvfb_wait

# Opens a session, dismisses the sequencer's error, waits for the session's title.
open() {
  local err geometry
  (cd "$HOME" && exec qtractor "$@") > "$work/qtractor.log" 2>&1 & qt=$!; pids+=($qt); disown
  main=
  for i in $(seq 300); do
    err=$(xwininfo -root -tree 2>/dev/null | grep -E '^ +0x[0-9a-f]+ "Error' | head -1 | awk '{print $1}' || true)
    if [ -n "$err" ]; then
      # A click where the dialog's only button sits (a Return typed there can reach the main
      # window too, which then forgets the session's file name).
      geometry=$(xwininfo -id "$err" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print x+w-50, y+h-22}' || true)
      [ -n "$geometry" ] && xdotool mousemove $geometry click 1 2>/dev/null || true
      sleep 0.5
    fi
    # The title names the session file once it is open.
    main=$(xwininfo -root -tree 2>/dev/null | grep -E '^ +0x[0-9a-f]+ "[^"]*/s/s\.qtr( \[modified\])? — Qtractor"' |
      head -1 | awk '{print $1}' || true)
    [ -n "$main" ] && [ -z "$err" ] && break
    main=
    sleep 0.2
  done
  [ -n "$main" ] || { echo "FAIL: Qtractor did not open the session"; tail "$work/qtractor.log"; exit 1; }
  sleep 2
}

# Saves (Qtractor's LADISH level 1 signal) and waits for the file to change.
save() {
  local before
  touch -d "1 minute ago" "$HOME/s/s.qtr"
  before=$(stat -c %Y.%s "$HOME/s/s.qtr")
  kill -USR1 "$qt"
  for i in $(seq 100); do
    [ "$(stat -c %Y.%s "$HOME/s/s.qtr")" != "$before" ] && break
    sleep 0.1
  done
  [ "$(stat -c %Y.%s "$HOME/s/s.qtr")" != "$before" ] || { echo "FAIL: Qtractor did not save"; exit 1; }
  # Qtractor writes the file in steps (a plug-in with its editor open takes longer): it is read
  # once it is a whole document.
  for i in $(seq 100); do
    sleep 0.1
    python3 -c 'import sys, xml.etree.ElementTree as ET; ET.parse(sys.argv[1])' "$HOME/s/s.qtr" 2>/dev/null &&
      { sleep 0.5; return 0; }
  done
  echo "FAIL: Qtractor saved no whole session"; exit 1
}

# The plug-in's element of the saved session: its state (decompressed, in hex) or its parameters.
element() {
  python3 - "$HOME/s/s.qtr" "$1" <<'PY'
import sys, base64, zlib, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
plugins = root.findall(".//tracks/track/plugins/plugin")
assert len(plugins) == 1, "expected one plug-in on the track, found %d" % len(plugins)
p = plugins[0]
if sys.argv[2] == "state":
    # Qtractor keeps a state as a big-endian length and the zlib stream, in base64.
    for c in p.findall("configs/config"):
        if c.get("key") == "state":
            blob = base64.b64decode("".join((c.text or "").split()))
            print(zlib.decompress(blob[4:]).hex())
else:
    print(" ".join("%s=%s" % (q.get("name"), q.text) for q in p.findall("params/param")))
PY
}

# Gives the plug-in in the saved session the state held in a file, and removes its parameter
# values, so that only the state can bring anything back.
give() {
  python3 - "$HOME/s/s.qtr" "$1" <<'PY'
import sys, struct, base64, zlib, xml.etree.ElementTree as ET
state = open(sys.argv[2], "rb").read()
blob = struct.pack(">I", len(state)) + zlib.compress(state)
tree = ET.parse(sys.argv[1])
p = tree.getroot().find(".//tracks/track/plugins/plugin")
for c in p.findall("configs/config"):
    if c.get("key") == "state":
        c.text = base64.b64encode(blob).decode()
for q in p.findall("params"):
    p.remove(q)
tree.write(sys.argv[1])
PY
}

# The track's plug-in list sits below the bus name in the track header: a double click opens
# the plug-in's own editor, a window of Qtractor's that must show the plug-in's window inside.
openEditor() {
  xdotool mousemove --window "$main" 180 180 click --repeat 2 --delay 80 1
  editor=
  for i in $(seq 150); do
    editor=$(xwininfo -root -tree 2>/dev/null | grep -E "^ +0x[0-9a-f]+ \"$class - Synth" | head -1 | awk '{print $1}' || true)
    [ -n "$editor" ] && [ "$(xwininfo -id "$editor" | awk '/Map State/{print $3}')" = IsViewable ] && break
    editor=
    sleep 0.2
  done
  [ -n "$editor" ] || { echo "FAIL: no editor window"; xwd -root | python3 "$here/xwd2png.py" > "$shot"; return 1; }
  sleep 1
  child=$(xwininfo -children -id "$editor" | grep -E "^ +0x" | head -1 || true)
  echo "editor: $(xwininfo -id "$editor" | grep -E 'Width|Height|Map State' | tr -s ' ' | tr '\n' ' ')"
  echo "plug-in window: $child"
  [ -n "$child" ] || { echo "FAIL: Qtractor's editor window holds no plug-in window"; return 1; }
}

# Closes the editor as a window manager's close button would; Qtractor hides or destroys its
# window, and must go on running.
closeEditor() {
  python3 "$here/closewindow.py" "$editor"
  for i in $(seq 50); do
    state=$(xwininfo -id "$editor" 2>/dev/null | awk '/Map State/{print $3}' || true)
    [ "$state" != IsViewable ] && break
    sleep 0.1
  done
  [ "$state" != IsViewable ] || { echo "FAIL: the editor did not close ($1)"; exit 1; }
  kill -0 "$qt" 2>/dev/null || { echo "FAIL: Qtractor ended after closing the editor ($1)"; exit 1; }
}

# --- the editor follows Qtractor's window ---
# The size of a window, "<width> <height>".
windowSize() { xwininfo -id "$1" | awk '/Width/{w=$2} /Height/{h=$2} END{print w, h}'; }
# The plug-in's window inside Qtractor's editor window.
pluginWindow() { xwininfo -children -id "$editor" | grep -E "^ +0x" | head -1 | awk '{print $1}'; }
# Resizes Qtractor's editor window to the size given and prints the size both windows settle
# on: Qtractor hands its size to the plug-in and takes back the size the plug-in accepted. Fails
# when they do not agree within five seconds.
resizeTo() {
  local got=
  xdotool windowsize "$editor" "$1" "$2"
  sleep 0.5
  for i in $(seq 50); do
    got=$(windowSize "$(pluginWindow)")
    [ "$got" = "$(windowSize "$editor")" ] && { echo "$got"; return 0; }
    sleep 0.1
  done
  echo "FAIL: after resizing to $1 x $2 Qtractor's window is $(windowSize "$editor"), the plug-in's $got" >&2
  return 1
}
# Every opening has the size of the instance's first (the settings are the same). Qtractor's window made
# larger is followed by the plug-in's window exactly; made smaller than the editor's least size,
# the plug-in's window stops at that size, which Qtractor's takes. The next opening keeps the
# size the host gave it.
resizeChecks() {
  local first next w h got gw gh
  openEditor || exit 1
  first=$(windowSize "$editor")
  echo "resize: the editor opens at $first"
  [ "$first" = "$firstOpening" ] || { echo "FAIL: an opening is $first, the instance's first was $firstOpening"; exit 1; }
  closeEditor "resize, first opening"
  openEditor || exit 1
  next=$(windowSize "$editor")
  [ "$next" = "$first" ] || { echo "FAIL: a second opening is $next, the first was $first"; exit 1; }
  read -r w h <<< "$first"
  # Medium holds the height to 5/6 of the screen's (1024 here) from the first opening on.
  [ "$h" -le 854 ] || { echo "FAIL: the editor opens $h high, above 5/6 of the screen"; exit 1; }
  got=$(resizeTo $((w + 120)) $((h + 80))) || exit 1
  [ "$got" = "$((w + 120)) $((h + 80))" ] || { echo "FAIL: made larger, the editor is $got"; exit 1; }
  got=$(resizeTo 400 300) || exit 1
  read -r gw gh <<< "$got"
  { [ "$gw" -ge 400 ] && [ "$gh" -ge 300 ] && [ "$gw" -le "$w" ] && [ "$gh" -le "$h" ]; } ||
    { echo "FAIL: made smaller, the editor is $got (opened at $first)"; exit 1; }
  echo "resize: followed to $((w + 120)) x $((h + 80)), and down to its least size $got"
  got=$(resizeTo $((w + 40)) $((h + 20))) || exit 1
  [ "$got" = "$((w + 40)) $((h + 20))" ] || { echo "FAIL: made larger again, the editor is $got"; exit 1; }
  xwd -id "$(pluginWindow)" | python3 "$here/xwd2png.py" --painted > "${shot%.png}-resized.png" ||
    { echo "FAIL: the resized editor draws nothing"; exit 1; }
  echo "screenshot: ${shot%.png}-resized.png"
  closeEditor "resize, resized"
  openEditor || exit 1
  next=$(windowSize "$editor")
  [ "$next" = "$got" ] || { echo "FAIL: reopened at $next, not at the $got the host gave it"; exit 1; }
  closeEditor "resize, reopened"
}

cat > "$HOME/s/s.qtr" <<XML
<!DOCTYPE qtractorSession>
<session name="s" version="0.9.31">
 <properties><directory>$HOME/s</directory><sample-rate>48000</sample-rate></properties>
 <tracks>
  <track name="Synth" type="midi">
   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus><midi-omni>1</midi-omni><midi-channel>0</midi-channel></properties>
   <plugins>
    <plugin type="$type"><filename>$plugin</filename><index>0</index><activated>1</activated></plugin>
   </plugins>
  </track>
 </tracks>
</session>
XML

# The musician's paths from WAV files to a playable program, each driven through XTEST in the
# open editor (paths.sh, read here for this script's functions).
if [ "${mode%%=*}" = paths ]; then
  tool=${mode#paths=}
  . "$here/paths.sh"
  exit 0
fi

if [ "$mode" != synth ]; then
  tool=${mode#instrument=}
  python3 "$here/../tones.py" make "$work/tones"
  "$tool" make "$work/tones/tones.sfz" "$work/tones.state"
  "$tool" render "$work/tones.state" "$work/expected.wav" 0.3 0.5 $(python3 "$here/../tones.py" keys)
  python3 "$here/../tones.py" check "$work/expected.wav" 0.5 0.3 > "$work/expected.log" ||
    { echo "FAIL: the instrument itself"; cat "$work/expected.log"; exit 1; }
  # A fresh instance's state first, in a session of Qtractor's own; then the instrument's state
  # takes its place there, and the plug-in's parameter values go, so only the state can bring
  # the instrument back.
  open s/s.qtr
  save
  [ -n "$(element state)" ] || { echo "FAIL: Qtractor saved no state of the fresh plug-in"; exit 1; }
  kill -9 "$qt"; while kill -0 "$qt" 2>/dev/null; do sleep 0.1; done
  give "$work/tones.state"
  for round in first second; do
    open s/s.qtr
    save
    element state > "$work/$round.hex"
    [ -s "$work/$round.hex" ] || { echo "FAIL: Qtractor saved no state of the plug-in ($round save)"; exit 1; }
    python3 -c 'import sys; open(sys.argv[2], "wb").write(bytes.fromhex(open(sys.argv[1]).read().strip()))' \
      "$work/$round.hex" "$work/$round.state"
    kill -9 "$qt"; while kill -0 "$qt" 2>/dev/null; do sleep 0.1; done
    "$tool" render "$work/$round.state" "$work/$round.wav" 0.3 0.5 $(python3 "$here/../tones.py" keys)
    python3 "$here/../tones.py" check "$work/$round.wav" 0.5 0.3 "$work/expected.wav" ||
      { echo "FAIL: the state of the $round save does not play the instrument"; exit 1; }
    echo "$round save: $(stat -c %s "$work/$round.state")-byte state, plays the instrument"
  done
  open s/s.qtr
  for n in $(seq 10); do
    openEditor || exit 1
    # The instance's first opening, before any of its windows existed: resizeChecks holds the
    # later ones to its size.
    [ "$n" = 1 ] && firstOpening=$(windowSize "$editor")
    if [ "$n" = 1 ]; then
      # The plug-in's own window, once it had the time to draw: the editor must show something.
      sleep 2
      xwd -id "$(echo "$child" | awk '{print $1}')" | python3 "$here/xwd2png.py" --painted > "$shot" ||
        { echo "FAIL: the editor draws nothing inside Qtractor's window"; exit 1; }
      echo "screenshot: $shot"
    fi
    closeEditor "opening $n"
  done
  echo "editor: opened and closed 10 times inside Qtractor's window"
  resizeChecks
  # The browser's folder across saved sessions. The editor was open, so the view state in the
  # plug-in's state names the folder its browser showed (the home folder): that name becomes
  # another folder's of the same length, so no chunk size changes. The session given that state
  # must show the folder in the open editor (a save while it is open writes what the browser
  # shows), and the session Qtractor saved from it must show it again once reopened.
  save
  element state > "$work/browsed.hex"
  kill -9 "$qt"; while kill -0 "$qt" 2>/dev/null; do sleep 0.1; done
  browsed="$work/brws"
  mkdir -p "$browsed/inside"
  python3 - "$work/browsed.hex" "$HOME" "$browsed" "$work/browsed.state" <<'PY'
import sys
state = bytes.fromhex(open(sys.argv[1]).read().strip())
home, other = sys.argv[2].encode(), sys.argv[3].encode()
assert len(home) == len(other)
at = state.rfind(b"uist")
assert at >= 0, "the plug-in's state holds no view state"
view = state[at:]
assert home in view, "the view state does not name the browser's folder " + sys.argv[2]
open(sys.argv[4], "wb").write(state[:at] + view.replace(home, other))
PY
  give "$work/browsed.state"
  for round in given reopened; do
    open s/s.qtr
    openEditor || exit 1
    save
    element state | python3 -c '
import sys
state = bytes.fromhex(sys.stdin.read().strip())
at = state.rfind(b"uist")
sys.exit(0 if at >= 0 and sys.argv[1].encode() in state[at:] else 1)' "$browsed" ||
      { echo "FAIL: the browser does not show the saved folder $browsed ($round session)"; exit 1; }
    echo "browser: shows the saved folder ($round session)"
    closeEditor "$round session"
    kill -9 "$qt"; while kill -0 "$qt" 2>/dev/null; do sleep 0.1; done
  done
  echo "PASS"
  exit 0
fi

open s/s.qtr
openEditor || exit 1
xwd -root | python3 "$here/xwd2png.py" > "$shot"
echo "screenshot: $shot"

save
first=$(element state)
echo "saved: $(element params)"
[ -n "$first" ] || { echo "FAIL: no plug-in state saved"; exit 1; }
kill -9 "$qt"; while kill -0 "$qt" 2>/dev/null; do sleep 0.1; done

# Reopened with a state of our own and no parameter values: the test instrument keeps its level
# as a float after its tag and version, so a level of 0.8 can come back only through the state.
python3 - "$first" "$work/level.state" <<'PY'
import sys, struct
state = bytearray.fromhex(sys.argv[1])
assert state[:4] == b"KVTS", "not the test instrument's state"
state[8:12] = struct.pack("<f", 0.8)
open(sys.argv[2], "wb").write(state)
PY
give "$work/level.state"
open s/s.qtr
save
again=$(element state) params=$(element params)
echo "reopened: $params"
[ "$again" = "$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().hex())' "$work/level.state")" ] ||
  { echo "FAIL: the reopened session saved another state"; exit 1; }
case " $params " in *" Level=0.8 "*) ;; *) echo "FAIL: the level did not come back through the state"; exit 1 ;; esac
echo "PASS"
