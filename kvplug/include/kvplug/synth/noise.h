// Noise as a voice source: one multiplicative generator per channel, coloured in place by the
// pink filter (six one-pole low-pass sections) or the blue filter (pink, then a first-order
// high-pass with gain 3); and the seed source that noise, random modulation and the engine share.
#pragma once

#include <kvplug/param/enumtext.h>
#include <kvplug/synth/oscillator.h>
#include <kvplug/synth/oscurl.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace KVPlug::Synth {

// The name of colour i & 0xff; std::out_of_range past the three colours.
std::string_view noiseTypeName(unsigned colour);

// Stores the next seed into `seed` and returns it: odd, positive 31-bit values from a
// generator of our own, the same sequence at every process start whatever the C library.
// Safe to call from any thread.
int randomSeed(int& seed) noexcept;

// Six low-pass sections per channel, for two channels; zero at a voice start.
struct PinkState {
  float b[2][6];
  void clear() noexcept;
};

// The pink sections followed by a one-pole low-pass l per channel whose difference from its
// input is the output.
struct BlueState {
  static constexpr float Coefficient = 0.31988078f;
  PinkState pink;
  float l[2];
  float c[2];
  void setup() noexcept;
};

// Filter buffers[ch][first .. first + count) in place for ch below min(channels, 2).
void pinkFilter(PinkState& state, float* const* buffers, int first, int count, int channels) noexcept;
void blueFilter(BlueState& state, float* const* buffers, int first, int count, int channels) noexcept;

class NoiseOscillator : public Oscillator {
public:
  // The generators and filters a play keeps in its state.
  struct Generator {
    float value;
    float last;
    std::int32_t seed;
    float spare;
    float gain;
  };
  struct Voice {
    Generator generators[2];
    PinkState pink;
    BlueState blue;
  };

  explicit NoiseOscillator(NoiseType colour) noexcept : m_colour(colour) {}

  // A new start seeds both channels and clears the filters; a restart of a running noise play
  // keeps them running.
  bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept override;
  // Always no offset: time 0.
  StartOffsetValue startOffset(const Trigger&, const StartOffsetValue&, const StartOffsetValue&) const override;
  // Writes frames frames of noise from offset on into min(channels, 2) channels.
  RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                      std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;
  // Noise has no named inputs.
  const Inputs& inputs() const override;

  NoiseType colour() const noexcept { return m_colour; }

private:
  NoiseType m_colour;
};

} // namespace KVPlug::Synth

template <>
struct KVPlug::enum_names<KVPlug::Synth::NoiseType> {
  static constexpr std::array<std::string_view, 3> names = KVPlug::Synth::noiseTypeNames;
};
