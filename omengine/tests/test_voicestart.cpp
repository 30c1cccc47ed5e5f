// What a voice's start works out: played keys, target pitch, velocity gain, quality precedence,
// unison count and pans, and the start delay.
#include <omengine/voicestart.h>

#include <gtest/gtest.h>

using namespace OMEngine;
using KVPlug::Modulation::Curve;

// The played key is key plus transpose, held to the MIDI range: 3 - 5 = -2 gives 0, and 120 + 20 =
// 140 gives 127.
TEST(VoiceStart, PlayedKeys) {
  struct Case {
    int key, transpose, played;
  };
  const Case cases[] = {{3, -5, 0}, {60, 12, 72}, {120, 20, 127}, {0, 0, 0}, {127, -127, 0}};
  for (const Case& c : cases) EXPECT_EQ(playedKey(c.key, c.transpose), c.played) << c.key << " " << c.transpose;
}

TEST(VoiceStart, TargetPitch) {
  EXPECT_FLOAT_EQ(targetPitch(72, 60, 100, 0, 0, 0), 1200);
  // Pitches are in cents and tracking in percent: 12 keys above the root at 50 give 12 * 100 * 0.5
  // = 600.
  EXPECT_FLOAT_EQ(targetPitch(72, 60, 50, 0, 0, 0), 600);
  // The offsets add up in mixed units: one key is 100, 0.5 semitone is 50, then -10 and 3 cents
  // make 143.
  EXPECT_FLOAT_EQ(targetPitch(61, 60, 100, 0.5f, -10, 3), 143);
  // No root: no key tracking.
  EXPECT_FLOAT_EQ(targetPitch(90, -1, 100, 0, 7, 0), 7);
}

TEST(VoiceStart, VelocityGain) {
  struct Case {
    std::uint8_t velocity;
    std::int8_t floor;
    float sensitivity, gain;
  };
  // A negative sensitivity inverts the response, so full velocity falls silent; a floor of 127
  // lifts velocity 0 to full gain. The last row gives about 0.752.
  const Case cases[] = {
      {127, 0, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}, {127, 0, -1, 0}, {0, 127, 1, 1}, {64, 0, 0.5f, 1 - (1 - 64 / 127.0f) * 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(velocityGain(c.velocity, c.floor, c.sensitivity, nullptr), c.gain, 1e-6) << int(c.velocity);
  // The curve replaces the velocity before the gain is worked out: 1 becomes 127, hence full gain.
  VelocityCurve flat(Curve::Shape::User);
  flat.values.fill(127);
  EXPECT_NEAR(velocityGain(1, 0, 1, &flat), 1.0f, 1e-6);
}

// The first entry that isn't Default wins, even over a later, different one; Draft is the fallback
// when all are Default.
TEST(VoiceStart, QualityPrecedence) {
  EXPECT_EQ(effectiveQuality({Quality::Default, Quality::High, Quality::Normal}), Quality::High);
  EXPECT_EQ(effectiveQuality({Quality::Offline1, Quality::High}), Quality::Offline1);
  EXPECT_EQ(effectiveQuality({Quality::Default, Quality::Default}), Quality::Draft);
}

TEST(VoiceStart, UnisonCountPanAndDelay) {
  EXPECT_EQ(unisonCount(0.5f), 1u);
  // Fractions are cut off, not rounded, and the count stays within 1 to 6.
  EXPECT_EQ(unisonCount(3.9f), 3u);
  EXPECT_EQ(unisonCount(9), 6u);
  EXPECT_EQ(unisonCount(-2), 1u);
  EXPECT_FLOAT_EQ(unisonPan(0, 3, 1), -1);
  EXPECT_FLOAT_EQ(unisonPan(1, 3, 1), 0);
  // Voices spread evenly from -width to +width, so the last of three at 0.5 sits at 0.5; a lone
  // voice stays centred.
  EXPECT_FLOAT_EQ(unisonPan(2, 3, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(unisonPan(0, 1, 1), 0);
  EXPECT_EQ(startDelaySamples(10, 44100), 441);
  EXPECT_EQ(startDelaySamples(10, 48000), 480);
  EXPECT_EQ(startDelaySamples(-5, 48000), 0);
  // Milliseconds become samples (10 * 44100 / 1000 = 441); negative delays give 0 and huge ones
  // stop at 100000.
  EXPECT_EQ(startDelaySamples(1e9f, 1000), 100000);
}
