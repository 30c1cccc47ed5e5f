-- Puts the plug-in on a MIDI track of an empty session (ardour7-new_empty_session made it) and
-- saves it, for editor.sh to open in Ardour's window. @SESSION@, @NAME@ and @CLASS@ are filled
-- in by editor.sh.
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate(48000)
assert(AudioEngine:start(false) == 0, "the engine did not start")
assert(load_session("@SESSION@", "@NAME@"), "the empty session did not open")
local info = nil
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 and p.name == "@CLASS@" then info = p end
end
assert(info, "Ardour does not list the plug-in")
Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Synth",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
