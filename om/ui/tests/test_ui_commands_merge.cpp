// Merged waves and wavetables from sox-made waves: lengths at the merged rate, every wave's
// segments at their new places, roots, names, resampled content, one undo step each.
#include "editortest.h"
#include "undotest.h"

#include <om/ui/commands/merge.h>
#include <om/ui/core/product.h>

#include <om/model/wave.h>

#include <kvplug/wave/analysis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace OM::Ui;
using ModelTest::seg;
using ModelTest::SegMode;
using KVPlug::Wave::Range;

namespace {

// Builds waves with the sox command line tool, adds them to an empty bank and joins them with
// mergeWaves, or cuts them into a table with createWavetable. Each test sets ranges, roots and
// segments under a ProductLock, then checks the returned wave's info and samples. Tests that count
// undo steps clear the queue after their setup, so that just the command under test is counted.
// The slot editor made in SetUp is what both commands work through, and it also gives the product
// to lock.
class MergeWaves : public EditorTest::Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    install(build.bank({}));
    slot = std::make_unique<SlotEditor>(editor(), KVLib::Ref<OM::ProgramSlot>());
  }
  void TearDown() override {
    // The slot editor was built on the fixture's editor, so it goes first, before the base class
    // tears its own state down.
    slot.reset();
    Fixture::TearDown();
  }
  OM::Bank& bank() { return plugin->editedBank(); }
  // A 440 Hz sine of the frames at the rate, in the bank.
  KVLib::Ref<OM::Wave> sine(const std::string& name, std::uint32_t frames, std::uint32_t rate = 44100) {
    const std::string file = (build.dir / (name + ".wav")).string();
    WaveTest::run("sox -r " + std::to_string(rate) + " -c 1 -n -b 16 '" + file + "' synth " + std::to_string(frames) +
                  "s sine 440 2>&1");
    auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *build.context);
    w->setName(std::string(name));
    // The wave is decoded and named before the lock is taken, so the lock covers just the change
    // to the bank.
    ProductLock lock(slot->root());
    bank().addWave(w);
    return w;
  }
  // Sines of 440 Hz on the left and 660 Hz on the right, in the bank.
  KVLib::Ref<OM::Wave> stereo(const std::string& name, std::uint32_t frames) {
    const std::string file = (build.dir / (name + ".wav")).string();
    WaveTest::run("sox -r 44100 -c 2 -n -b 16 '" + file + "' synth " + std::to_string(frames) +
                  "s sine 440 sine 660 2>&1");
    auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *build.context);
    w->setName(std::string(name));
    ProductLock lock(slot->root());
    bank().addWave(w);
    return w;
  }
  // Counts the actions held in the queue, so it means "since the last clear", not "since the test
  // began".
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  std::unique_ptr<SlotEditor> slot;
};

TEST_F(MergeWaves, SameRateJoinsThePlayRangesAndMovesEverySegment) {
  auto a = sine("Kick", 1000), b = sine("B", 2000);
  // Takes the name "Kick (1)" in advance. With "Kick" held by the first wave, the merged wave has
  // to go on to "Kick (2)".
  sine("Kick (1)", 10);
  {
    ProductLock lock(slot->root());
    // Leaves 500 of the 1000 frames in play, while b keeps its 2000, hence 2500 merged frames. A
    // segment of a moves back by the 100 frames cut off, so 150..250 becomes 50..150. A segment of
    // b moves on by a's 500 played frames, so 0..200 becomes 500..700 and 1000 becomes 1500.
    a->info().start = 100;
    a->info().end = 600;
    a->info().rootKey = 60;
    b->info().rootKey = 60;
    ModelTest::setSegments(*a, {seg(150, 250, SegMode::Forward, "a loop")});
    ModelTest::setSegments(*b, {seg(0, 200, SegMode::Slice, "b slice"), seg(1000, 1100, SegMode::None, "b range")});
  }
  editor().undoQueue().clear();
  // Taken after the segments and roots are set, so the comparison after undo covers exactly what
  // the merge did, including the wave it added to the bank.
  const std::string before = UndoTest::writerBytes(bank());
  auto merged = mergeWaves(*slot, {a, b});
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->name(), "Kick (2)");
  EXPECT_EQ(merged->info().frames, 2500u);
  EXPECT_EQ(merged->info().range(), (Range{0, 2500}));
  EXPECT_EQ(merged->info().rootKey, 60);
  const auto& loops = merged->info().loops;
  // Stops the test here if the count is off, since the lines below index the list.
  ASSERT_EQ(loops.size(), 3u) << "every wave's segments, not only the first's";
  EXPECT_EQ(loops[0].start, 50u);
  EXPECT_EQ(loops[0].end, 150u);
  EXPECT_EQ(loops[1].name, "b slice");
  EXPECT_EQ(loops[1].start, 500u);
  EXPECT_EQ(loops[1].end, 700u);
  EXPECT_EQ(loops[1].mode, SegMode::Slice);
  EXPECT_EQ(loops[2].start, 1500u);
  EXPECT_EQ(bank().waves.back(), merged);
  EXPECT_EQ(steps(), 1u);
  editor().undo();
  EXPECT_EQ(UndoTest::writerBytes(bank()), before);
}

TEST_F(MergeWaves, OtherRatesAreResampledToTheirOwedLength) {
  struct Case {
    std::uint32_t firstRate, firstFrames, secondRate, secondFrames, merged, segmentStart;
  };
  // The first wave sets the rate and later ones are converted to it, with fractions dropped. In
  // the first row 22050 frames at 22050 Hz become 44100, and the segment at 1000 lands on 44100 +
  // 2000 = 46100. In the second, 1001 * 48000 / 44100 = 1089.5 gives 1089 frames, and 1000 * 48000
  // / 44100 = 1088.4 gives 1088, each after the first wave's 100 frames.
  const std::vector<Case> cases = {
      {44100, 44100, 22050, 22050, 88200, 46100},
      {48000, 100, 44100, 1001, 100 + 1089, 100 + 1088},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondRate);
    // The rate is part of the name because both rows share one bank and one folder; a repeated
    // name would write over the earlier row's file.
    auto a = sine("first" + std::to_string(c.firstRate), c.firstFrames, c.firstRate);
    auto b = sine("second" + std::to_string(c.secondRate), c.secondFrames, c.secondRate);
    {
      ProductLock lock(slot->root());
      a->info().rootKey = 60;
      b->info().rootKey = 62;
      // The end is held to the wave's length: in the second row it is 1001, not 2000, which leaves
      // a segment of one frame.
      ModelTest::setSegments(*b, {seg(1000, std::min<std::uint32_t>(2000, c.secondFrames), SegMode::Forward)});
    }
    auto merged = mergeWaves(*slot, {a, b});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->info().frames, c.merged);
    EXPECT_EQ(merged->info().sampleRate, c.firstRate);
    // Keys 60 and 62 disagree, so the merged wave takes neither and gets 255; the test above shows
    // that equal roots are kept.
    EXPECT_EQ(merged->info().rootKey, 255) << "roots differ";
    ASSERT_EQ(merged->info().loops.size(), 1u);
    EXPECT_EQ(merged->info().loops[0].start, c.segmentStart);
    // The resampled part is still a full-scale sine.
    KVPlug::Wave::Analysis analysis(*merged->source(), Range{0, merged->info().frames});
    // Fifty frames are left out at the join and at the end, where the resampler has no full run of
    // neighbours to work on. Even the short second row still spans about nine cycles of 440 Hz,
    // enough to reach the peak.
    EXPECT_NEAR(analysis.peak(Range{c.firstFrames + 50, c.merged - 50}), 1.0, 0.05);
  }
}

// The merged wave has the first wave's channels: a stereo wave joins a mono one as the mean of its
// channels, a mono wave joins a stereo one in both channels.
TEST_F(MergeWaves, ChannelsFollowTheFirstWave) {
  const struct {
    bool stereoFirst;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stereoFirst ? "stereo, then mono" : "mono, then stereo");
    // Different lengths, 300 and 200 frames, make the join fall at a different place in each pass,
    // so a mixed-up order can't go unnoticed.
    auto mono = sine(c.stereoFirst ? "m2" : "m1", 300);
    auto two = stereo(c.stereoFirst ? "s2" : "s1", 200);
    const KVLib::Ref<OM::Wave>& first = c.stereoFirst ? two : mono;
    const KVLib::Ref<OM::Wave>& second = c.stereoFirst ? mono : two;
    auto merged = mergeWaves(*slot, {first, second});
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->info().frames, 500u);
    const auto out = merged->source()->load0(0, 500);
    const auto m = mono->source()->load0(0, 300);
    const auto s = two->source()->load0(0, 200);
    // Has to hold before the loops below, which read channel 1 of the result in the stereo pass.
    ASSERT_EQ(out.channels(), c.stereoFirst ? 2 : 1);
    ASSERT_EQ(s.channels(), 2);
    // Whichever wave comes second begins at the other's length: the mono one at 200 after the
    // stereo, the stereo one at 300 after the mono.
    const std::uint32_t monoAt = c.stereoFirst ? 200 : 0, stereoAt = c.stereoFirst ? 0 : 300;
    for (std::uint32_t f = 0; f < 300; ++f)
      for (std::uint8_t ch = 0; ch < out.channels(); ++ch)
        ASSERT_FLOAT_EQ(out[ch][monoAt + f], m[0][f]) << "frame " << f << " channel " << int(ch);
    for (std::uint32_t f = 0; f < 200; ++f) {
      if (c.stereoFirst) {
        ASSERT_FLOAT_EQ(out[0][stereoAt + f], s[0][f]) << f;
        ASSERT_FLOAT_EQ(out[1][stereoAt + f], s[1][f]) << f;
      } else {
        // The merged wave keeps the first one's 16 bits: the mean within one step of them.
        ASSERT_NEAR(out[0][stereoAt + f], (s[0][f] + s[1][f]) * 0.5f, 1.01 / 32768) << f;
      }
    }
  }
}

TEST_F(MergeWaves, OneWaveComesBackAndNoneGivesNothing) {
  auto a = sine("A", 100);
  editor().undoQueue().clear();
  // Compares references: a single wave is handed back itself, not as a copy, which is why no undo
  // step is made and the bank still holds one wave.
  EXPECT_EQ(mergeWaves(*slot, {a}), a);
  EXPECT_FALSE(mergeWaves(*slot, {}));
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(bank().waves.size(), 1u);
}

TEST_F(MergeWaves, AWavetableOfCycles) {
  auto a = sine("Pad", 20000);
  editor().undoQueue().clear();
  std::vector<Range> cycles;
  // Eight pieces of 100 frames, 2000 apart, the last at 14000..14100 and so well inside the 20000.
  // Each is stretched to 2048 frames, which gives 8 * 2048 = 16384.
  for (std::uint32_t i = 0; i < 8; ++i) cycles.push_back({i * 2000, i * 2000 + 100});
  auto table = createWavetable(*slot, a, cycles, 2048, 44100);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->name(), "Pad_WT");
  EXPECT_EQ(table->info().frames, 16384u);
  EXPECT_TRUE(table->isWavetable());
  // One segment over the first 2048 frames tells the cycle length for the whole table; there isn't
  // one per cycle.
  ASSERT_EQ(table->info().loops.size(), 1u);
  EXPECT_EQ(table->info().loops[0].name, "cycle");
  EXPECT_EQ(table->info().loops[0].end, 2048u);
  EXPECT_EQ(table->info().loops[0].mode, SegMode::Forward);
  // A cycle of 2048 frames at 44100 Hz repeats 21.53 times a second. 69 + 12 * log2(21.53 / 440)
  // is about 16.77, so 17 is the nearest key and the fine tune is negative. The 440 Hz of the
  // source plays no part in it.
  EXPECT_EQ(table->info().rootKey, 17) << "21.53 Hz";
  EXPECT_EQ(table->info().fineTune, -24);
  EXPECT_EQ(table->info().bits, 32u) << "the default sample format is float";
  EXPECT_EQ(steps(), 1u);
  // Made after the step count has been checked. The same call again finds "Pad_WT" taken and
  // numbers the new name.
  EXPECT_EQ(createWavetable(*slot, a, cycles, 2048, 44100)->name(), "Pad_WT (1)");
}

} // namespace
