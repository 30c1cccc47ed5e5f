// The LFO's fixed-point phase increment.
#include <kvplug/synth/lfophase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Phase = KVPlug::Modulation::LFOPhase;

TEST(LfoPhase, RateMultiplierAndStartPhase) {
  Phase p;
  p.phase = 12345;
  p.setRate(1.0 / 48000, 1, 1);
  EXPECT_NEAR(p.scale, 89478.485333, 1e-6);
  EXPECT_EQ(p.increment, 89478u);
  EXPECT_EQ(p.phase, 12345u) << "setting the rate keeps the phase";

  p.setMultiplier(2);
  EXPECT_EQ(p.increment, 178956u);
  EXPECT_NEAR(p.scale, 89478.485333, 1e-6);
  EXPECT_EQ(p.phase, 12345u);

  p.setMultiplier(-1);
  EXPECT_EQ(p.increment, std::uint32_t(-89478)) << "the low 32 bits of the negative product";
  p.phase = 0;
  p.phase += p.increment;
  EXPECT_EQ(p.phase, 4294967296u - 89478u) << "the phase runs backwards through the wrap";

  // A cycle fraction as phase units.
  EXPECT_EQ(Phase(1, 1, 0.25).scale, 1073741824.0);
  EXPECT_EQ(Phase(1, 1, 0.25).increment, 1u << 30);
  EXPECT_EQ(Phase(1, 1, 0.25).phase, 0u);
  EXPECT_EQ(Phase(3, 2, 0.5).scale, 0.25 * 4294967296.0);
  EXPECT_EQ(Phase(3, 2, 0.5).increment, 3u << 30);

  p.reset();
  EXPECT_EQ(p.phase, 0u);
  EXPECT_EQ(p.increment, 0u);
  EXPECT_EQ(p.scale, 0);
}

TEST(LfoPhase, ProductsWithoutAnIntegerValueGiveZero) {
  Phase p;
  p.setRate(1.0 / 44100, 1, 1);
  for (float m : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
    p.setMultiplier(m);
    EXPECT_EQ(p.increment, 0u) << m;
  }
}
