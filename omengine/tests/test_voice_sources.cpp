// What a voice plays of its region: a wave-matrix cell chosen from the note's modulation values
// and round-robin counts, the loop inputs handed to its oscillator, and a wave that goes on
// past its end.
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace OMEngine {
namespace {

using KVPlug::Synth::Oscillator;
using Testing::TestProduct;
using Testing::TestSource;
using Testing::TestStrip;

// A sine that ends after `length` frames of each play and keeps the loop-start input it read.
class EndingSine final : public KVPlug::Synth::SynthOscillator {
public:
  EndingSine() : SynthOscillator(KVPlug::Synth::OscillatorType::Sine) {}
  bool init(const KVPlug::DSPContext& c, PlayState& s, Trigger t) const noexcept override {
    left[&s] = length;
    return SynthOscillator::init(c, s, t);
  }
  KVPlug::Synth::RenderResult render(const KVPlug::DSPContext& c, float* const* out, int offset, int frames,
                                     int blockLength, std::uint8_t channels, PlayState& s,
                                     short keyScale) const noexcept override {
    if (s.inputBuffers[2]) loopStart = s.inputBuffers[2][0];
    if ((s.inputMask & 2) != 0 && s.inputBuffers[1]) pwm = s.inputBuffers[1][0];
    int& n = left[&s];
    const int done = std::min(frames, n);
    auto r = SynthOscillator::render(c, out, offset, done, blockLength, channels, s, keyScale);
    n -= done;
    if (n == 0) s.done = 1;
    return {r.channels, done};
  }
  const Inputs& inputs() const override {
    static const Inputs map{{"pitch", 0}, {"pwm", 1}, {"loop_start", 2}, {"loop_end", 3}};
    return map;
  }
  int length = 1 << 30;
  mutable std::map<const PlayState*, int> left;
  mutable float loopStart = -99, pwm = -99;
};

// Two cells: velocity above the middle plays the second.
class MatrixRegion final : public SourceMapping {
public:
  OscillatorSource& source() override { return cells[0]; }
  OscillatorSource& sourceFor(const SourceChoice& choice, Midi::Note) override {
    seen = choice.modulation(Modulation::Source(12));
    counts = {choice.count(RRSource::Default, 7), choice.count(RRSource::Program, 7)};
    return cells[seen > 0 ? 1 : 0];
  }
  std::array<TestSource, 2> cells;
  float seen = -99;
  std::vector<int> counts;
};

class VoiceSources : public ::testing::Test {
protected:
  VoiceSources() : product(48000, 1024), voice(0) { voice.allocateScratch(product); }
  bool play(SourceMapping& region, int key, int velocity) {
    return voice.start(product, strip, strip.layer, region, {std::int8_t(key), std::int8_t(velocity)}, 0,
                       std::uint8_t(key), ++serial);
  }
  std::vector<float> render(int frames) {
    std::vector<float> r;
    for (int done = 0; done < frames; done += 256) {
      product.renderBlock(voice, 256);
      r.insert(r.end(), product.out(0).begin(), product.out(0).begin() + 256);
    }
    return r;
  }
  TestProduct product;
  TestStrip strip;
  Voice voice;
  std::uint64_t serial = 0;
};

TEST_F(VoiceSources, AWaveMatrixPicksItsCellFromTheNote) {
  MatrixRegion region;
  region.cells[1].root = 57;
  strip.noteCounter = 3;
  struct Case {
    int velocity;
    const OscillatorSource* plays;
    float cents;
  } cases[] = {{127, &region.cells[1], 1200}, {20, &region.cells[0], 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.velocity);
    ASSERT_TRUE(play(region, 69, c.velocity));
    EXPECT_EQ(voice.source().source, c.plays);
    EXPECT_NEAR(voice.targetPitch(), c.cents, 1e-3f);
    // Velocity is unipolar: its 0..1 reads -1..1.
    EXPECT_NEAR(region.seen, 2.0f * float(c.velocity) / 127.0f - 1.0f, 1e-5f);
    EXPECT_EQ(region.counts, (std::vector<int>{7, 3}));  // the matrix's own count, the strip's
    voice.stop(product);
  }
}

TEST_F(VoiceSources, LoopAndPulseInputsReachTheOscillator) {
  EndingSine osc;
  product.oscillator = &osc;
  strip.layer.sound.pwm = 0.25f;
  strip.layer.rows[0] = Modulation::Entry(Modulation::Source(12), Modulation::Dest::LoopStart, 0.5f, false);
  ASSERT_TRUE(play(strip.layer.region, 69, 127));
  render(256);
  EXPECT_NEAR(osc.loopStart, 0.5f, 1e-5f);  // velocity 127 through 0.5
  EXPECT_NEAR(osc.pwm, 0.25f, 1e-5f);
}

// "Param 000" to "Param 127" read the engine's values as they stand at every block: a row
// follows a value changed while the note plays, and reads no other slot.
TEST_F(VoiceSources, AutomationParametersAreLiveSources) {
  EndingSine osc;
  product.oscillator = &osc;
  for (const std::uint8_t slot : {0, 5, 127}) {
    SCOPED_TRACE(int(slot));
    product.setParamSourceValue(slot, 0.25f);
    strip.layer.rows[0] = Modulation::Entry(Modulation::paramSource(slot), Modulation::Dest::LoopStart, 1.0f, false);
    ASSERT_TRUE(play(strip.layer.region, 69, 127));
    render(256);
    // Through the row's default curve, a table of 256 steps.
    EXPECT_NEAR(osc.loopStart, 0.25f, 5e-3f);
    product.setParamSourceValue(slot, -0.5f);
    product.setParamSourceValue(slot == 0 ? 1 : 0, 0.9f);
    // A row on a parameter glides like a controller's, a 32nd of the way each block.
    render(16384);
    EXPECT_NEAR(osc.loopStart, -0.5f, 5e-3f);
    voice.stop(product);
    for (std::size_t i = 0; i < Plugin::paramSources; ++i) product.setParamSourceValue(i, 0.0f);
  }
  EXPECT_THROW(product.setParamSourceValue(Plugin::paramSources, 1.0f), std::out_of_range);
  EXPECT_EQ(product.paramSourceLive(Plugin::paramSources), nullptr);
}

// At the end of a wave whose source goes on, the product is told (restart): it plays on in the
// slot and queues the next part on the voice, which takes it up after a short fade. Without it
// the voice stops at the end.
TEST_F(VoiceSources, AWaveThatGoesOnPastItsEnd) {
  EndingSine osc;
  osc.length = 3000;
  product.oscillator = &osc;
  Testing::TestRegion& next = strip.layer.addRegion({{0, 0}, {127, 127}});
  next.src.root = 57;
  for (const bool continuing : {true, false}) {
    SCOPED_TRACE(continuing ? "goes on" : "ends");
    strip.layer.region.src.continuing = continuing;
    int restarts = 0;
    product.onStarted = [&](Voice& v, Oscillator::PlayState& slot, OscillatorSource&, bool restart) {
      if (!restart) return;
      ++restarts;
      // The slot plays on under the fade; the next part waits for its end.
      Oscillator::Trigger t;
      t.key = 69;
      t.velocity = 127;
      osc.init(product.context, slot, t);
      EXPECT_FALSE(v.start(product, strip, strip.layer, next, {69, 127}, 0, 69, v.serial()));  // queued
    };
    ASSERT_TRUE(play(strip.layer.region, 69, 127));
    const auto out = render(5120);  // the next part (3000 frames again) still plays
    EXPECT_EQ(restarts, continuing ? 1 : 0);
    EXPECT_EQ(voice.isActive(), continuing);
    if (continuing) {
      EXPECT_EQ(voice.source().region, &next);
      EXPECT_NEAR(voice.targetPitch(), 1200.0f, 1e-3f);
      EXPECT_GT(*std::max_element(out.begin() + 3500, out.end()), 0.5f);  // the next part sounds
    } else {
      EXPECT_LT(*std::max_element(out.begin() + 3100, out.end()), 1e-6f);
    }
    voice.stop(product);
    product.onStarted = nullptr;
  }
}

} // namespace
} // namespace OMEngine
