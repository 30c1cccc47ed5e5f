-- Reopens the saved session, checks that the plug-in came back and with it the level session.lua
-- read back (when run.sh fills one in), and saves the session again from the reopened instance.
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_sample_rate(48000)
assert(AudioEngine:start(false) == 0, "the engine did not start")
assert(load_session("@WORK@/session", "session"), "the session did not reopen")
local synth = nil
for r in Session:get_tracks():iter() do
  local i = 0
  while true do
    local p = r:nth_plugin(i)
    if p:isnil() then break end
    if p:display_name() == "@CLASS@" then synth = p end
    i = i + 1
  end
end
assert(synth, "the plug-in is missing from the reopened session")
local expected = tonumber("@LEVEL@")
if expected then
  local level = ARDOUR.LuaAPI.get_processor_param(synth, 0)
  assert(math.abs(level - expected) <= 1e-6 * math.max(1, math.abs(expected)),
    "the reopened level is " .. level .. ", not " .. expected)
end
Session:save_state("", false, false, false, false, false)
close_session()
print("reopened")
