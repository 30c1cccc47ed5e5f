// The level meters' decibel scale over a linear gain held as gain × 50000 (0 to 2).
#include <kvplug/uix/polling.h>
#include <kvplug/uix/vuremap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using KVPlug::Uix::VURemap;
using KVPlug::Uix::VURemappedModel;

namespace {

struct Level {
  double gain = 1.0;
  // The level's integer view: gain × 50000, the gain clamped to 0 to 2 on both ways.
  std::shared_ptr<KVUi::NumberModel> model() {
    return KVUi::make_number_model([this] { return std::int64_t(std::clamp(gain, 0.0, 2.0) * 50000); },
                                   [this](std::int64_t n) { gain = std::clamp(double(n) * 0.00002, 0.0, 2.0); },
                                   0, 100000);
  }
};

struct Poll : KVPlug::BasicPollSource {};

} // namespace

TEST(VURemap, GainsShowLinearInDecibels) {
  Level level;
  VURemappedModel meter(level.model(), VURemap(2.0));
  EXPECT_EQ(meter.remap().ceilingDb(), 6);
  EXPECT_EQ(meter.defaultNumber(), 90909);
  EXPECT_EQ(meter.minimum(), 0);
  EXPECT_EQ(meter.maximum(), 100000);
  struct Case {
    double gain;
    std::int64_t view;
  };
  const std::vector<Case> cases = {
      {1.0, 90909},         {0.0, 0},  {0.0000009, 0}, {0.001, 0},  // -60 dB and below rest at 0
      {2.0, 100000},        {3.5, 100000},                          // the level clamps to 2 first
      {0.5, 81786},  // -6.0206 dB
      {0.1, 60606},  // -20 dB
      {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    level.gain = c.gain;
    EXPECT_EQ(meter.number(), c.view) << c.gain;
  }
}

TEST(VURemap, WritesStoreTheGainOfTheView) {
  Level level;
  VURemappedModel meter(level.model(), VURemap(2.0));
  level.gain = 0;
  meter.setNumber(90909);
  EXPECT_NEAR(level.gain, 1.0, 0.00002);
  meter.setNumber(100000);
  EXPECT_NEAR(level.gain, 2.0 * std::pow(10.0, (6 - 20 * std::log10(2.0)) / 20), 0.00002);  // +6 dB, just below 2
  meter.setNumber(0);
  EXPECT_NEAR(level.gain, 0.001, 0.00002);  // -60 dB
  // The level holds steps of 0.00002: the written gain is the view's, truncated to them.
  for (std::int64_t v : {12345, 50000, 81786, 99999}) {
    meter.setNumber(v);
    const double want = std::pow(10.0, (double(v) * 0.00001 * 66 - 60) * 0.05);
    EXPECT_LE(level.gain, want) << v;
    EXPECT_GT(level.gain, want - 0.00002) << v;
  }
}

// Polled by a source (the plug-in's idle poll), the meter fires only when the view moved.
TEST(VURemap, PollingAnUnchangedLevelFiresNothing) {
  Level level;
  Poll poll;
  KVPlug::PollingValueModel<VURemappedModel, Poll> meter(&poll, level.model(), VURemap(2.0));
  int events = 0;
  auto reg = meter.addChangeListener([&](const KVUi::ValueModelEvent&) { ++events; });
  poll.poll();
  poll.poll();
  EXPECT_EQ(events, 0);
  level.gain = 0.1;
  poll.poll();
  poll.poll();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(meter.number(), 60606);
  level.gain = 0.1000001;  // too small a move to change the view
  poll.poll();
  EXPECT_EQ(events, 1);
}
