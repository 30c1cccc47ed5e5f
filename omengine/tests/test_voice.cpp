// A voice played through the test product: pitch by frequency, level by peak, and the note's
// life (delay, release, pedal, restart, choke) by when the sound starts and ends.
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

using namespace OMEngine;
using namespace OMEngine::Testing;

namespace {

class VoiceTest : public ::testing::Test {
protected:
  VoiceTest() : product(48000, 1024), voice(0) {}

  bool play(int key, int velocity = 127) {
    return voice.start(product, strip, strip.layer, strip.layer.region, {std::int8_t(key), std::int8_t(velocity)}, 0,
                       std::uint8_t(key), ++serial);
  }
  // `frames` frames of the left channel, rendered in host blocks of 1024.
  std::vector<float> render(std::size_t frames, std::size_t channel = 0) {
    std::vector<float> r;
    while (r.size() < frames) {
      const std::int32_t n = std::int32_t(std::min<std::size_t>(1024, frames - r.size()));
      product.renderBlock(voice, n);
      r.insert(r.end(), product.out(channel).begin(), product.out(channel).begin() + n);
    }
    return r;
  }
  // Key 69 under one row from `source` to the raw pitch (1200 cents): it starts at its own pitch,
  // and after `change` the row has bent it by 1200 cents times its curve at `value`. `moves`:
  // the case must bend it audibly.
  void expectPitchRowFollows(int source, const std::function<void()>& change, float value, bool moves = false);

  TestProduct product;
  TestStrip strip;
  Voice voice;
  std::uint64_t serial = 0;
};

// Hz from the rising zero crossings, interpolated, after the first `skip` frames.
double frequency(const std::vector<float>& x, double sampleRate, std::size_t skip = 4800) {
  double first = -1, last = -1;
  int cycles = -1;
  for (std::size_t i = skip + 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++cycles;
    }
  return cycles > 0 ? cycles * sampleRate / (last - first) : 0;
}

float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
  float p = 0;
  for (std::size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

void VoiceTest::expectPitchRowFollows(int source, const std::function<void()>& change, float value, bool moves) {
  strip.layer.rows[0] = Modulation::Entry(Modulation::Source(source), Modulation::Dest::PitchRaw, 1200, false);
  voice.stop(product);
  ASSERT_TRUE(play(69));
  EXPECT_NEAR(cents(frequency(render(9600), 48000), 440.0), 0.0, 0.5);
  change();
  const double expected = 1200.0 * curveValue(strip.layer.rows[0].sourceCurve, value);
  if (moves) {
    ASSERT_GT(expected, 4.0);
  }
  EXPECT_NEAR(cents(frequency(render(24000), 48000, 12000), 440.0), expected, 1.0);
}

} // namespace

TEST_F(VoiceTest, PitchFollowsKeyTransposeAndTuning) {
  struct Case {
    int key;
    std::int8_t transpose, layerFine, coarse;
    std::int32_t scale;
    double hz;
  } cases[] = {
      {69, 0, 0, 0, 100, 440.0},
      {81, 0, 0, 0, 100, 880.0},
      {57, 0, 0, 0, 100, 220.0},
      {81, -12, 0, 0, 100, 440.0},
      {69, 0, 50, 0, 100, 440.0 * std::pow(2.0, 50.0 / 1200)},
      {69, 0, 0, 7, 100, 440.0 * std::pow(2.0, 7.0 / 12)},
      {81, 0, 0, 0, 50, 440.0 * std::pow(2.0, 6.0 / 12)},  // half key tracking
      {81, 0, 0, 0, 0, 440.0},                             // none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    strip.transpose = c.transpose;
    strip.layer.fine = c.layerFine;
    strip.layer.coarse = c.coarse;
    strip.layer.scale = c.scale;
    voice.stop(product);
    ASSERT_TRUE(play(c.key));
    EXPECT_NEAR(cents(frequency(render(48000), 48000), c.hz), 0.0, 0.5);
  }
}

TEST_F(VoiceTest, TransposedKeyStaysInRange) {
  strip.transpose = -5;
  ASSERT_TRUE(play(3));
  EXPECT_EQ(voice.source().key, 3);
  EXPECT_NEAR(voice.targetPitch(), (0 - 69) * 100.0f, 1e-3f);
}

TEST_F(VoiceTest, LevelFollowsVelocityAndFaders) {
  struct Case {
    int velocity;
    float sensitivity, layerVolume, stripVolume;
    float level;
  } cases[] = {
      {127, 1, 1, 1, 1.0f},
      {64, 1, 1, 1, 64.0f / 127},
      {64, 0, 1, 1, 1.0f},
      {64, -1, 1, 1, 1 - 64.0f / 127},
      {127, 1, 0.5f, 1, 0.5f},
      {127, 1, 1, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.velocity);
    strip.layer.sound.velocity = c.sensitivity;
    strip.layer.volume = c.layerVolume;
    strip.volume = c.stripVolume;
    voice.stop(product);
    ASSERT_TRUE(play(69, c.velocity));
    EXPECT_NEAR(peak(render(9600), 4800, 9600), c.level, 0.01f);
  }
}

// A voice's level ramp goes on from where the last note left it. One that stood at a level,
// then was on its way to another, ramps back to the first level: it does not stand there at
// once because it stood there before. The same whether its stages run one by one or (with a
// settled filter) in one pass that takes the ramp's standing gains.
TEST_F(VoiceTest, TheLevelRampReturnsToALevelItStoodAtBefore) {
  const auto startAt = [&](Voice& v, std::int8_t velocity, std::int32_t frames) {
    v.stop(product);
    ASSERT_TRUE(v.start(product, strip, strip.layer, strip.layer.region, {69, velocity}, 0, 69, ++serial));
    for (std::int32_t done = 0; done < frames; done += 64) product.renderBlock(v, 64);
  };
  for (const bool onePass : {false, true}) {
    SCOPED_TRACE(onePass);
    auto& sound = strip.layer.sound;
    sound.filter1.type = onePass ? KVPlug::Filters::Biquad::Type::LowPass : KVPlug::Filters::Biquad::Type::Off;
    sound.filter1.cutoff = 5000;  // 440 Hz passes
    Voice standing(1), moving(2);
    startAt(standing, 127, 48000);
    startAt(standing, 127, 0);
    startAt(moving, 127, 48000);  // the ramp stands at the full level
    startAt(moving, 32, 64);      // and is on its way down
    startAt(moving, 127, 0);
    product.renderBlock(standing, 64);
    const std::vector<float> full(product.out(0).begin(), product.out(0).begin() + 16);
    product.renderBlock(moving, 64);
    const std::vector<float> back(product.out(0).begin(), product.out(0).begin() + 16);
    ASSERT_GT(peak(full, 0, 16), 0.5f);
    EXPECT_LT(peak(back, 0, 16), 0.8f * peak(full, 0, 16));
  }
}

TEST_F(VoiceTest, StripPanUsesTheBalanceLaw) {
  strip.pan = 0.5f;
  ASSERT_TRUE(play(69));
  const auto left = render(9600, 0);
  voice.stop(product);
  ASSERT_TRUE(play(69));
  const auto right = render(9600, 1);
  EXPECT_NEAR(peak(left, 4800, 9600), 0.5f, 0.01f);
  EXPECT_NEAR(peak(right, 4800, 9600), 1.0f, 0.01f);
}

TEST_F(VoiceTest, StartDelayIsSilentThenSounds) {
  // Within the first host block of 1024 frames, and over three of them (the slices after the
  // first still wait).
  const struct {
    float ms;
    std::size_t frames;
  } cases[] = {{10, 480}, {50, 2400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    strip.layer.sound.delay = c.ms;
    ASSERT_TRUE(play(69));
    const auto x = render(c.frames + 2048);
    EXPECT_EQ(peak(x, 0, c.frames), 0.0f);
    EXPECT_GT(peak(x, c.frames + 1, c.frames + 2048), 0.5f);
    voice.stop(product);
  }
}

TEST_F(VoiceTest, ReleaseEndsTheVoiceAfterItsTime) {
  strip.layer.sound.aeg.time[SoundParameters::Aeg::Release] = 50;  // 2400 frames
  ASSERT_TRUE(play(69));
  render(4800);
  voice.release(product);
  EXPECT_TRUE(voice.isReleased());
  const auto x = render(9600);
  EXPECT_GT(peak(x, 0, 1000), 0.1f);
  EXPECT_LT(peak(x, 3000, 9600), 1e-6f);
  EXPECT_FALSE(voice.isActive());
  EXPECT_EQ(product.stopped.load(), 1);
  voice.release(product);  // once released, nothing more
  EXPECT_EQ(product.stopped.load(), 1);
}

TEST_F(VoiceTest, SustainPedalHoldsUntilItComesUp) {
  product.setController(64, 127);
  ASSERT_TRUE(play(69));
  render(1024);
  voice.release(product);
  EXPECT_TRUE(voice.life().has(VoiceLife::Sustain));
  EXPECT_GT(peak(render(4800), 3800, 4800), 0.9f);
  product.setController(64, 0);
  render(1024);  // the next slice sees the pedal up
  EXPECT_TRUE(voice.isReleased());
  render(9600);
  EXPECT_FALSE(voice.isActive());
}

TEST_F(VoiceTest, StartOnARunningVoiceFadesThenRestarts) {
  ASSERT_TRUE(play(69));
  render(4800);
  EXPECT_FALSE(play(81));  // queued behind a fade
  EXPECT_EQ(voice.effectiveSource().key, 81);
  EXPECT_EQ(voice.source().key, 69);
  const auto x = render(48000);
  EXPECT_EQ(voice.source().key, 81);
  EXPECT_NEAR(cents(frequency(x, 48000), 880.0), 0.0, 0.5);
}

TEST_F(VoiceTest, ChokeWithoutFadeStopsAtOnce) {
  ASSERT_TRUE(play(69));
  render(1024);
  voice.choke(product);
  EXPECT_FALSE(voice.isActive());
  EXPECT_EQ(peak(render(1024), 0, 1024), 0.0f);
}

TEST_F(VoiceTest, ChokeWithFadeFadesOut) {
  strip.layer.chokeFadeout = 10;  // 480 frames
  ASSERT_TRUE(play(69));
  render(1024);
  voice.choke(product);
  const auto x = render(2048);
  EXPECT_GT(peak(x, 0, 100), 0.5f);
  EXPECT_EQ(peak(x, 480, 2048), 0.0f);
  EXPECT_FALSE(voice.isActive());
}

TEST_F(VoiceTest, LongSliceRendersInPieces) {
  TestProduct big(48000, 8192);
  Voice v(0);
  ASSERT_TRUE(v.start(big, strip, strip.layer, strip.layer.region, {69, 127}, 0, 69, 1));
  big.renderBlock(v, 8192);
  EXPECT_GT(peak(std::vector<float>(big.out(0).begin(), big.out(0).end()), 8000, 8192), 0.9f);
}

TEST_F(VoiceTest, UnisonDetuneIsCentred) {
  // Panned hard apart, voice 0 alone is on the left and voice 1 alone on the right.
  strip.layer.sound.unison = 2;
  strip.layer.sound.unisonSpread = 100;
  strip.layer.sound.unisonPan = 1;
  ASSERT_TRUE(play(69));
  EXPECT_EQ(voice.unisonVoices(), 2u);
  const auto left = render(48000, 0);
  voice.stop(product);
  ASSERT_TRUE(play(69));
  const auto right = render(48000, 1);
  EXPECT_NEAR(cents(frequency(left, 48000), 440.0), -50.0, 0.5);
  EXPECT_NEAR(cents(frequency(right, 48000), 440.0), 50.0, 0.5);
}

TEST_F(VoiceTest, UnisonCountIsLimited) {
  struct Case {
    std::uint8_t unison;
    std::size_t voices;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}, {6, 6}, {9, 6}};
  for (const Case& c : cases) {
    strip.layer.sound.unison = c.unison;
    voice.stop(product);
    ASSERT_TRUE(play(69));
    EXPECT_EQ(voice.unisonVoices(), c.voices) << int(c.unison);
  }
}

// Until effect units make processors, the start fails and leaves the voice idle; with one,
// the voice renders through its unit after the sound has let go of it.
TEST_F(VoiceTest, InsertKeepsItsUnitOrLeavesTheVoiceIdle) {
  strip.layer.sound.insert.setType(Insert::Type::Tremolo);
  try {
    play(69);
  } catch (const std::exception&) {
  }
  if (voice.isActive()) {
    EXPECT_TRUE(voice.hasInsert());
    render(1024);
    strip.layer.sound.insert.setType(Insert::Type::None);  // the sound lets go of the unit
    render(1024);                                           // the voice still renders through it
    EXPECT_TRUE(voice.hasInsert());
  }
  voice.stop(product);
  EXPECT_FALSE(voice.hasInsert());
  strip.layer.sound.insert.setType(Insert::Type::None);
  ASSERT_TRUE(play(69));
  EXPECT_FALSE(voice.hasInsert());
  EXPECT_GT(peak(render(1024), 512, 1024), 0.9f);
}

TEST_F(VoiceTest, LowPassFiltersPassLowKeysAndCutHighOnes) {
  struct Case {
    bool first;
    int key;
    float low, high;
  } cases[] = {
      {true, 69, 0.8f, 1.2f},   // 440 Hz under a 1 kHz cutoff
      {true, 117, 0.0f, 0.05f}, // 7040 Hz, two and a half octaves above
      {false, 69, 0.8f, 1.2f},
      {false, 117, 0.0f, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto& sound = strip.layer.sound;
    sound.filter1.type = c.first ? KVPlug::Filters::Biquad::Type::LowPass : KVPlug::Filters::Biquad::Type::Off;
    sound.filter2.type = c.first ? KVPlug::Filters::SvfLTP::Type::Off : KVPlug::Filters::SvfLTP::Type::LowPass;
    sound.filter1.cutoff = sound.filter2.cutoff = 1000;
    voice.stop(product);
    ASSERT_TRUE(play(c.key));
    const float p = peak(render(9600), 4800, 9600);
    EXPECT_GE(p, c.low);
    EXPECT_LE(p, c.high);
  }
}

TEST_F(VoiceTest, LegatoNoteGlidesFromTheCurrentPitch) {
  strip.layer.polyMode = Layer::PolyMode::Mono;
  strip.layer.sound.glide = 100;
  product.continues = true;
  ASSERT_TRUE(play(69));
  render(4800);
  ASSERT_TRUE(play(81));  // continued, not queued
  EXPECT_EQ(voice.source().key, 81);
  const auto early = render(1200);
  render(24000);
  const auto late = render(24000);
  const double f0 = frequency(early, 48000, 0);
  EXPECT_GT(f0, 445.0);
  EXPECT_LT(f0, 870.0);
  EXPECT_NEAR(cents(frequency(late, 48000, 0), 880.0), 0.0, 0.5);
  EXPECT_EQ(product.created.load(), 1);  // the same oscillator went on
}

// A legato note that goes on with the last note's play under another unison count plays as
// that count's voice 0: detuned down half the spread among two, not detuned alone.
TEST_F(VoiceTest, ALegatoNoteWithAnotherUnisonCountDetunesItsPlay) {
  struct Case {
    std::uint8_t before, after;
    double cents;
  } cases[] = {{1, 2, -50.0}, {2, 1, 0.0}};
  strip.layer.polyMode = Layer::PolyMode::Mono;
  strip.layer.sound.unisonSpread = 100;
  strip.layer.sound.unisonPan = 1;  // voice 0 of two alone on the left
  product.continues = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.before));
    voice.stop(product);
    strip.layer.sound.unison = c.before;
    ASSERT_TRUE(play(69));
    render(4800);
    strip.layer.sound.unison = c.after;
    ASSERT_TRUE(play(81));  // continued, not queued
    ASSERT_EQ(voice.unisonVoices(), c.after);
    EXPECT_NEAR(cents(frequency(render(24000), 48000), 880.0), c.cents, 0.5);
  }
}

TEST_F(VoiceTest, GlideTimeZeroJumps) {
  strip.layer.polyMode = Layer::PolyMode::Mono;
  product.continues = true;
  ASSERT_TRUE(play(69));
  render(4800);
  ASSERT_TRUE(play(81));
  EXPECT_NEAR(cents(frequency(render(2400), 48000, 64), 880.0), 0.0, 0.5);  // past one block's ramp
}

TEST_F(VoiceTest, ParameterChangeReachesAPlayingNote) {
  ASSERT_TRUE(play(69));
  render(4800);
  strip.layer.sound.aeg.level[SoundParameters::Aeg::Sustain] = 0.25f;
  strip.layer.sound.aeg.time[SoundParameters::Aeg::Decay1] = 0;
  strip.layer.sound.aeg.time[SoundParameters::Aeg::Decay2] = 0;
  render(4800);
  EXPECT_GT(peak(render(4800), 0, 4800), 0.9f);  // unchanged until the engine says so
  product.parametersChanged = true;
  render(9600);
  product.parametersChanged = false;
  EXPECT_NEAR(peak(render(4800), 0, 4800), 0.25f, 0.02f);
}

// An edit that raises a sound's or a region offsets' change counter reaches the playing note
// once the plug-in is told of it (made without the mutex).
TEST_F(VoiceTest, EditedSoundAndOffsetsReachAPlayingNote) {
  for (const bool offsets : {false, true}) {
    SCOPED_TRACE(offsets ? "region offsets" : "the sound");
    strip.layer.sound.aeg.time[SoundParameters::Aeg::Decay1] = 0;
    strip.layer.sound.aeg.time[SoundParameters::Aeg::Decay2] = 0;
    strip.layer.region.offsets.emplace();
    ASSERT_TRUE(play(69));
    render(4800);
    if (offsets) {
      strip.layer.region.offsets->aeg.level[SoundParameters::Aeg::Sustain] = -0.75f;
      render(4800);
      EXPECT_GT(peak(render(4800), 0, 4800), 0.9f);  // not told yet
      strip.layer.region.offsets->touch();
      product.modelEdited();
    } else {
      strip.layer.sound.aeg.level[SoundParameters::Aeg::Sustain] = 0.25f;
      render(4800);
      EXPECT_GT(peak(render(4800), 0, 4800), 0.9f);
      strip.layer.sound.touch();
      product.modelEdited();
    }
    render(9600);
    EXPECT_NEAR(peak(render(4800), 0, 4800), 0.25f, 0.02f);
    voice.stop(product);
    strip.layer.sound.aeg.level[SoundParameters::Aeg::Sustain] = 1;
  }
}

// Offsets replaced, added or taken away under a playing note reach it, though the new object's
// own change counter may read as the old one's did.
TEST_F(VoiceTest, ReplacedRegionOffsetsReachAPlayingNote) {
  struct Case {
    const char* what;
    bool offsetsAtStart;       // a zero offsets object the note starts with
    bool lowSustainAtStart;    // its sustain lowered to 0.25 when the note starts
    bool replaceWithLow;       // replaced by an object whose sustain is lowered to 0.25
    float peakAfter;
  };
  const Case cases[] = {
      {"replaced", true, false, true, 0.25f},
      {"added", false, false, true, 0.25f},
      {"taken away", true, true, false, 1.0f},
  };
  strip.layer.sound.aeg.time[SoundParameters::Aeg::Decay1] = 0;
  strip.layer.sound.aeg.time[SoundParameters::Aeg::Decay2] = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    strip.layer.region.offsets.reset();
    if (c.offsetsAtStart) strip.layer.region.offsets.emplace();
    if (c.lowSustainAtStart) strip.layer.region.offsets->aeg.level[SoundParameters::Aeg::Sustain] = -0.75f;
    ASSERT_TRUE(play(69));
    render(9600);
    EXPECT_NEAR(peak(render(4800), 0, 4800), c.lowSustainAtStart ? 0.25f : 1.0f, 0.02f);
    if (c.replaceWithLow) {
      strip.layer.region.replaceOffsets().aeg.level[SoundParameters::Aeg::Sustain] = -0.75f;
    } else {
      strip.layer.region.dropOffsets();
    }
    product.modelEdited();
    render(9600);
    EXPECT_NEAR(peak(render(4800), 0, 4800), c.peakAfter, 0.02f);
    voice.stop(product);
  }
  strip.layer.region.offsets.reset();
}

TEST_F(VoiceTest, SendsFeedTheirBusBeforeOrAfterTheFaders) {
  struct Case {
    bool group, preFader;
    float level, layerVolume, stripVolume;
    float send, main;
  } cases[] = {
      {true, true, 0.5f, 0.5f, 1, 0.5f, 0.5f},     // group send before the group fader
      {true, false, 0.5f, 0.5f, 1, 0.25f, 0.5f},   // after it
      {true, false, 0.5f, 1, 0.5f, 0.5f, 0.5f},    // before the strip fader either way
      {false, true, 0.5f, 1, 0.5f, 0.5f, 0.5f},    // strip send before the strip fader
      {false, false, 0.5f, 1, 0.5f, 0.25f, 0.5f},  // after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(&c - cases));
    strip.layer.sound.sends = {};
    strip.sends = {};
    const auto set = [&](auto& send) {
      send.dest = 1;
      send.level = c.level;
      send.preFader = c.preFader;
    };
    if (c.group) set(strip.layer.sound.sends[0]);
    else set(strip.sends[0]);
    strip.layer.volume = c.layerVolume;
    strip.volume = c.stripVolume;
    voice.stop(product);
    ASSERT_TRUE(play(69));
    render(4800);
    std::vector<float> fx, main;
    for (int b = 0; b < 4; ++b) {
      product.renderBlock(voice, 1024);
      fx.insert(fx.end(), product.out(2).begin(), product.out(2).begin() + 1024);
      main.insert(main.end(), product.out(0).begin(), product.out(0).begin() + 1024);
    }
    EXPECT_NEAR(peak(fx, 0, fx.size()), c.send, 0.01f);
    EXPECT_NEAR(peak(main, 0, main.size()), c.main, 0.01f);
  }
}

TEST_F(VoiceTest, UnisonVoicesStartOneShareApart) {
  strip.layer.sound.unison = 4;
  strip.layer.sound.unisonStart = KVPlug::StartOffset::Value(std::in_place_index<1>, 40.0f);
  ASSERT_TRUE(play(69));
  for (std::size_t u = 0; u < 4; ++u) EXPECT_NEAR(voice.playPosition(u), 0.1 * double(u + 1), 1e-6) << u;
  EXPECT_EQ(voice.playPosition(4), -1.0);
}

TEST_F(VoiceTest, APanEntryOfZeroSettlesWhereNoEntryDoes) {
  strip.layer.pan = 0.5f;
  ASSERT_TRUE(play(69));
  const float without = peak(render(9600, 0), 4800, 9600);
  strip.layer.rows[0] = Modulation::Entry(Modulation::Source(12), Modulation::Dest::Pan, 0.0f, false);
  strip.layer.rows[0].alwaysActive = true;
  voice.stop(product);
  ASSERT_TRUE(play(69));
  const float with = peak(render(9600, 0), 4800, 9600);
  EXPECT_NEAR(without, 0.5f, 0.01f);
  EXPECT_NEAR(with, without, 0.01f);
  // Velocity 127 through an amount of 0.5 takes the pan to the right end.
  strip.layer.rows[0] = Modulation::Entry(Modulation::Source(12), Modulation::Dest::Pan, 0.5f, false);
  voice.stop(product);
  ASSERT_TRUE(play(69));
  EXPECT_LT(peak(render(9600, 0), 4800, 9600), 0.02f);
}

// A note whose row swings the pan, on a voice whose last note settled its mix with no such row:
// the pan swings from the note's start on. The left channel's peak over each hundredth of a
// second follows the LFO.
TEST_F(VoiceTest, APanRowOfTheNextNoteSwingsItsPan) {
  strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
  strip.layer.sound.filter1.cutoff = 8000;
  ASSERT_TRUE(play(69));
  const float settled = peak(render(19200, 0), 14400, 19200);
  strip.layer.sound.lfo[0].rate = 5.0f;
  strip.layer.rows[0] = Modulation::Entry(Modulation::Source::Lfo1, Modulation::Dest::Pan, 0.9f, false);
  voice.stop(product);
  ASSERT_TRUE(play(69));
  const std::vector<float> left = render(48000, 0);
  float low = settled, high = 0;
  for (std::size_t at = 9600; at + 480 <= left.size(); at += 480) {
    low = std::min(low, peak(left, at, at + 480));
    high = std::max(high, peak(left, at, at + 480));
  }
  EXPECT_GT(settled, 0.1f);
  EXPECT_GT(high - low, 0.5f * settled);
}

// Controllers, bend, pressure and the X-controllers reach a playing note through its rows: each
// source bends the pitch by 1200 cents times its value (through the row's curve table) once the
// row's glide has settled. The voice plays each case on one channel, then again on another: a
// note reads the channel it was taken up on.
TEST_F(VoiceTest, MidiDrivenSourcesFollowTheChannelWhileTheNotePlays) {
  using Ch = KVPlug::InstrumentChannels::Channel;
  struct Case {
    const char* name;
    std::uint16_t source;
    void (*change)(Ch&);
    float value;
  } cases[] = {
      {"pitch bend", 15, [](Ch& c) { c.setPitchBend(0, 96); }, 0.5f},
      {"mod wheel", 16, [](Ch& c) { c.setController(1, 127); }, 1},
      {"channel pressure", 17, [](Ch& c) { c.setChannelPressure(127); }, 1},
      {"the key's pressure before the channel's", 17,
       [](Ch& c) {
         c.setChannelPressure(127);
         c.setKeyPressure(69, 32);
       },
       32 / 127.0f},
      {"aftertouch", 18, [](Ch& c) { c.setKeyPressure(69, 127); }, 1},
      {"another key's pressure", 18, [](Ch& c) { c.setKeyPressure(70, 127); }, 0},
      {"X-controller 1 on controller 7", 21, [](Ch& c) { c.setController(7, 127); }, 1},
      {"controller 74", 37 + 74, [](Ch& c) { c.setController(74, 127); }, 1},
  };
  product.xcontrols[0] = {7, 0};
  for (const Case& c : cases) {
    for (const int channel : {0, 1}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(channel);
      strip.channel = Midi::Channel(channel);
      Ch& ch = product.channelState(std::uint8_t(channel));
      ch.resetControllers();
      ch.setPitchBend(0, 64);
      ch.setChannelPressure(0);
      for (int k = 0; k < 128; ++k) ch.setKeyPressure(std::uint8_t(k), 0);
      expectPitchRowFollows(c.source, [&] { c.change(ch); }, c.value);
    }
  }
}

// What a row reads also comes from the product's settings: a change there reaches a playing note
// with nothing new on the channel (an X-controller assigned to another controller; 14-bit
// controllers turned on, whose rows read the LSB from the next slice).
TEST_F(VoiceTest, TheProductsControllerSettingsReachAPlayingNote) {
  using Ch = KVPlug::InstrumentChannels::Channel;
  struct Case {
    const char* name;
    int source;
    void (*before)(Ch&, TestProduct&);
    void (*change)(TestProduct&);
    float value;
  };
  const Case cases[] = {
      {"X-controller 1 moved from controller 7 to 74", 21,
       [](Ch& ch, TestProduct& p) {
         ch.setController(7, 0);
         ch.setController(74, 127);
         p.xcontrols[0] = {7, 0};
       },
       [](TestProduct& p) { p.xcontrols[0] = {74, 0}; }, 1.0f},
      {"14-bit controllers turned on under controller 1", 16,
       [](Ch& ch, TestProduct& p) {
         ch.setController(1, 0);
         ch.setController(33, 127);
         p.fineControllers = false;
       },
       [](TestProduct& p) { p.fineControllers = true; }, 127 / 16383.0f},
      // A move of a controller under the mode, at one parity of the channel's count of writes
      // and at the other (two more before the note): the note's reading keeps the count and the
      // mode together, and a count packed over the mode's bit misses one of the two.
      {"controller 1 moved under 14-bit controllers", 16,
       [](Ch& ch, TestProduct& p) {
         ch.setController(1, 0);
         ch.setController(33, 0);
         p.fineControllers = true;
       },
       [](TestProduct& p) { p.channelState(0).setController(1, 64); }, 64 * 128 / 16383.0f},
      {"controller 1 moved under 14-bit controllers, two writes more", 16,
       [](Ch& ch, TestProduct& p) {
         ch.setController(1, 0);
         ch.setController(33, 0);
         ch.setController(2, 0);
         ch.setController(3, 0);
         p.fineControllers = true;
       },
       [](TestProduct& p) { p.channelState(0).setController(1, 64); }, 64 * 128 / 16383.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ch& ch = product.channelState(0);
    ch.resetControllers();
    c.before(ch, product);
    expectPitchRowFollows(c.source, [&] { c.change(product); }, c.value, true);
  }
}

// Controller 1 read with its LSB once 14-bit controllers are on.
TEST_F(VoiceTest, FineControllersReadTheirLsb) {
  Voice& v = voice;
  product.fineControllers = true;
  KVPlug::InstrumentChannels::Channel& ch = product.channelState(0);
  ch.setController(1, 64);
  ch.setController(33, 0);
  ASSERT_TRUE(play(69));
  EXPECT_FLOAT_EQ(v.controllerValue(product, Modulation::Source(16)), 64 * 128 * 6.103888e-05f);
  product.fineControllers = false;
  EXPECT_FLOAT_EQ(v.controllerValue(product, Modulation::Source(16)), 64 / 127.0f);
}

// Random draws once per row at note start: a note keeps its value, the next note draws anew.
TEST_F(VoiceTest, RandomRowsDrawAtEveryNoteAndHoldWhileItPlays) {
  strip.layer.rows[0] = Modulation::Entry(Modulation::Source(19), Modulation::Dest::PitchRaw, 1200, false);
  std::vector<double> pitches;
  for (int n = 0; n < 4; ++n) {
    voice.stop(product);
    ASSERT_TRUE(play(69));
    const auto x = render(38400);
    const double early = cents(frequency(std::vector<float>(x.begin(), x.begin() + 19200), 48000), 440.0);
    const double late = cents(frequency(x, 48000, 19200), 440.0);
    EXPECT_NEAR(early, late, 0.5);
    EXPECT_GE(late, -1200.5);
    EXPECT_LT(late, 1200.5);
    pitches.push_back(late);
  }
  std::sort(pitches.begin(), pitches.end());
  EXPECT_GT(pitches.back() - pitches.front(), 1.0) << "four notes drew the same value";
}

// BPM/R: log2 of the host's tempo over the wave's, 0 for a wave without a tempo.
TEST_F(VoiceTest, BpmRatioComparesTheHostTempoWithTheWaves) {
  strip.layer.rows[0] = Modulation::Entry(Modulation::Source(20), Modulation::Dest::PitchRaw, 1200, false);
  struct Case {
    double host;
    float wave;
    float value;
  } cases[] = {{120, 120, 0}, {120, 240, -1}, {180, 120, float(std::log2(1.5))}, {120, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    SCOPED_TRACE(c.wave);
    product.processInfo.tempo = c.host;
    strip.layer.region.src.waveTempo = c.wave;
    voice.stop(product);
    ASSERT_TRUE(play(69));
    const double expected = 1200.0 * curveValue(strip.layer.rows[0].sourceCurve, c.value);
    EXPECT_NEAR(cents(frequency(render(24000), 48000, 12000), 440.0), expected, 1.0);
  }
}

// Cyclic spread turns the detune once in 2^(spread / 1200) s: with 1200 cents once in two
// seconds, down to -600 cents a quarter in and up to +600 three quarters in. Voice u of n turns
// u / (n - 1) of a cycle later, so the first and the last of two voices move together.
TEST_F(VoiceTest, CyclicSpreadTurnsTheDetune) {
  strip.layer.sound.unison = 2;
  strip.layer.sound.unisonSpread = 1200;
  strip.layer.sound.unisonPan = 1;
  strip.layer.sound.unisonCyclicSpread = true;
  ASSERT_TRUE(play(69));
  std::vector<float> left, right;
  for (int done = 0; done < 96000; done += 1024) {
    product.renderBlock(voice, 1024);
    left.insert(left.end(), product.out(0).begin(), product.out(0).begin() + 1024);
    right.insert(right.end(), product.out(1).begin(), product.out(1).begin() + 1024);
  }
  const auto around = [](const std::vector<float>& x, std::size_t centre) {
    return cents(frequency(std::vector<float>(x.begin() + std::ptrdiff_t(centre - 1500),
                                              x.begin() + std::ptrdiff_t(centre + 1500)),
                           48000, 0),
                 440.0);
  };
  for (const auto* x : {&left, &right}) {
    EXPECT_NEAR(around(*x, 24000), -600.0, 5.0);
    EXPECT_NEAR(around(*x, 48000), 0.0, 40.0);
    EXPECT_NEAR(around(*x, 72000), 600.0, 5.0);
  }
}

// Key and velocity over the layer's and the strip's ranges, clamped, velocities through the
// note's velocity curve: 1200 cents times the value.
TEST_F(VoiceTest, KeyAndVelocitySourcesOverTheirRanges) {
  struct Case {
    const char* name;
    std::uint16_t source;
    int key, velocity;
    float value;
  } cases[] = {
      {"Key", 9, 63, 100, 63 / 127.0f},
      {"Key/R inside", 10, 63, 100, 0.25f},
      {"Key/R above", 10, 80, 100, 1.0f},
      {"Key/P", 11, 60, 100, 0.25f},
      {"Vel", 12, 60, 127, 1.0f},
      {"Vel/R", 13, 60, 96, 32 / 63.0f},
      {"Vel/P", 14, 60, 50, 0.5f},
  };
  strip.layer.bounds = {{60, 64}, {72, 127}};
  strip.range = {{48, 0}, {96, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    strip.layer.rows[0] = Modulation::Entry(Modulation::Source(c.source), Modulation::Dest::PitchRaw, 1200, false);
    voice.stop(product);
    ASSERT_TRUE(play(c.key, c.velocity));
    const double root = 440.0 * std::exp2((c.key - 69) / 12.0);
    const double expected = 1200.0 * curveValue(strip.layer.rows[0].sourceCurve, c.value);
    EXPECT_NEAR(cents(frequency(render(19200), 48000), root), expected, 1.0);
  }
  // A velocity curve that halves every velocity reaches the velocity sources.
  auto half = KVLib::makeRef<VelocityCurve>();
  for (std::size_t i = 0; i < VelocityCurve::size; ++i) half->values[i] = std::int8_t(i / 2);
  strip.velocityCurve = half;
  strip.layer.rows[0] = Modulation::Entry(Modulation::Source(12), Modulation::Dest::PitchRaw, 1200, false);
  voice.stop(product);
  ASSERT_TRUE(play(69, 127));
  EXPECT_NEAR(cents(frequency(render(19200), 48000), 440.0),
              1200.0 * curveValue(strip.layer.rows[0].sourceCurve, 63 / 127.0f), 1.0);
}
