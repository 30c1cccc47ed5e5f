ardour { ["type"] = "dsp", name = "KV Note Source", category = "Utility", license = "MIT", author = "Ombrix tests", description = "Strikes keys in turn on the rolling transport: one a slot, each held for part of it" }
-- @KEYS@, @SLOT@ and @HOLD@ (samples) are filled in by run.sh; a key held for the whole slot
-- ends where the next one starts.
local keys = { @KEYS@ }
local slot, hold = @SLOT@, @HOLD@
function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end
function dsp_run (_, _, n_samples)
  if not Session:transport_rolling () then return end
  local pos = Session:transport_sample ()
  local out = {}
  -- The slot boundaries and the releases inside this block, in time order.
  local first = pos - pos % slot
  for start = first, pos + n_samples, slot do
    local i = math.floor (start / slot)
    local key = keys[i % #keys + 1]
    local off = start + hold
    if off >= pos and off < pos + n_samples then out[#out + 1] = { off - pos, { 0x80, key, 0 } } end
    if start >= pos and start < pos + n_samples then out[#out + 1] = { start - pos, { 0x90, key, 127 } } end
  end
  table.sort (out, function (a, b) return a[1] < b[1] or (a[1] == b[1] and a[2][1] < b[2][1]) end)
  for n, e in ipairs (out) do midiout[n] = { ["time"] = e[1] + 1, ["data"] = e[2] } end
end
