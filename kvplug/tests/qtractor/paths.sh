# Read by run.sh in the mode "paths=<om_state_tool>", with its functions, its display and a
# session of the product on a MIDI track. A musician's paths from WAV files to a playable
# program, each driven through XTEST in the product's editor inside Qtractor's window:
#   1. three sawtooths named by their notes (piano_C3, piano_C4, piano_C5), selected in the file
#      panel and dragged onto the empty slot panel: a new slot whose Regions tab opens and the
#      token mapper's dialog, whose Ok with its defaults lays them on their notes;
#   2. the same files dragged from another program (a GTK 3 window, as a file manager's) onto the
#      slot panel.
# After each path the session is saved: the state Qtractor saved must sound each wave at its own
# key (48, 60, 72) within 3 cents; then one undo (Ctrl+Z) must take the whole path back, which
# the state saved after it shows (silence). The editor's window is 1280 x 854 at the mode's
# size; the coordinates below are the editor's, fixed by its layout.
shots=$(dirname "$shot")
pw=
started=$(date +%s)
snap() {
  xwd -id "$pw" | python3 "$here/xwd2png.py" > "$shots/qtractor-paths-$1.png"
  echo "screenshot: $shots/qtractor-paths-$1.png"
}
at() { xdotool mousemove --window "$pw" "$1" "$2"; }
# A press, moves over a second, a pause and the release, as a hand drags; root coordinates
# with "root" first.
drag() {
  local move=at
  if [ "$1" = root ]; then move="xdotool mousemove"; shift; fi
  local x=$1 y=$2 x2=$3 y2=$4 i
  $move "$x" "$y"; sleep 0.2; xdotool mousedown 1; sleep 0.2
  for i in $(seq 1 30); do $move $((x + (x2 - x) * i / 30)) $((y + (y2 - y) * i / 30)); sleep 0.03; done
  sleep 0.5; xdotool mouseup 1
}
# A top-level window by its title, once it shows.
window() {
  local w i
  for i in $(seq 50); do
    w=$(xwininfo -root -tree 2>/dev/null | grep -E "^ +0x[0-9a-f]+ \"$1\"" | head -1 | awk '{print $1}' || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
# Ok in the token mapper's dialog, its defaults unchanged.
tokenOk() {
  local d
  d=$(window "Token mapper") || { snap "$1-no-dialog"; echo "FAIL: no token mapper dialog ($1)"; exit 1; }
  sleep 0.5
  xdotool mousemove --window "$d" 55 292 click 1
  sleep 1.5
}
# The state of the session Qtractor saves now, into a file.
savedState() {
  save
  element state > "$work/$1.hex"
  python3 -c 'import sys; open(sys.argv[2], "wb").write(bytes.fromhex(open(sys.argv[1]).read().strip()))' \
    "$work/$1.hex" "$work/$1.state"
}
# The saved state played at keys 48, 60 and 72: each wave at its pitch, or silence after undo.
plays() {
  "$tool" render "$work/$1.state" "$work/$1.wav" 0.3 0.5 48 60 72
  python3 "$here/../tones.py" pitches "$work/$1.wav" 0.5 0.3 48 60 72
}
undoAll() {
  at 700 60; sleep 0.3; xdotool click 1; sleep 0.3; xdotool key ctrl+z; sleep 1.5
  snap "$1-undone"
  savedState "$1-undone"
  if plays "$1-undone" > "$work/$1-undone.log"; then
    echo "FAIL: the undo left the path's regions ($1)"; cat "$work/$1-undone.log"; exit 1
  fi
  grep -q "is silent" "$work/$1-undone.log" || { echo "FAIL: not silent after the undo ($1)"; exit 1; }
  echo "$1: one undo takes the slot and its regions back"
}

python3 "$here/../tones.py" saws "$HOME/w"
open s/s.qtr
openEditor || exit 1
pw=$(echo "$child" | awk '{print $1}')
sleep 2

# 1. The file panel shows the home folder: into "w" (its second row), piano_C3 to piano_C5
# selected (rows 2 to 4) and dragged onto the slot panel's empty area.
at 40 171; xdotool click --repeat 2 --delay 80 1; sleep 1.5
at 80 171; xdotool click 1; sleep 0.3
xdotool keydown shift; at 80 209; xdotool click 1; xdotool keyup shift; sleep 0.3
snap panel-selected
drag 80 190 800 500
sleep 1
snap panel-dialog
tokenOk panel
snap panel-mapped
savedState panel
plays panel || { echo "FAIL: the dragged waves do not play on their notes"; exit 1; }
undoAll panel

# 2. The same files from another program.
if /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null; then
  /usr/bin/python3 "$here/dragsource.py" "$HOME/w/piano_C3.wav" "$HOME/w/piano_C4.wav" "$HOME/w/piano_C5.wav" \
    > "$work/dragsource.log" 2>&1 & source=$!; pids+=($source)
  for i in $(seq 50); do grep -q ready "$work/dragsource.log" && break; sleep 0.2; done
  drag root 80 40 800 700
  sleep 1
  snap outside-dialog
  tokenOk outside
  snap outside-mapped
  grep -q "drag-end" "$work/dragsource.log" || { echo "FAIL: the other program's drag did not end in a drop"; cat "$work/dragsource.log"; exit 1; }
  savedState outside
  plays outside || { echo "FAIL: the waves dropped from another program do not play on their notes"; exit 1; }
  undoAll outside
  kill "$source" 2>/dev/null || true
else
  echo "SKIP (path 2): GTK 3 for Python is not installed (scripts/setup installs it)"
fi

echo "paths: $(( $(date +%s) - started )) s"
echo "PASS"
