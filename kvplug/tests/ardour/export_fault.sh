#!/usr/bin/env bash
# Ardour 7.3's Lua export alone, without any plug-in: a new session with no track exports its
# master bus with the stock WAV preset, saves and closes, N times (default 16). Prints how many
# runs aborted. Ardour 7.3 corrupts its heap here in about one run of three ("free(): invalid
# pointer", "double free or corruption" in ~PortExportChannel at close_session), which is why the
# product's Ardour tests are labelled "unstable"; once this prints 0 aborts on a newer Ardour,
# the label can go.
set -uo pipefail
runs=${1:-16}
if ! command -v ardour7-lua >/dev/null; then
  echo "SKIP: Ardour 7 is not installed (scripts/setup installs it)"
  exit 77
fi
aborted=0
for ((i = 1; i <= runs; ++i)); do
  work=$(mktemp -d)
  mkdir -p "$work/home" "$work/out"
  cat > "$work/export.lua" <<LUA
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate(48000)
assert(AudioEngine:start(false) == 0, "the engine did not start")
assert(create_session("$work/session", "session", 48000), "no session")
local export = Session:simple_export()
export:set_folder("$work/out")
export:set_name("first")
export:set_range(0, 48000)
assert(export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV preset")
assert(export:run_export(), "export failed")
Session:save_state("", false, false, false, false, false)
close_session()
print("closed")
LUA
  if ! (HOME="$work/home" timeout 300 ardour7-lua "$work/export.lua" > "$work/log" 2>&1) 2>/dev/null || ! grep -q '^closed' "$work/log"; then
    aborted=$((aborted + 1))
    echo "run $i: $(grep -E 'free|corrupt|malloc|Segmentation' "$work/log" | tail -1)"
  fi
  rm -rf "$work"
done
echo "$aborted of $runs runs aborted"
