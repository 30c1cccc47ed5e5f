ardour { ["type"] = "dsp", name = "KV Note Source", category = "Utility", license = "MIT", author = "Ombrix tests", description = "Strikes A4 on every half second of the rolling transport" }
function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end
function dsp_run (_, _, n_samples)
  if not Session:transport_rolling () then return end
  local pos = Session:transport_sample ()
  local next = (24000 - pos % 24000) % 24000
  if next < n_samples then
    midiout[1] = { ["time"] = next + 1, ["data"] = { 0x80, 69, 0 } }
    midiout[2] = { ["time"] = next + 1, ["data"] = { 0x90, 69, 127 } }
  end
end
