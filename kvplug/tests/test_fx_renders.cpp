// Long renders of the effects whose inner loops are tuned for speed, held to the exact samples
// they gave before the tuning: a hash of every output bit over a few settings, block sizes and
// channel counts (mono, stereo, blocks across the reverbs' 256-frame runs, control steps longer
// than the 64-frame pieces of AlienWah and Gloubi, control values).
#include <kvplug/fx/effects.h>
#include <kvplug/synth/noise.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;

namespace {

constexpr double Rate = 48000;

// Noise from a fixed generator, with a few impulses, a burst at full scale and perhaps a NaN.
std::vector<float> source(std::size_t n, std::uint32_t seed, bool nan) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    x[i] = float(std::int32_t(seed)) * (0.3f / 2147483648.0f);
  }
  for (std::size_t i = 1000; i < n; i += 9001) x[i] = 1.0f;
  if (nan) x[n / 3] = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = n / 2; i < n / 2 + 64; ++i) x[i] = i % 2 ? 1.0f : -1.0f;
  x[n - 1] = 0.0f;
  return x;
}

struct Run {
  std::size_t block;  // frames per call
  std::uint8_t channels;
  bool controls;  // control values in steps of 32
  bool nan = false;  // for the effects that take one as silence
  std::size_t step = 32;  // frames per control value; 0: one for the whole call
};

// FNV-1a over the output bits of `frames` frames through p, in place (as the engine calls it).
std::uint64_t renderHash(Processor& p, const Run& run, std::size_t frames = 96000) {
  std::vector<float> ch[2] = {source(frames, 7, run.nan), source(frames, 11, run.nan)};
  const std::size_t steps = run.step ? run.block / run.step + 1 : 1;
  std::vector<float> modA(steps), modB(steps);
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t at = 0, call = 0; at < frames; at += run.block, ++call) {
    const std::size_t n = std::min(run.block, frames - at);
    for (std::size_t k = 0; k < steps; ++k) {
      modA[k] = 0.4f * std::sin(0.3f * float(call * steps + k));
      modB[k] = 0.2f * std::cos(0.17f * float(call * steps + k));
    }
    float* io[2] = {ch[0].data() + at, ch[1].data() + at};
    p.process(io, io, 0, n, run.step, run.channels, run.controls ? modA.data() : nullptr,
              run.controls ? modB.data() : nullptr);
  }
  for (int c = 0; c < run.channels; ++c)
    for (float v : ch[c]) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int b = 0; b < 4; ++b) h = (h ^ ((bits >> (8 * b)) & 0xff)) * 1099511628211ull;
    }
  return h;
}

struct Case {
  const char* name;
  std::function<ProcessorPtr(std::unique_ptr<Effect>&)> make;  // sets up the effect, gives its processor
  Run run;
  std::uint64_t hash;
};

template <typename E>
std::function<ProcessorPtr(std::unique_ptr<Effect>&)> setUp(std::function<void(E&)> settings) {
  return [settings](std::unique_ptr<Effect>& holder) {
    auto e = std::make_unique<E>();
    settings(*e);
    ProcessorPtr p = e->createProcessor(Rate);
    holder = std::move(e);
    return p;
  };
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Effect> effect;
    ProcessorPtr p = c.make(effect);
    const std::uint64_t h = renderHash(*p, c.run);
    EXPECT_EQ(h, c.hash) << std::hex << "0x" << h;
  }
}

// The reverbs draw their modulators' seeds from a process-wide counter, so their renders repeat
// only as the first users of it in the process; the first seed tells whether they are.
TEST(FxRenders, ReverbsGiveTheirSamples) {
  int seed = 0;
  if (Synth::randomSeed(seed) != 0x7dfe99db) GTEST_SKIP() << "the seed counter was used before this test";
  const auto plain = [](ReverbBase&) {};
  const auto large = [](ReverbBase& r) {
    r.roomSize = 0.95f;
    r.damp = 0.15f;
    r.width = -0.4f;
    r.lowCut = 180;
    r.highCut = 7000;
    r.predelay = 35;
    r.wet = 0.8f;
    r.dry = 0.5f;
  };
  const auto small = [](ReverbBase& r) {
    r.roomSize = 0.1f;
    r.damp = 1.0f;
    r.width = 0.3f;
    r.predelay = 500;
  };
  check({
      {"Reverb", setUp<Reverb>(plain), {128, 2, false, true}, 0xdffbd31241edf39a},
      {"Reverb large", setUp<Reverb>(large), {300, 2, false}, 0xe578ec93496a0dcb},
      {"Reverb small mono", setUp<Reverb>(small), {77, 1, false}, 0xb743b73d5a2a582d},
      {"Reverb2", setUp<Reverb2>(plain), {128, 2, false, true}, 0x7423108fc2adbbe9},
      {"Reverb2 large", setUp<Reverb2>(large), {300, 2, false}, 0xc8f3d565f18406a8},
      {"Reverb2 small mono", setUp<Reverb2>(small), {77, 1, false}, 0x7f4dc05abe83bfef},
  });
}

TEST(FxRenders, AlienWahAndGloubiGiveTheirSamples) {
  const auto plain = [](AlienWah&) {};
  const auto deep = [](AlienWah& a) {
    a.phase = 0.3f;
    a.delay = 23.5f;
    a.feedback = 95;
    a.rate = 3.5f;
    a.wet = 0.7f;
    a.dry = 0.4f;
  };
  const auto still = [](AlienWah& a) { a.delay = 0.0f; };
  check({
      {"AlienWah", setUp<AlienWah>(plain), {128, 2, false}, 0x7c38e583cf940568},
      {"AlienWah deep controls", setUp<AlienWah>(deep), {200, 2, true}, 0xf2c84c8e3d343dd4},
      {"AlienWah no delay mono", setUp<AlienWah>(still), {64, 1, false}, 0xd1fb62fd85deecdd},
      {"AlienWah long runs", setUp<AlienWah>(deep), {500, 2, true, false, 0}, 0xc5dc1a4504c083a2},
      {"Gloubi", setUp<Gloubi>([](Gloubi&) {}), {128, 2, false, true}, 0xc38d1b41b9860080},
      {"Gloubi hot controls", setUp<Gloubi>([](Gloubi& g) { g.gain = 2.6f; }), {200, 2, true}, 0xcdc8153ab16171d0},
      {"Gloubi long runs", setUp<Gloubi>([](Gloubi& g) { g.gain = 1.7f; }), {333, 2, true, true, 100}, 0xd84b2729bece0b9c},
  });
}

} // namespace
