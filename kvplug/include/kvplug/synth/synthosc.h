// The built-in waveforms as a voice source: a phase accumulator at the frequency of the pitch
// input, one band-limited value per frame (jumps and corners smoothed by short polynomial
// corrections one phase increment wide), and a "pwm" input that shapes seven of the waveforms.
#pragma once

#include <kvplug/param/enumtext.h>
#include <kvplug/synth/oscillator.h>
#include <kvplug/synth/oscurl.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace KVPlug::Synth {

class SynthOscillator : public Oscillator {
public:
  explicit SynthOscillator(OscillatorType waveform) noexcept : m_waveform(waveform) {}

  // The phase starts at the start offset (as a fraction of a cycle) at every start; a new start
  // also clears the latest output sample.
  bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept override;
  // The sum of both offsets as "%", within 0..100; a time offset counts as practically 0 and
  // frames as 0.
  StartOffsetValue startOffset(const Trigger& trigger, const StartOffsetValue& a,
                               const StartOffsetValue& b) const override;
  // Channel 0 computed, the others copies; nothing for an unknown waveform.
  RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                      std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;
  // "pitch" -> 0, "pwm" -> 1.
  const Inputs& inputs() const override;

  OscillatorType waveform() const noexcept { return m_waveform; }
  // The latest output sample of a play.
  static float lastSample(const PlayState& state) noexcept;

private:
  OscillatorType m_waveform;
};

} // namespace KVPlug::Synth

template <>
struct KVPlug::enum_names<KVPlug::Synth::OscillatorType> {
  static constexpr std::array<std::string_view, 13> names = KVPlug::Synth::oscillatorTypeNames;
};
