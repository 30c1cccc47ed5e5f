-- Makes a session with the plug-in on a MIDI track fed by the note source and saves it; the
-- first @FRAMES@ samples are its session range, which ardour7-export renders.
-- @WORK@, @CLASS@, @TYPE@ and @FRAMES@ are filled in by run.sh; @LANE@, when run.sh fills it in
-- ("<from>,<to>" in samples), draws an automation lane on the plug-in's first parameter, from
-- the lowest value its descriptor gives at <from> to the highest at <to>, and plays it.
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
local lane = "@LANE@"
if lane ~= "" then
  local from, to = lane:match("^(%d+),(%d+)$")
  local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(synth, 0)
  assert(not al:isnil(), "the first parameter has no automation lane")
  cl:add(Temporal.timepos_t(tonumber(from)), pd.lower, false, true)
  cl:add(Temporal.timepos_t(tonumber(to)), pd.upper, false, true)
  local ac = synth:to_insert():to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 0), false)
  assert(not ac:isnil(), "no automation control for the first parameter")
  ac:set_automation_state(ARDOUR.AutoState.Play)
  print(string.format("lane %.9g %.9g", pd.lower, pd.upper))
end
local source = ARDOUR.LuaAPI.new_luaproc(Session, "KV Note Source")
assert(not source:isnil(), "no note source")
assert(track:add_processor_by_index(source, 0, nil, true) == 0, "note source not inserted")
-- Lua cannot make the session range itself: run.sh turns this range into it.
Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(@FRAMES@)):set_name("kv export")
Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
