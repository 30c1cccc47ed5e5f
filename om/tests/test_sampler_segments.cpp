/*
 * Checks how the end-of-release events of a note sequence become the numbers, root key, values and
 * bounds of a wave segment. The sequence tests go through segments(), which drains a
 * SequenceProcessor and hands its EndOfRelease events, in order, to a single SegmentFacts. That
 * object counts as it goes, so the order and number of its next() calls decide the results. The
 * last test leaves sequences aside and races a NamePattern between two threads.
 */
#include <om/sampler/segments.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using OM::SamplerPreset;
using OM::Sampling::SegmentFacts;
using OM::Sampling::SequenceProcessor;
using Axis = SamplerPreset::MidiAxis;
using T = Axis::Type;

namespace {

SamplerPreset settings(Axis a0, Axis a1 = {}, Axis a2 = {}) {
  SamplerPreset s;
  s.axes = {a0, a1, a2};
  return s;
}

// The facts of every segment of a whole sequence, one per end of release.
std::vector<OM::WaveNameFacts> segments(const SamplerPreset& s) {
  SequenceProcessor p(1000, s);
  SegmentFacts facts(s);
  std::vector<OM::WaveNameFacts> out;
  while (auto e = p.next())
    if (e->kind == SequenceProcessor::EndOfRelease) out.push_back(facts.next(*e));
  return out;
}

} // namespace

TEST(SamplerSegments, KeyStepsWidenTheKeys) {
  struct Case {
    int lo, hi, step;
    std::vector<std::pair<int, int>> keys;
  };
  const Case cases[] = {
      {60, 64, 4, {{59, 62}, {63, 66}}},  // each key from one below to two above
      {60, 62, 2, {{60, 61}, {62, 63}}},
      {60, 63, 3, {{60, 61}, {63, 64}}},
      {123, 127, 4, {{122, 125}, {126, 127}}},
      {0, 1, 1, {{0, 0}, {1, 1}}},
      {0, 0, 8, {{0, 4}}},
  };
  for (const auto& c : cases) {
    // Half the step, rounded down, reaches above the played key and one key less reaches below it,
    // clamped to 0..127. At step 4 key 127 gives 126..129, cut to 127; at step 8 key 0 gives
    // -3..4, cut to 0.
    const auto got = segments(settings({T::Key, 128, std::uint8_t(c.lo), std::uint8_t(c.hi), std::uint8_t(c.step)}));
    ASSERT_EQ(got.size(), c.keys.size()) << c.lo << ".." << c.hi << " step " << c.step;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].bounds->low.key, c.keys[i].first) << c.lo << " step " << c.step << " #" << i;
      EXPECT_EQ(got[i].bounds->high.key, c.keys[i].second) << c.lo << " step " << c.step << " #" << i;
    }
  }
}

TEST(SamplerSegments, CountersVelocitiesAndValues) {
  const auto got = segments(settings({T::Key, 128, 60, 62, 1}, {T::Vel, 128, 0, 127, 2}, {T::CC, 74, 0, 127, 1}));
  // Three keys, two velocity divisions, two controller values: twelve segments.
  ASSERT_EQ(got.size(), 12u);
  // The note number moves on with the key, once per 2 x 2 = 4 segments, while the sample number
  // runs through all twelve without restarting.
  const long long n[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].noteNumber, n[i]) << i;
    EXPECT_EQ(got[i].sampleNumber, (long long)(i + 1)) << i;
    EXPECT_EQ(got[i].rootKey, got[i].note->key) << i;
  }
  // Velocity 64 then 127 (the division is 64 wide); the controller 0 then 127 inside each.
  EXPECT_EQ(got[0].values, (std::vector<std::uint8_t>{64, 0}));
  // The values leave out the Key axis and list velocity before controller. The last axis changes
  // fastest, so velocity 127 first appears at index 2.
  EXPECT_EQ(got[1].values, (std::vector<std::uint8_t>{64, 127}));
  EXPECT_EQ(got[2].values, (std::vector<std::uint8_t>{127, 0}));
  EXPECT_EQ(got[0].bounds->low.velocity, 0);
  EXPECT_EQ(got[0].bounds->high.velocity, 64);
  EXPECT_EQ(got[2].bounds->low.velocity, 63);
  EXPECT_EQ(got[2].bounds->high.velocity, 127);

  SamplerPreset fixedRoot = settings({T::Key, 128, 60, 60, 1});
  fixedRoot.rootFromKey = false;
  EXPECT_EQ(segments(fixedRoot).at(0).rootKey, -1);
}

TEST(SamplerSegments, ATakeWithoutSequenceIsSampleOneOfNoteOne) {
  SegmentFacts facts{SamplerPreset{}};
  const auto f = facts.next(std::nullopt);
  EXPECT_EQ(f.noteNumber, 1);
  EXPECT_EQ(f.sampleNumber, 1);
  EXPECT_FALSE(f.bounds);
  EXPECT_EQ(OM::formatWaveName("{n}-{s}", f), "001-001");
}

// The editor sets the pattern while a take task reads it: each read is a whole pattern.
TEST(SamplerSegments, ThePatternIsReadWholeWhileTheEditorWritesIt) {
  OM::Sampling::NamePattern pattern("a");
  // One mixed letter or a wrong length fails the comparison, so a half-written pattern cannot pass
  // as either string.
  const std::string longA(300, 'a'), longB(300, 'b');
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) pattern.set(i % 2 ? longA : longB);
  });
  // The outcome is kept in a flag until after the join: a failing ASSERT inside the loop would
  // return with the thread still joinable, and its destructor would call std::terminate.
  bool whole = true;
  for (int i = 0; i < 2000; ++i) {
    const std::string p = pattern.get();
    whole = whole && (p == "a" || p == longA || p == longB);
  }
  writer.join();
  EXPECT_TRUE(whole);
}
