-- Reopens the saved session and exports it again.
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate(48000)
assert(AudioEngine:start(false) == 0, "the engine did not start")
assert(load_session("@WORK@/session", "session"), "the session did not reopen")
local found = false
for r in Session:get_tracks():iter() do
  local i = 0
  while true do
    local p = r:nth_plugin(i)
    if p:isnil() then break end
    if p:display_name() == "@CLASS@" then found = true end
    i = i + 1
  end
end
assert(found, "the plug-in is missing from the reopened session")
local export = Session:simple_export()
export:set_folder("@WORK@/out")
export:set_name("reopened")
export:set_range(0, 48000)
assert(export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV preset")
assert(export:run_export(), "export failed")
close_session()
print("reopened")
