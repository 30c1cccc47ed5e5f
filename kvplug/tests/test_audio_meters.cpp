// Peak and RMS meters: sampling, smoothing, ceilings and the RMS window.
#include <kvplug/audio/meters.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

KVPlug::DSPContext at(double rate) {
  KVPlug::DSPContext c;
  c.sampleRate = rate;
  return c;
}

TEST(AudioMeters, PeakMeterSmoothsOverAHundredMilliseconds) {
  const auto ctx = at(48000);
  std::vector<float> full(4800, 1.0f);
  KVPlug::PeakMeter m;
  m.update(ctx, full.data(), 4800);
  EXPECT_NEAR(m.level, 0.99f, 1e-5f);
  EXPECT_EQ(m.peak, 0.0f);

  // A short block moves the level by frames / T.
  KVPlug::PeakMeter s;
  s.update(ctx, full.data(), 480);
  EXPECT_NEAR(s.level, 0.1f, 1e-5f);

  // Nothing to read decays towards 0.
  const float before = m.level;
  m.update(ctx, nullptr, 480);
  EXPECT_NEAR(m.level, before * 0.9f, 1e-5f);
  // No frames: the step runs, and moves nothing.
  m.update(ctx, full.data(), 0);
  EXPECT_NEAR(m.level, before * 0.9f, 1e-5f);
}

TEST(AudioMeters, PeakMeterLooksAtEverySixteenthSampleAndStaysWithinTwo) {
  const auto ctx = at(48000);
  std::vector<float> spikes(64, 0.0f);
  spikes[5] = 1.0f;  // not sampled
  KVPlug::PeakMeter m;
  m.accumulate(spikes.data(), 64);
  EXPECT_EQ(m.peak, 0.0f);
  spikes[32] = -0.5f;
  m.accumulate(spikes.data(), 64);
  EXPECT_EQ(m.peak, 0.5f);

  std::vector<float> loud(4800, 50.0f);
  KVPlug::PeakMeter c;
  for (int i = 0; i < 5; ++i) c.update(ctx, loud.data(), 4800);
  EXPECT_EQ(c.level, 2.0f);
}

TEST(AudioMeters, RmsMeterPublishesAfterItsWindow) {
  const auto ctx = at(44100);
  std::vector<float> sine(1323);
  for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = float(std::sin(2 * std::numbers::pi * 441.0 * double(i) / 44100));
  KVPlug::RmsMeter m;
  m.update(ctx, sine.data(), 1322);
  EXPECT_EQ(m.level, 0.0f) << "one sample short of the window";
  m.update(ctx, sine.data() + 1322, 1);
  EXPECT_NEAR(m.level, 0.7071f, 0.01f);
  EXPECT_EQ(m.count, 0);
}

} // namespace
