# Read by run.sh in the mode "paths=<om_state_tool>", with its functions, its display and a
# session of the product on a MIDI track. A musician's paths from WAV files to a playable
# program, each driven through XTEST in the product's editor inside Qtractor's window:
#   1. three sawtooths named by their notes (piano_C3, piano_C4, piano_C5), selected in the file
#      panel and dragged onto the empty slot panel: a new slot whose Regions tab opens and the
#      token mapper's dialog, whose Ok with its defaults lays them on their notes;
#   2. the same files dragged from another program (a GTK 3 window, as a file manager's) onto the
#      slot panel;
#   3. bell.wav, whose root G4 only its smpl chunk holds, dragged onto the slot panel: it lands
#      on its root;
#   then a slot made with the slot panel's menu ("New slot"), its Regions tab opened:
#   4. the sawtooths dragged from the other program onto the slot's key map;
#   5. a region made with the tab's "New region" button and double-clicked on the map: the file
#      dialog opens over Qtractor's window (transient for it, on top), piano_C4.wav typed into
#      its name field and confirmed with Return;
#   6. the region clicked on the map (the preview's target) and bell.wav opened in the file panel
#      with Return; then key 60 of the map's keyboard pressed, and the Waves tab opened and the
#      wave's row clicked: the view draws it.
# After each path the session is saved: the state Qtractor saved must sound each wave at its own
# key (48, 60, 72; the bell at 67; an unrooted wave at 60) within 3 cents; then one undo
# (Ctrl+Z) must take the whole path back, which the state saved after it shows (silence). The
# editor's window is 1280 x 854 in Qtractor; the coordinates below are the editor's, fixed by
# its layout, but for the keyboard's keys and the slot's tabs, which are found on the screenshots
# (findkey.py); the slot view's other points are given from its Regions tab.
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
# The saved state played at the keys (48, 60 and 72 unless given): each wave at its pitch, or
# silence after undo.
plays() {
  local state=$1; shift
  local keys=${*:-48 60 72}
  "$tool" render "$work/$state.state" "$work/$state.wav" 0.3 0.5 $keys
  python3 "$here/../tones.py" pitches "$work/$state.wav" 0.5 0.3 $keys
}
undoAll() {
  local path=$1; shift
  at 700 60; sleep 0.3; xdotool click 1; sleep 0.3; xdotool key ctrl+z; sleep 1.5
  snap "$path-undone"
  savedState "$path-undone"
  if plays "$path-undone" "$@" > "$work/$path-undone.log"; then
    echo "FAIL: the undo left what the path added ($path)"; cat "$work/$path-undone.log"; exit 1
  fi
  grep -q "is silent" "$work/$path-undone.log" || { echo "FAIL: not silent after the undo ($path)"; exit 1; }
  echo "$path: one undo takes back what the path added"
}
# Another program's drag of files from the top-left of the screen to the root point given.
outside() {
  local x=$1 y=$2; shift 2
  /usr/bin/python3 "$here/dragsource.py" "$@" > "$work/dragsource.log" 2>&1 & source=$!; pids+=($source)
  for i in $(seq 50); do grep -q ready "$work/dragsource.log" && break; sleep 0.2; done
  drag root 80 40 "$x" "$y"
  sleep 1
}
outsideDone() {
  grep -q "drag-end" "$work/dragsource.log" || { echo "FAIL: the other program's drag did not end in a drop ($1)"; cat "$work/dragsource.log"; exit 1; }
  kill "$source" 2>/dev/null || true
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
saws=("$HOME/w/piano_C3.wav" "$HOME/w/piano_C4.wav" "$HOME/w/piano_C5.wav")
gtk=
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null && gtk=yes
if [ -n "$gtk" ]; then
  outside 800 700 "${saws[@]}"
  snap outside-dialog
  tokenOk outside
  snap outside-mapped
  outsideDone outside
  savedState outside
  plays outside || { echo "FAIL: the waves dropped from another program do not play on their notes"; exit 1; }
  undoAll outside
else
  echo "SKIP (paths 2 and 4): GTK 3 for Python is not installed (scripts/setup installs it)"
fi

# 3. bell.wav (the folder's first row) dragged onto the empty slot panel: its root from the
# smpl chunk, which the dialog's "Use wave root" default keeps.
at 80 151; xdotool click 1; sleep 0.3
drag 80 151 800 500
sleep 1
tokenOk bell
snap bell-mapped
savedState bell
plays bell 67 || { echo "FAIL: bell.wav does not play at its root G4"; exit 1; }
undoAll bell 67

# A slot of the slot panel's menu, without a program; its Regions tab opened.
at 800 500; xdotool click 3; sleep 0.8
at 850 510; sleep 0.3; xdotool click 1; sleep 1.2
snap new-slot
# The slot's tabs where the screenshot shows them (Regions the third, Waves the fourth); the
# slot view's other points are given from the Regions tab, as the view lays them out.
read -r rx ry < <(python3 "$here/findkey.py" tab "$shots/qtractor-paths-new-slot.png" 2) ||
  { echo "FAIL: no tab buttons on the new slot"; exit 1; }
read -r wx wy < <(python3 "$here/findkey.py" tab "$shots/qtractor-paths-new-slot.png" 3)
inView() { at $((rx + $1)) $((ry + $2)); }
at "$rx" "$ry"; sleep 0.3; xdotool click 1; sleep 1.2
snap regions

# 4. The sawtooths from the other program onto the map, near its left: laid out from there,
# then by the dialog's defaults on their notes.
if [ -n "$gtk" ]; then
  outside 470 300 "${saws[@]}"
  snap map-dialog
  tokenOk map
  snap map-mapped
  outsideDone map
  savedState map
  plays map || { echo "FAIL: the waves dropped on the key map do not play on their notes"; exit 1; }
  undoAll map
fi

# 5. "New region" (the tab's second button) makes a region over every key; a double click on it
# opens the file dialog, a window of Qtractor's editor window and the topmost one.
inView -188 35; sleep 0.3; xdotool click 1; sleep 1.2
inView 126 100; sleep 0.3; xdotool click --repeat 2 --delay 80 1
dialog=$(window Open) || { snap region-no-dialog; echo "FAIL: a double click on the region opened no file dialog"; exit 1; }
sleep 0.5
snap region-dialog
owner=$(xprop -id "$dialog" WM_TRANSIENT_FOR | awk '{print $NF}')
[ "$((owner))" = "$((editor))" ] || { echo "FAIL: the file dialog is transient for $owner, not Qtractor's editor window $editor"; exit 1; }
top=$(xwininfo -root -children | grep -E '^ +0x' | head -1 | awk '{print $1}')
[ "$((top))" = "$((dialog))" ] || { echo "FAIL: the file dialog is not on top of Qtractor's windows"; exit 1; }
echo "region: the file dialog is Qtractor's editor window's, on top"
# Its name field, left of the type list near the bottom; the dialog opens in the home folder.
xdotool mousemove --window "$dialog" 260 365 click 1; sleep 0.3
xdotool type --delay 30 "w/piano_C4.wav"; sleep 0.3
xdotool key Return; sleep 2
xwininfo -root -tree | grep -qE '^ +0x[0-9a-f]+ "Open"' &&
  { snap region-still-open; echo "FAIL: Return did not confirm the file dialog"; exit 1; }
snap region-loaded
savedState region
plays region 60 || { echo "FAIL: the region does not play the file chosen in the dialog"; exit 1; }
undoAll region 60

# 6. The region (still there, its wave taken back) clicked on the map: the preview's target; then
# bell.wav picked in the file panel and opened with Return.
inView 126 100; sleep 0.3; xdotool click 1; sleep 0.8
at 80 151; xdotool click 1; sleep 0.5
xdotool key Return; sleep 2
snap opened
savedState opened
plays opened 67 || { echo "FAIL: the file opened in the file panel does not play in the region"; exit 1; }
# Key 60 (middle C) of the map's keyboard pressed where the screenshot shows it, for the
# screenshot: Qtractor never calls the plug-in's process in this container, so nothing sounds
# (the project's X tests play the key and see its voice and marker).
read -r kx ky < <(python3 "$here/findkey.py" key "$shots/qtractor-paths-opened.png" 60) ||
  { echo "FAIL: no keyboard on the key map"; exit 1; }
at "$kx" "$ky"; sleep 0.3; xdotool mousedown 1; sleep 1
snap key-held
xdotool mouseup 1; sleep 0.5
# The Waves tab opened: loading into a region leaves the wave selection as it was, so the view
# is empty until the wave's row is clicked in the wave list; then it draws the wave at once.
at "$wx" "$wy"; sleep 0.3; xdotool click 1; sleep 1.2
snap waves-unselected
inView -87 607; sleep 0.3; xdotool click 1; sleep 1
snap waves
drawn=$(python3 "$here/findkey.py" differ "$shots/qtractor-paths-waves-unselected.png" "$shots/qtractor-paths-waves.png" \
  $((ky + 200)) $((ky + 345)))
[ "$drawn" -gt 2000 ] || { echo "FAIL: the wave view did not draw the wave selected in the list ($drawn pixels changed)"; exit 1; }
echo "waves: the wave selected in the list drawn at once ($drawn pixels of the view changed)"
at "$wx" "$wy"; sleep 0.3; xdotool click 1; sleep 0.8
undoAll opened 67

echo "paths: $(( $(date +%s) - started )) s"
echo "PASS"
