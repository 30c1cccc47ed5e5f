// The biquad over a slice of control blocks gives, sample for sample, what it gives over the
// same blocks one call each: settled blocks may run as one, moving ones may not.
#include <kvplug/filters/biquad.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace KVPlug::Filters;

namespace {

constexpr std::size_t Block = 32, Blocks = 24, Frames = Block * Blocks;

struct Output {
  std::vector<float> out[2];
};

Output filter(Biquad::Type type, Biquad::Poles poles, std::uint8_t channels, const std::vector<float>& cutoff,
           const std::vector<float>& resonance, const std::vector<float>& drive, bool oneCall) {
  Biquad::Modulator m;
  Biquad::Params p;
  p.type = type;
  p.poles = poles;
  p.cutoff = 1500;
  p.resonance = 0.3f;
  m.set(p);
  m.reset(0, 0, 0);
  std::vector<float> in[2];
  Output r;
  for (int c = 0; c < 2; ++c) {
    in[c].resize(Frames);
    for (std::size_t i = 0; i < Frames; ++i) in[c][i] = 0.4f * float(std::sin(0.031 * double(i) * (c + 1))) + 0.1f * float((i * 7919 + c) % 13) / 13.0f;
    r.out[c].assign(Frames, 0.0f);
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {r.out[0].data(), r.out[1].data()};
  if (oneCall) {
    m.process(44100, ins, outs, 0, Frames, Block, channels, cutoff.data(), resonance.data(), drive.data());
  } else {
    for (std::size_t b = 0; b < Blocks; ++b)
      m.process(44100, ins, outs, b * Block, Block, Block, channels, &cutoff[b], &resonance[b], &drive[b]);
  }
  return r;
}

bool sameBits(float a, float b) {
  std::uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

} // namespace

TEST(BiquadRuns, ASliceFiltersAsItsBlocksOneByOne) {
  // Per-block cutoff modulation in cents: held, then a step it glides after and settles from,
  // a wobble that never settles, and back.
  std::vector<float> held(Blocks, 0.0f), stepped(Blocks, 0.0f), wobbly(Blocks, 0.0f);
  for (std::size_t b = 0; b < Blocks; ++b) {
    stepped[b] = b < 6 ? 0.0f : b < 18 ? 700.0f : -300.0f;
    wobbly[b] = b % 2 ? 40.0f : -40.0f;
  }
  const std::vector<float> zero(Blocks, 0.0f);
  std::vector<float> drive(Blocks, 0.2f);
  for (std::size_t b = 12; b < Blocks; ++b) drive[b] = 0.5f;
  struct Case {
    Biquad::Type type;
    Biquad::Poles poles;
    std::uint8_t channels;
    const std::vector<float>& cutoff;
    const std::vector<float>& drive;
  } cases[] = {
      {Biquad::Type::LowPass, Biquad::Poles::dB12, 2, held, zero},
      {Biquad::Type::LowPass, Biquad::Poles::dB24, 2, stepped, zero},
      {Biquad::Type::LowPass, Biquad::Poles::dB12, 1, stepped, zero},
      {Biquad::Type::HighPass, Biquad::Poles::dB24, 1, held, drive},  // the drive's shaper, and its change
      {Biquad::Type::BandPass, Biquad::Poles::dB12, 2, wobbly, zero},
      {Biquad::Type::LowShelf, Biquad::Poles::dB12, 2, stepped, drive},  // the drive sets the shelf's gain
  };
  for (const Case& c : cases) {
    const Output whole = filter(c.type, c.poles, c.channels, c.cutoff, zero, c.drive, true);
    const Output parts = filter(c.type, c.poles, c.channels, c.cutoff, zero, c.drive, false);
    for (int ch = 0; ch < c.channels; ++ch)
      for (std::size_t i = 0; i < Frames; ++i)
        ASSERT_TRUE(sameBits(whole.out[ch][i], parts.out[ch][i]))
            << "type " << int(c.type) << " channels " << int(c.channels) << " channel " << ch << " frame " << i
            << ": " << whole.out[ch][i] << " against " << parts.out[ch][i];
  }
}
