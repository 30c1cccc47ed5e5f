-- Makes a session with the plug-in on a MIDI track fed by the note source and saves it; the
-- first @FRAMES@ samples are its session range, which ardour7-export renders.
-- @WORK@, @CLASS@, @TYPE@ and @FRAMES@ are filled in by run.sh.
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate(48000)
assert(AudioEngine:start(false) == 0, "the engine did not start")
assert(create_session("@WORK@/session", "session", 48000), "no session")
local info = nil
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.@TYPE@ and p.name == "@CLASS@" then info = p end
end
assert(info, "Ardour does not list the plug-in")
print("category", info.category)
local track = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Synth",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
-- A level away from its default, which only the saved state can bring back. The value read
-- back is what reopen.lua expects: a plug-in may map 0.8 onto its own steps.
local synth = track:nth_plugin(0)
local default = ARDOUR.LuaAPI.get_processor_param(synth, 0)
assert(ARDOUR.LuaAPI.set_processor_param(synth, 0, 0.8), "level not set")
local level = ARDOUR.LuaAPI.get_processor_param(synth, 0)
assert(level ~= default, "setting the level left it at its default " .. default)
print(string.format("level %.9g", level))
local source = ARDOUR.LuaAPI.new_luaproc(Session, "KV Note Source")
assert(not source:isnil(), "no note source")
assert(track:add_processor_by_index(source, 0, nil, true) == 0, "note source not inserted")
-- Lua cannot make the session range itself: run.sh turns this range into it.
Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(@FRAMES@)):set_name("kv export")
Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
