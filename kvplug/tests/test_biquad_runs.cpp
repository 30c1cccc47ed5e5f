// The biquad over a slice of control blocks gives, sample for sample, what it gives over the
// same blocks one call each: settled blocks may run as one, moving ones may not.
#include <kvplug/filters/biquad.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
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

namespace {

// The plain per-channel recursion of a settled filter: the drive's shaper, then each section
// as y = b0 x + b1 x1 + b2 x2 - a2 y2, less a1 y1 last, one sample at a time.
std::vector<float> settledReference(const float (&c)[5], int sections, float drive, bool shapes,
                                    const std::vector<float>& in) {
  float z[2][4] = {};
  std::vector<float> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    float x = in[i];
    if (shapes) {
      const float s = 1.0f + drive * (1.0f - std::fabs(x));
      x = x * s * s;
    }
    for (int k = 0; k < sections; ++k) {
      float* w = z[k];
      const float acc = c[0] * x + c[1] * w[0] + c[2] * w[1] - c[4] * w[3];
      const float y = acc - c[3] * w[2];
      w[1] = w[0];
      w[0] = x;
      w[3] = w[2];
      w[2] = y;
      x = y;
    }
    out[i] = x;
  }
  return out;
}

} // namespace

// Settled, each channel of a pair (side by side in one vector) and a mono channel give the
// plain recursion's samples bit for bit.
TEST(BiquadRuns, SettledChannelsMatchThePlainRecursion) {
  using T = Biquad::Type;
  using P = Biquad::Poles;
  struct Case {
    T type;
    P poles;
    std::uint8_t channels;
    float drive;
  } cases[] = {
      {T::LowPass, P::dB12, 2, 0.0f},  {T::LowPass, P::dB24, 2, 0.0f},  {T::LowPass, P::dB12, 1, 0.0f},
      {T::HighPass, P::dB24, 1, 0.3f}, {T::BandPass, P::dB12, 2, 0.5f}, {T::Notch, P::dB24, 2, -0.4f},
      {T::Peak, P::dB12, 2, 0.4f},     {T::LowShelf, P::dB24, 1, 0.6f}, {T::AllPass, P::dB12, 2, 0.0f},
  };
  for (const Case& c : cases) {
    // Only a cutoff and resonance the smoother holds still from the first sample run settled
    // throughout: the first such cutoff from 1500 Hz.
    std::int32_t cutoff = 1500;
    while (cutoff < 3000 && 0.99f * (float(cutoff) / 22050.0f) + 0.01f * (float(cutoff) / 22050.0f) != float(cutoff) / 22050.0f)
      ++cutoff;
    ASSERT_LT(cutoff, 3000);
    ASSERT_EQ(0.99f * 0.3f + 0.01f * 0.3f, 0.3f);
    const float t = float(cutoff) / 22050.0f;
    Biquad::Modulator m;
    Biquad::Params p;
    p.type = c.type;
    p.poles = c.poles;
    p.cutoff = cutoff;
    p.resonance = 0.3f;
    p.drive = c.drive;
    m.set(p);
    m.reset(0, 0, 0);
    float coefficients[5];
    Biquad::Modulator::sectionCoefficients(c.type, c.poles, 44100, t, 0.3f, c.drive, coefficients);
    std::vector<float> in[2], out[2];
    for (int ch = 0; ch < 2; ++ch) {
      in[ch].resize(Frames);
      for (std::size_t i = 0; i < Frames; ++i)
        in[ch][i] = 0.5f * float(std::sin(0.047 * double(i) * (ch + 1))) + 0.2f * float((i * 7919 + ch) % 17) / 17.0f;
      out[ch].assign(Frames, 0.0f);
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    const std::vector<float> zero(Blocks, 0.0f);
    m.process(44100, ins, outs, 0, Frames, Block, c.channels, zero.data(), zero.data(), zero.data());
    const int sections = c.poles == P::dB24 ? 2 : 1;
    const bool shapes = c.type <= T::Notch && c.drive != 0.0f;
    for (int ch = 0; ch < c.channels; ++ch) {
      const std::vector<float> want = settledReference(coefficients, sections, c.drive, shapes, in[ch]);
      for (std::size_t i = 0; i < Frames; ++i)
        ASSERT_TRUE(sameBits(out[ch][i], want[i]))
            << "type " << int(c.type) << " poles " << int(c.poles) << " channels " << int(c.channels) << " channel "
            << ch << " frame " << i << ": " << out[ch][i] << " against " << want[i];
    }
  }
}

// settledRun answers true exactly where process() would play the whole span as one settled run
// (a reset pending done as process() does it), and steadyRun through a caller's own in and out
// then gives process()'s samples and leaves its state.
TEST(BiquadRuns, ASettledRunThroughTheCallersLoopGivesProcessSamples) {
  using T = Biquad::Type;
  using P = Biquad::Poles;
  std::vector<float> held(Blocks, 0.0f), stepped(Blocks, 0.0f), late(Blocks, 0.0f);
  for (std::size_t b = 0; b < Blocks; ++b) {
    stepped[b] = b < 6 ? 0.0f : 700.0f;
    late[b] = b + 1 < Blocks ? 0.0f : 1e-3f;  // the last block's input differs, by a hair
  }
  const std::vector<float> zero(Blocks, 0.0f);
  struct Case {
    T type;
    P poles;
    std::uint8_t channels;
    float drive;
    const std::vector<float>& cutoff;
    bool settled;
  } cases[] = {
      {T::LowPass, P::dB12, 2, 0.0f, held, true},     {T::LowPass, P::dB24, 1, 0.0f, held, true},
      {T::HighPass, P::dB12, 1, 0.3f, held, true},    // shaped by the drive
      {T::LowShelf, P::dB24, 2, 0.5f, held, true},    // the drive is the shelf's gain: nothing shaped
      {T::LowPass, P::dB12, 2, 0.0f, stepped, false}, // glides from the step on
      {T::LowPass, P::dB12, 2, 0.0f, late, false},    // another step's input: process() looks again
      {T::Acid, P::dB12, 2, 0.0f, held, false},       // not a linear kind
      {T::Off, P::dB12, 2, 0.0f, held, false},
  };
  for (const Case& c : cases) {
    Biquad::Modulator a, b;
    Biquad::Params p;
    p.type = c.type;
    p.poles = c.poles;
    p.cutoff = 1800;
    p.resonance = 0.4f;
    p.drive = c.drive;
    for (Biquad::Modulator* m : {&a, &b}) {
      m->set(p);
      m->reset(0, 0, 0);
    }
    std::vector<float> in[2], want[2], got[2];
    for (int ch = 0; ch < 2; ++ch) {
      in[ch].resize(Frames);
      for (std::size_t i = 0; i < Frames; ++i)
        in[ch][i] = 0.45f * float(std::sin(0.029 * double(i) * (ch + 2))) + 0.15f * float((i * 104729 + ch) % 11) / 11.0f;
      want[ch].assign(Frames, 0.0f);
      got[ch].assign(Frames, 0.0f);
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {want[0].data(), want[1].data()};
    float drive = -9;
    const bool settled = a.settledRun(44100, Frames, Block, c.cutoff.data(), zero.data(), zero.data(), drive);
    ASSERT_EQ(settled, c.settled) << "type " << int(c.type);
    if (!settled) continue;
    EXPECT_EQ(drive, c.type <= T::Notch ? c.drive : 0.0f);
    b.process(44100, ins, outs, 0, Frames, Block, c.channels, c.cutoff.data(), zero.data(), zero.data());
    if (c.channels == 2) {
      using detail::Pair;
      a.steadyRun<Pair>(
          0, Frames, drive, [&](std::size_t i) { return Pair{in[0][i], in[1][i]}; },
          [&](std::size_t i, Pair y) {
            got[0][i] = y[0];
            got[1][i] = y[1];
          });
    } else {
      a.steadyRun<float>(
          0, Frames, drive, [&](std::size_t i) { return in[0][i]; }, [&](std::size_t i, float y) { got[0][i] = y; });
    }
    for (int ch = 0; ch < c.channels; ++ch)
      for (std::size_t i = 0; i < Frames; ++i)
        ASSERT_TRUE(sameBits(got[ch][i], want[ch][i]))
            << "type " << int(c.type) << " channel " << ch << " frame " << i << ": " << got[ch][i] << " against "
            << want[ch][i];
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof a.state), 0) << "type " << int(c.type);
  }
}

// stepAims plans a glide where process() without a drive table plays a linear kind whose
// drive shapes nothing and moves no coefficient, and a settled run where every step of it
// rests, and glideStep through a caller's own in and out, block by block on those aims, then
// gives process()'s samples and leaves its state: glides and settled blocks in turn, a
// resonance on the move, 12 and 24 dB, one channel and two.
TEST(BiquadRuns, AGlideThroughTheCallersLoopGivesProcessSamples) {
  using T = Biquad::Type;
  using P = Biquad::Poles;
  using enum Biquad::Modulator::Plan;
  constexpr std::size_t Steps = 96, N = Block * Steps;
  std::vector<float> sweep(Steps), stepped(Steps), zero(Steps, 0.0f), sway(Steps), above(Steps);
  for (std::size_t b = 0; b < Steps; ++b) {
    sweep[b] = 3600.0f * std::exp(-float(b) / 20.0f);  // an envelope's decay: it glides, then rests
    stepped[b] = b < 10 ? 0.0f : b < 50 ? -1500.0f : 300.0f;
    sway[b] = 0.05f * float(b % 9);
    above[b] = 9000.0f + 100.0f * float(b % 3);  // every step's target clamped to the same top
  }
  struct Case {
    T type;
    P poles;
    std::uint8_t channels;
    float drive;
    const std::vector<float>& cutoff;
    const std::vector<float>& resonance;
    Biquad::Modulator::Plan plan;
  } cases[] = {
      {T::LowPass, P::dB12, 2, 0.0f, sweep, zero, Glide},    {T::LowPass, P::dB24, 1, 0.0f, sweep, sway, Glide},
      {T::HighPass, P::dB24, 2, 0.0f, stepped, zero, Glide}, {T::BandPass, P::dB12, 1, 0.0f, stepped, sway, Glide},
      {T::LowShelf, P::dB12, 2, 0.4f, sweep, zero, Glide},   // the drive is a gain that holds
      {T::LowPass, P::dB24, 2, 0.0f, zero, zero, Settled},   {T::Notch, P::dB12, 1, 0.0f, above, zero, Settled},
      {T::LowPass, P::dB12, 2, 0.3f, sweep, zero, Other},    // shaped by the drive
      {T::Tart, P::dB12, 2, 0.0f, sweep, zero, Other},       // not a linear kind
  };
  for (const Case& c : cases) {
    Biquad::Modulator a, b;
    Biquad::Params p;
    p.type = c.type;
    p.poles = c.poles;
    p.cutoff = 900;
    p.resonance = 0.3f;
    p.drive = c.drive;
    for (Biquad::Modulator* m : {&a, &b}) {
      m->set(p);
      m->reset(c.cutoff[0], c.resonance[0], 0);
    }
    std::vector<float> in[2], want[2], got[2];
    for (int ch = 0; ch < 2; ++ch) {
      in[ch].resize(N);
      for (std::size_t i = 0; i < N; ++i)
        in[ch][i] = 0.45f * float(std::sin(0.021 * double(i) * (ch + 2))) + 0.15f * float((i * 104729 + ch) % 11) / 11.0f;
      want[ch].assign(N, 0.0f);
      got[ch].assign(N, 0.0f);
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {want[0].data(), want[1].data()};
    std::vector<std::array<float, 2>> aims(Steps);
    float drive = -9;
    const Biquad::Modulator::Plan plan =
        a.stepAims(44100, N, Block, c.cutoff.data(), c.resonance.data(), aims.data(), drive);
    ASSERT_EQ(plan, c.plan) << "type " << int(c.type);
    if (plan == Other) continue;
    EXPECT_EQ(drive, c.drive);
    for (std::size_t k = 0; k < Steps; k += 5)
      b.process(44100, ins, outs, k * Block, std::min<std::size_t>(5, Steps - k) * Block, Block, c.channels,
                &c.cutoff[k], &c.resonance[k]);
    for (std::size_t k = 0; k < Steps; ++k) {
      // A settled plan's every step rests, and glideStep plays it as steadyRun() does.
      if (plan == Settled) {
        ASSERT_TRUE(a.restsAtAims(aims[k][0], aims[k][1])) << "step " << k;
      }
      if (c.channels == 2) {
        using detail::Pair;
        a.glideStep<Pair>(
            44100, k * Block, (k + 1) * Block, aims[k][0], aims[k][1], drive,
            [&](std::size_t i) { return Pair{in[0][i], in[1][i]}; },
            [&](std::size_t i, Pair y) {
              got[0][i] = y[0];
              got[1][i] = y[1];
            });
      } else {
        a.glideStep<float>(
            44100, k * Block, (k + 1) * Block, aims[k][0], aims[k][1], drive, [&](std::size_t i) { return in[0][i]; },
            [&](std::size_t i, float y) { got[0][i] = y; });
      }
    }
    for (int ch = 0; ch < c.channels; ++ch)
      for (std::size_t i = 0; i < N; ++i)
        ASSERT_TRUE(sameBits(got[ch][i], want[ch][i]))
            << "type " << int(c.type) << " channel " << ch << " frame " << i << ": " << got[ch][i] << " against "
            << want[ch][i];
    EXPECT_EQ(std::memcmp(a.state, b.state, sizeof a.state), 0) << "type " << int(c.type);
    EXPECT_EQ(std::memcmp(a.c, b.c, sizeof a.c), 0) << "type " << int(c.type);
    EXPECT_TRUE(sameBits(a.smoothedCutoff, b.smoothedCutoff) && sameBits(a.lastCutoff, b.lastCutoff) &&
                sameBits(a.smoothedResonance, b.smoothedResonance) && sameBits(a.lastResonance, b.lastResonance))
        << "type " << int(c.type);
  }
}

// stepAims makes each step's aims from that step's inputs alone, whatever the slice around it:
// slices of one step up to a few fours and a rest, one filter's slice after slice (each taking
// the aim the last one kept), aim as the same steps of one long slice, whose aims give
// process()'s samples above; cents far past either end of the cutoff's range, and resonance
// rows that move and that hold, told so or not.
TEST(BiquadRuns, AFewStepsAimAsTheSameStepsOfALongSlice) {
  constexpr std::size_t Steps = 52;
  std::vector<float> sweep(Steps), sway(Steps), held(Steps, 0.25f);
  for (std::size_t b = 0; b < Steps; ++b) {
    sweep[b] = b % 7 == 3 ? sweep[b - 1] : 3600.0f * std::exp(-float(b) / 9.0f) - 700.0f * float(b % 4);
    sway[b] = 0.07f * float(b % 5) - 0.05f;
  }
  sweep[10] = -90000.0f;  // below the lowest octave fastOctaves takes
  sweep[11] = 9000.0f;    // clamped to the top cutoff
  sweep[12] = 9000.0f;
  // A lone step (below, slices 3 to 5 then 6, and 18 to 24 then 25) with its last slice's first
  // cents, and with its last ones, which the kept aim answers; one (46 to 48 then 49) with the
  // middle cents of three steps, which it does not.
  sweep[6] = sweep[3];
  sweep[25] = sweep[24];
  sweep[49] = sweep[47];
  struct Case {
    const std::vector<float>& resonance;
    bool holds;
  } cases[] = {{sway, false}, {held, false}, {held, true}};
  const std::size_t counts[] = {1, 2, 3, 1, 4, 5, 2, 7, 1, 9, 3, 8, 3, 1};
  for (const Case& c : cases) {
    Biquad::Params p;
    p.type = Biquad::Type::LowPass;
    p.poles = Biquad::Poles::dB12;
    p.cutoff = 900;
    p.resonance = 0.3f;
    Biquad::Modulator whole, parts;
    for (Biquad::Modulator* m : {&whole, &parts}) {
      m->set(p);
      m->reset(sweep[0], c.resonance[0], 0);
    }
    std::vector<std::array<float, 2>> want(Steps), got(Steps);
    float drive = 0;
    ASSERT_NE(whole.stepAims(44100, Steps * Block, Block, sweep.data(), c.resonance.data(), want.data(), drive, c.holds),
              Biquad::Modulator::Plan::Other);
    std::size_t at = 0;
    for (std::size_t n : counts) {
      parts.stepAims(44100, n * Block, Block, &sweep[at], &c.resonance[at], &got[at], drive, c.holds);
      at += n;
    }
    ASSERT_LE(at, Steps);
    for (std::size_t k = 0; k < at; ++k)
      EXPECT_EQ(got[k], want[k]) << "step " << k << (c.holds ? ", the resonance told to hold" : "");
  }
}

namespace {

// process() of the linear kinds written plainly, one channel and one sample at a time: a
// control step whose smoothers rest (and whose coefficients they leave) plays the settled
// recursion; any other steps both smoothers per sample, makes new coefficients once either has
// moved 0.001 from where they were made (or the drive has, for the kinds it shapes), and runs
// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 in that order.
struct PlainBiquad {
  Biquad::Type type;
  Biquad::Poles poles;
  float cutoff, resonance, drive;
  float sc = 0, sq = 0, lc = 0, lq = 0, ld = 0;
  float c[5] = {};
  float z[2][8] = {};

  PlainBiquad(Biquad::Type t, Biquad::Poles p, float hz, float q, float d)
      : type(t), poles(p), cutoff(hz), resonance(q), drive(d) {
    sc = lc = target(0);
    sq = lq = std::clamp(resonance, 0.0f, 1.0f);
    ld = drive;
    Biquad::Modulator::sectionCoefficients(type, poles, 44100, sc, sq, ld, c);
  }
  float target(float cents) const {
    return std::clamp(cutoff * detail::fastOctaves(cents), 20.0f, detail::topCutoff(44100)) / 22050.0f;
  }
  // One control step of frames [from, to) on channels 0 .. channels - 1.
  void step(const std::vector<float>* in, std::vector<float>* out, std::uint8_t channels, std::size_t from,
            std::size_t to, float cents, float resonanceMod, float driveMod) {
    const float tc = target(cents);
    const float tq = std::clamp(resonance + resonanceMod, 0.0f, 1.0f);
    const float td = std::clamp(drive + driveMod, -1.0f, 1.0f);
    const bool driveCounts = type >= Biquad::Type::LowShelf, shapes = type <= Biquad::Type::Notch;
    const int sections = poles == Biquad::Poles::dB24 ? 2 : 1;
    const auto moved = [&] {
      return std::fabs(sc - lc) > 0.001f || std::fabs(sq - lq) > 0.001f || (driveCounts && std::fabs(td - ld) > 0.001f);
    };
    const bool settled = 0.99f * sc + 0.01f * tc == sc && 0.99f * sq + 0.01f * tq == sq && !moved();
    for (std::size_t i = from; i < to; ++i) {
      if (!settled) {
        sc = 0.99f * sc + 0.01f * tc;
        sq = 0.99f * sq + 0.01f * tq;
        if (moved()) {
          Biquad::Modulator::sectionCoefficients(type, poles, 44100, sc, sq, td, c);
          lc = sc;
          lq = sq;
          ld = td;
        }
      }
      for (std::uint8_t ch = 0; ch < channels; ++ch) {
        float x = in[ch][i];
        if (shapes && td != 0.0f) {
          const float s = 1.0f + td * (1.0f - std::fabs(x));
          x = x * s * s;
        }
        for (int k = 0; k < sections; ++k) {
          float* w = z[ch] + 4 * k;
          const float y = settled ? (c[0] * x + c[1] * w[0] + c[2] * w[1] - c[4] * w[3]) - c[3] * w[2]
                                  : c[0] * x + c[1] * w[0] + c[2] * w[1] - c[3] * w[2] - c[4] * w[3];
          w[1] = w[0];
          w[0] = x;
          w[3] = w[2];
          w[2] = y;
          x = y;
        }
        out[ch][i] = x;
      }
    }
  }
};

} // namespace

// Gliding and settling, process() gives the plain model's samples and ends in its state: a
// target that creeps (the coefficients hold while the smoother never rests), one that creeps
// past the point where they must be made again, steps it glides after and settles from, and a
// resonance or drive on the move; 12 and 24 dB, one channel and two, over slices of varied size.
TEST(BiquadRuns, AGlideGivesThePlainModelsSamples) {
  using T = Biquad::Type;
  using P = Biquad::Poles;
  constexpr std::size_t Steps = 96, N = Block * Steps;
  std::vector<float> zero(Steps, 0.0f), creep(Steps), edge(Steps), stepped(Steps), sway(Steps), drive(Steps),
      halt(Steps);
  for (std::size_t b = 0; b < Steps; ++b) {
    creep[b] = -0.02f * float(b);                       // far below one new set of coefficients
    halt[b] = -0.02f * float(std::min<std::size_t>(b, 40));  // creeps, then stops: the smoother comes to rest
    edge[b] = 0.6f * float(b);                          // some 0.0001 a step: now and then a new set
    stepped[b] = b < 10 ? 0.0f : b < 40 ? 900.0f : b < 70 ? 905.0f : -40.0f;
    sway[b] = 0.0004f * float(b % 7);                   // resonance: a little, back and forth
    drive[b] = b < 30 ? 0.0f : b < 60 ? 0.1f : 0.1004f;  // a step, then one too small to count
  }
  struct Case {
    T type;
    P poles;
    std::uint8_t channels;
    const std::vector<float>& cutoff;
    const std::vector<float>& resonance;
    const std::vector<float>& drive;
    float baseDrive;
  } cases[] = {
      {T::LowPass, P::dB12, 1, creep, zero, zero, 0.0f},     {T::LowPass, P::dB12, 2, creep, zero, zero, 0.0f},
      {T::LowPass, P::dB24, 1, edge, zero, zero, 0.0f},      {T::LowPass, P::dB24, 2, edge, zero, zero, 0.0f},
      {T::LowPass, P::dB12, 2, stepped, zero, zero, 0.0f},   {T::LowPass, P::dB24, 1, stepped, sway, zero, 0.0f},
      {T::HighPass, P::dB12, 2, creep, sway, zero, 0.3f},    {T::BandPass, P::dB24, 2, edge, sway, zero, -0.2f},
      {T::LowShelf, P::dB12, 1, creep, zero, drive, 0.2f},   {T::Peak, P::dB24, 2, stepped, zero, drive, 0.4f},
      {T::Notch, P::dB12, 1, edge, zero, drive, 0.0f},       {T::AllPass, P::dB12, 2, creep, sway, zero, 0.0f},
      {T::LowPass, P::dB24, 2, halt, zero, drive, 0.0f},     {T::LowPass, P::dB12, 1, halt, zero, drive, 0.1f},
  };
  for (const Case& c : cases) {
    Biquad::Modulator m;
    Biquad::Params p;
    p.type = c.type;
    p.poles = c.poles;
    p.cutoff = 1300;
    p.resonance = 0.35f;
    p.drive = c.baseDrive;
    m.set(p);
    m.reset(0, 0, 0);
    PlainBiquad plain(c.type, c.poles, 1300.0f, 0.35f, c.baseDrive);
    std::vector<float> in[2], got[2], want[2];
    for (int ch = 0; ch < 2; ++ch) {
      in[ch].resize(N);
      for (std::size_t i = 0; i < N; ++i)
        in[ch][i] = 0.5f * float(std::sin(0.023 * double(i) * (ch + 1))) + 0.2f * float((i * 7919 + ch) % 19) / 19.0f;
      got[ch].assign(N, 0.0f);
      want[ch].assign(N, 0.0f);
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {got[0].data(), got[1].data()};
    // Slices of 1 to 8 steps, as a host's blocks cut them.
    for (std::size_t b = 0, n = 1; b < Steps; b += n, n = n % 8 + 1) {
      const std::size_t count = std::min(n, Steps - b);
      m.process(44100, ins, outs, b * Block, count * Block, Block, c.channels, &c.cutoff[b], &c.resonance[b],
                &c.drive[b]);
    }
    for (std::size_t b = 0; b < Steps; ++b)
      plain.step(in, want, c.channels, b * Block, (b + 1) * Block, c.cutoff[b], c.resonance[b], c.drive[b]);
    for (int ch = 0; ch < c.channels; ++ch)
      for (std::size_t i = 0; i < N; ++i)
        ASSERT_TRUE(sameBits(got[ch][i], want[ch][i]))
            << "type " << int(c.type) << " poles " << int(c.poles) << " channels " << int(c.channels) << " channel "
            << ch << " frame " << i << ": " << got[ch][i] << " against " << want[ch][i];
    EXPECT_TRUE(sameBits(m.smoothedCutoff, plain.sc) && sameBits(m.smoothedResonance, plain.sq))
        << "type " << int(c.type) << " channels " << int(c.channels);
    EXPECT_EQ(std::memcmp(m.c, plain.c, sizeof m.c), 0) << "type " << int(c.type);
    for (int ch = 0; ch < c.channels; ++ch)
      EXPECT_EQ(std::memcmp(m.state[ch], plain.z[ch], sizeof m.state[ch]), 0) << "type " << int(c.type);
  }
}

// A filter played before, then reset under another rate, cutoff or cutoff offset, plays and
// plans what a new one does: nothing of the cutoff targets it aimed at before stays.
TEST(BiquadRuns, AResetFilterForgetsItsOldTargets) {
  struct Case {
    const char* change;
    double rate;
    std::int32_t cutoff;
    float offset;
  } cases[] = {
      {"rate", 22050, 15000, 0.0f},  // the same cutoff, a lower ceiling at this rate
      {"cutoff", 44100, 900, 0.0f},
      {"offset", 44100, 15000, -2500.0f},
  };
  const std::vector<float> cents(Blocks, 300.0f), zero(Blocks, 0.0f);
  std::vector<float> in[2];
  for (int ch = 0; ch < 2; ++ch) {
    in[ch].resize(Frames);
    for (std::size_t i = 0; i < Frames; ++i) in[ch][i] = 0.4f * float(std::sin(0.05 * double(i) * (ch + 1)));
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  for (const Case& c : cases) {
    Biquad::Params p;
    p.type = Biquad::Type::LowPass;
    p.poles = Biquad::Poles::dB12;
    p.cutoff = 15000;
    Biquad::Modulator used, fresh;
    std::vector<float> scratch[2], got[2], want[2];
    for (int ch = 0; ch < 2; ++ch) {
      scratch[ch].assign(Frames, 0.0f);
      got[ch].assign(Frames, 0.0f);
      want[ch].assign(Frames, 0.0f);
    }
    used.set(p);
    used.reset(0, 0, 0);
    float* s[2] = {scratch[0].data(), scratch[1].data()};
    used.process(44100, ins, s, 0, Frames, Block, 2, cents.data(), zero.data(), zero.data());
    p.cutoff = c.cutoff;
    for (Biquad::Modulator* m : {&used, &fresh}) {
      m->set(p);
      m->cutoffOffset = c.offset;
      m->reset(0, 0, 0);
    }
    {
      // A voice's plan, asked first, aims as a new filter's does (on copies: process() is next).
      Biquad::Modulator u = used, f = fresh;
      std::vector<std::array<float, 2>> au(Blocks), af(Blocks);
      float du = 0, df = 0;
      EXPECT_EQ(u.stepAims(c.rate, Frames, Block, cents.data(), zero.data(), au.data(), du),
                f.stepAims(c.rate, Frames, Block, cents.data(), zero.data(), af.data(), df))
          << c.change;
      EXPECT_EQ(au, af) << c.change;
      // Asked again with its base back where it played before, it aims anew as well.
      for (Biquad::Modulator* m : {&u, &f}) {
        m->cutoff = 15000;
        m->cutoffOffset = 0;
      }
      EXPECT_EQ(u.stepAims(c.rate, Frames, Block, cents.data(), zero.data(), au.data(), du),
                f.stepAims(c.rate, Frames, Block, cents.data(), zero.data(), af.data(), df))
          << c.change;
      EXPECT_EQ(au, af) << c.change << ", its base back";
    }
    float* g[2] = {got[0].data(), got[1].data()};
    float* w[2] = {want[0].data(), want[1].data()};
    used.process(c.rate, ins, g, 0, Frames, Block, 2, cents.data(), zero.data(), zero.data());
    fresh.process(c.rate, ins, w, 0, Frames, Block, 2, cents.data(), zero.data(), zero.data());
    for (int ch = 0; ch < 2; ++ch)
      for (std::size_t i = 0; i < Frames; ++i)
        ASSERT_TRUE(sameBits(got[ch][i], want[ch][i]))
            << c.change << ": channel " << ch << " frame " << i << ": " << got[ch][i] << " against " << want[ch][i];
    float du, df;
    EXPECT_EQ(used.settledRun(c.rate, Frames, Block, cents.data(), zero.data(), zero.data(), du),
              fresh.settledRun(c.rate, Frames, Block, cents.data(), zero.data(), zero.data(), df))
        << c.change;
  }
}

namespace {

// The low-pass and high-pass of process() as written, in double precision with the library's
// sine, cosine and power of two, and new coefficients at every sample from the smoothed values:
// an independent reference for a filter whose cutoff moves.
struct DoubleBiquad {
  Biquad::Type type;
  Biquad::Poles poles;
  double rate, cutoff, resonance;
  double sc = 0, sq = 0;
  double z[2][4] = {};

  double target(double cents) const {
    const double top = std::min(20000.0, rate * 20000.0 / 44100.0);
    return std::clamp(cutoff * std::exp2(cents / 1200.0), 20.0, top) / 22050.0;
  }
  double step(double x, double cents) {
    sc = 0.99 * sc + 0.01 * target(cents);
    sq = 0.99 * sq + 0.01 * std::clamp(resonance, 0.0, 1.0);
    const double w = 44100.0 / rate * sc * std::numbers::pi;
    const double s = poles == Biquad::Poles::dB24 ? 0.70711356 : 1.0;
    const double D = std::sqrt(2.0) - std::sqrt(sq * s) * (std::sqrt(2.0) - 1.0 / 3.0);
    const double v = 0.5 * D * std::sin(w);
    const double beta = 0.5 * (1.0 - v) / (1.0 + v), gamma = (0.5 + beta) * std::cos(w);
    double b0, b1;
    if (type == Biquad::Type::LowPass) {
      b1 = 0.5 + beta - gamma;
      b0 = b1 / 2;
    } else {
      b0 = (0.5 + beta + gamma) / 2;
      b1 = -(0.5 + beta + gamma);
    }
    const double a1 = -2 * gamma, a2 = 2 * beta;
    for (int k = 0; k < (poles == Biquad::Poles::dB24 ? 2 : 1); ++k) {
      double* w4 = z[k];
      const double y = b0 * x + b1 * w4[0] + b0 * w4[1] - a1 * w4[2] - a2 * w4[3];
      w4[1] = w4[0];
      w4[0] = x;
      w4[3] = w4[2];
      w4[2] = y;
      x = y;
    }
    return x;
  }
};

} // namespace

// A low-pass (and a high-pass) whose cutoff sweeps four octaves up in a few milliseconds, down
// over half a second (a modulation envelope's attack and decay), then up a little, follows the
// same biquad computed in double precision with new coefficients at every sample: with the
// smoothers' glide, the coefficients made again wherever they have moved 0.001 and the
// recursion between, the difference stays 38 dB below the input in every window of 1024
// frames (the coefficients' hold alone is some 40 to 55 dB; a settled filter's rounding is
// below 100 dB), at 12 and 24 dB, resonances 0 to 0.7 and three sample rates.
TEST(BiquadRuns, ASweptCutoffFollowsTheBiquadInDoublePrecision) {
  using T = Biquad::Type;
  using P = Biquad::Poles;
  struct Case {
    T type;
    P poles;
    float cutoff, resonance;
    double rate;
  } cases[] = {
      {T::LowPass, P::dB12, 1000, 0.0f, 44100},  {T::LowPass, P::dB24, 1200, 0.7f, 44100},
      {T::LowPass, P::dB12, 1500, 0.7f, 48000},  {T::LowPass, P::dB24, 2000, 0.0f, 96000},
      {T::HighPass, P::dB12, 1000, 0.3f, 48000}, {T::HighPass, P::dB24, 1200, 0.7f, 44100},
  };
  for (const Case& c : cases) {
    const std::size_t steps = std::size_t(c.rate) / 32, n = steps * Block;  // a second
    std::vector<float> cents(steps);
    for (std::size_t k = 0; k < steps; ++k) {
      const double t = double(k) / double(steps);
      // From 0 cents up four octaves in a few milliseconds, down again over half a second
      // (an envelope's decay), and back up a little from there.
      cents[k] = float(t < 0.005 ? 4800 * t / 0.005 : t < 0.6 ? 4800 * std::exp(-(t - 0.005) * 8) : 4800 * std::exp(-4.76) + 2000 * (t - 0.6));
    }
    const std::vector<float> zero(steps, 0.0f);
    std::vector<float> x(n), y(n);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      x[i] = 0.3f * float(std::sin(0.013 * double(i))) + 0.2f * (float(seed >> 8) / 16777216.0f - 0.5f);
    }
    Biquad::Modulator m;
    Biquad::Params p;
    p.type = c.type;
    p.poles = c.poles;
    p.cutoff = std::int32_t(c.cutoff);
    p.resonance = c.resonance;
    m.set(p);
    m.reset(cents[0], 0, 0);
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    // Slices of 1 to 8 control blocks, as host blocks cut them.
    for (std::size_t b = 0, k = 1; b < steps; b += k, k = k % 8 + 1) {
      const std::size_t count = std::min(k, steps - b);
      m.process(c.rate, in, out, b * Block, count * Block, Block, 1, &cents[b], &zero[b], &zero[b]);
    }
    DoubleBiquad ref{c.type, c.poles, c.rate, c.cutoff, c.resonance};

    ref.sc = ref.target(cents[0]);
    ref.sq = c.resonance;
    double worst = -400;  // dB, the worst window's
    constexpr std::size_t Window = 1024;
    double signal = 0, error = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double want = ref.step(x[i], cents[i / Block]);
      signal += double(x[i]) * x[i];
      error += (double(y[i]) - want) * (double(y[i]) - want);
      if ((i + 1) % Window == 0) {
        if (signal > 1e-6) worst = std::max(worst, 10 * std::log10(error / signal));
        signal = error = 0;
      }
    }
    EXPECT_LT(worst, -38.0) << "type " << int(c.type) << " poles " << int(c.poles) << " cutoff " << c.cutoff
                            << " resonance " << c.resonance << " at " << c.rate;
  }
}
