#!/usr/bin/env bash
# Ardour 7.3's export alone, without any plug-in: a new session with no track renders the first
# second of its master bus, N times (default 16). "lua": the Lua API's export with the stock WAV
# preset, then save and close; "tool" (the default): the session is saved with that second as its
# session range and ardour7-export renders it. Prints how many runs aborted or hung.
# Ardour 7.3 frees its export graph twice here ("double free or corruption", "free(): invalid
# pointer" in ~PortExportChannel or ExportGraphBuilder::reset): about one run in three with
# "lua", one in five with "tool", where a run also now and then hangs before rendering. This is
# why run.sh renders with the tool under gdb and lets render_verdict.py tell these apart from
# faults of ours; once this prints 0 on a newer Ardour, both can go.
# Usage: export_fault.sh [runs] [tool|lua]
set -uo pipefail
runs=${1:-16} mode=${2:-tool}
if ! command -v ardour7-lua >/dev/null || ! command -v ardour7-export >/dev/null; then
  echo "SKIP: Ardour 7 is not installed (scripts/setup installs it)"
  exit 77
fi
failed=0
for ((i = 1; i <= runs; ++i)); do
  work=$(mktemp -d)
  mkdir -p "$work/home" "$work/out"
  {
    cat <<LUA
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate(48000)
assert(AudioEngine:start(false) == 0, "the engine did not start")
assert(create_session("$work/session", "session", 48000), "no session")
LUA
    if [ "$mode" = lua ]; then
      cat <<LUA
local export = Session:simple_export()
export:set_folder("$work/out")
export:set_name("first")
export:set_range(0, 48000)
assert(export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV preset")
assert(export:run_export(), "export failed")
LUA
    else
      echo 'Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(48000)):set_name("kv export")'
    fi
    cat <<LUA
Session:save_state("", false, false, false, false, false)
close_session()
print("closed")
LUA
  } > "$work/export.lua"
  if ! (HOME="$work/home" timeout 300 ardour7-lua "$work/export.lua" > "$work/log" 2>&1) 2>/dev/null || ! grep -q '^closed' "$work/log"; then
    failed=$((failed + 1))
    echo "run $i: $(grep -E 'free|corrupt|malloc|Segmentation|Error' "$work/log" | tail -1)"
  elif [ "$mode" != lua ]; then
    sed -i 's|name="kv export"\(.*\)flags="IsRangeMarker"|name="session"\1flags="IsSessionRange"|' "$work/session/session.ardour"
    (HOME="$work/home" timeout 60 ardour7-export -o "$work/out/first.wav" "$work/session" session > "$work/log" 2>&1) 2>/dev/null
    status=$?
    if [ $status = 124 ]; then
      failed=$((failed + 1))
      echo "run $i: hung"
    elif [ $status != 0 ] || ! grep -q '^\* Done' "$work/log"; then
      failed=$((failed + 1))
      echo "run $i: $(grep -o -E '(double free|free\(\)|corrupted|malloc)[^*]*' "$work/log" | tail -1)"
    fi
  fi
  rm -rf "$work"
done
echo "$failed of $runs runs aborted or hung"
