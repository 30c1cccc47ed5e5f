#include "synthtest.h"

#include <kvplug/synth/noise.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

using namespace KVPlug::Synth;
using State = Oscillator::PlayState;
using Trigger = Oscillator::Trigger;
using SynthTest::Outputs;

namespace {
Trigger trig() {
  Trigger t;
  t.key = 60;
  t.velocity = 100;
  return t;
}
} // namespace

TEST(RandomSeed, OddPositiveFromEveryThread) {
  std::vector<std::vector<int>> seen(4);
  std::vector<std::thread> threads;
  for (auto& v : seen)
    threads.emplace_back([&v] {
      for (int i = 0; i < 5000; ++i) {
        int s = 0;
        const int r = randomSeed(s);
        v.push_back(r);
        if (r != s) v.push_back(-1);
      }
    });
  for (auto& t : threads) t.join();
  std::set<int> all;
  for (auto& v : seen)
    for (int s : v) {
      ASSERT_GT(s, 0);
      ASSERT_EQ(s % 2, 1);
      all.insert(s);
    }
  // 31-bit values: a few of 20000 may repeat, no more.
  EXPECT_GT(all.size(), 19990u);
}

TEST(NoiseColours, NamesByTheLowByte) {
  EXPECT_EQ(noiseTypeName(0), "White");
  EXPECT_EQ(noiseTypeName(258), "Blue");
  EXPECT_THROW(noiseTypeName(3), std::out_of_range);
}

TEST(NoiseColours, PinkAndBlueOfAConstant) {
  PinkState pink;
  pink.clear();
  BlueState blue;
  blue.setup();
  std::vector<float> a(20000, 1.0f), b(20000, 1.0f);
  float* pa[1] = {a.data()};
  float* pb[1] = {b.data()};
  pinkFilter(pink, pa, 0, 20000, 1);
  blueFilter(blue, pb, 0, 20000, 1);
  // The sum of gain / (1 - pole) over the six sections.
  const double want = 0.255784 / 0.75 + 0.10899 / 0.38 + 0.090579 / 0.15 + 0.048056 / 0.05 + 0.029591 / 0.003 + 0.032534 / 0.015;
  EXPECT_NEAR(want, 14.2254, 1e-3);
  EXPECT_NEAR(a.back(), want, 1e-3);
  EXPECT_NEAR(b.back(), 0.0, 1e-3);
  EXPECT_GT(b[0], 0.5f);  // the high-pass passes the step
}

TEST(NoiseColours, TwoCallsEqualOne) {
  for (bool blueColour : {false, true}) {
    std::vector<float> x(1000), y;
    std::uint32_t s = 12345;
    for (float& v : x) v = float(std::int32_t(s *= 16807u)) * 0x1p-31f;
    y = x;
    float* px[2] = {x.data(), x.data()};
    float* py[1] = {y.data()};
    BlueState one, two;
    one.setup();
    two.setup();
    if (blueColour) {
      blueFilter(one, py, 0, 1000, 1);
      blueFilter(two, px, 0, 400, 1);
      blueFilter(two, px, 400, 600, 1);
    } else {
      pinkFilter(one.pink, py, 0, 1000, 1);
      pinkFilter(two.pink, px, 0, 400, 1);
      pinkFilter(two.pink, px, 400, 600, 1);
    }
    EXPECT_EQ(x, y);
  }
}

TEST(NoiseOscillator, GeneratorsAndColours) {
  const auto ctx = SynthTest::contextAt(48000);
  for (auto colour : {NoiseType::White, NoiseType::Pink, NoiseType::Blue}) {
    NoiseOscillator osc(colour);
    State s;
    EXPECT_TRUE(osc.init(ctx, s, trig()));
    const auto& v = s.as<NoiseOscillator::Voice>();
    const std::int32_t s0 = v.generators[0].seed, s1 = v.generators[1].seed;
    EXPECT_NE(s0, s1);
    Outputs out(2, 512);
    EXPECT_EQ(osc.render(ctx, out.data(), 0, 512, 32, 2, s, 0), (RenderResult{2, 512}));
    // The white noise the channels started with, coloured as the oscillator says.
    std::vector<float> white[2];
    for (int c = 0; c < 2; ++c) {
      std::uint32_t x = std::uint32_t(c ? s1 : s0);
      for (int i = 0; i < 512; ++i) white[c].push_back(float(std::int32_t(x *= 16807u)) * 0x1p-31f * 0.5f);
    }
    const float lastWhite = white[0][511];
    float* w[2] = {white[0].data(), white[1].data()};
    BlueState filters;
    filters.setup();
    if (colour == NoiseType::Pink) pinkFilter(filters.pink, w, 0, 512, 2);
    if (colour == NoiseType::Blue) blueFilter(filters, w, 0, 512, 2);
    EXPECT_EQ(out[0], white[0]);
    EXPECT_EQ(out[1], white[1]);
    EXPECT_EQ(s.as<NoiseOscillator::Voice>().generators[0].last, lastWhite);  // before colouring

    // A restart keeps the noise running; nothing to render writes nothing.
    EXPECT_FALSE(osc.init(ctx, s, trig()));
    EXPECT_EQ(osc.render(ctx, out.data(), 0, 0, 32, 2, s, 0), (RenderResult{2, 0}));
    EXPECT_NE(s.as<NoiseOscillator::Voice>().generators[0].seed, s0);
    EXPECT_EQ(osc.startOffset(trig(), StartOffsetValue(std::in_place_index<1>, 50.0f), {}),
              StartOffsetValue(std::in_place_index<0>, 0.0f));
    EXPECT_TRUE(osc.inputs().empty());
  }
}

TEST(NoiseOscillator, SeedZeroIsSilentAndLevelsAreHalfScale) {
  NoiseOscillator osc(NoiseType::White);
  const auto ctx = SynthTest::contextAt(48000);
  State s;
  osc.init(ctx, s, trig());
  s.as<NoiseOscillator::Voice>().generators[1].seed = 0;
  Outputs out(2, 48000);
  osc.render(ctx, out.data(), 0, 48000, 32, 2, s, 0);
  EXPECT_EQ(*std::max_element(out[1].begin(), out[1].end()), 0.0f);
  EXPECT_LT(*std::max_element(out[0].begin(), out[0].end()), 0.5f);
  EXPECT_GE(*std::min_element(out[0].begin(), out[0].end()), -0.5f);
  EXPECT_NEAR(SynthTest::rms(out[0].data(), 48000), 0.5 / std::sqrt(3.0), 0.01);  // uniform in [-0.5, 0.5)
}
