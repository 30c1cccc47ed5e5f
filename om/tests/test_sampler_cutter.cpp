/*
 * Feeds made-up takes to cutTake and checks where the segments start and how long they are. Each
 * case pairs a sequence with an onset and a latency; the cuts are reduced to start and length so
 * that a whole result compares in one step. Where a sequence was played, the two cuts must also
 * carry keys 60 and 61 in order.
 */
#include <om/sampler/cutter.h>

#include <gtest/gtest.h>

#include <vector>

using OM::SamplerPreset;
using OM::Sampling::cutTake;
using T = SamplerPreset::MidiAxis::Type;

namespace {

// At 1000 frames a second a millisecond is a frame: notes of 10 held, 5 released, 2 apart.
SamplerPreset twoNotes(SamplerPreset::Mode mode = SamplerPreset::Mode::MidiGen, float hold = 10, float release = 5) {
  SamplerPreset s;
  s.mode = mode;
  s.axes = {{{T::Key, 128, 60, 61, 1}, {}, {}}};
  s.hold = hold;
  s.release = release;
  s.gap = 2;
  return s;
}

struct Take {
  std::vector<float> left, right;
  // The spans view this Take's vectors, so it must outlive them and keep its size.
  std::vector<std::span<const float>> spans() const { return {left, right}; }
};

// A floor of 0.01 in the first block, silence, then sound from `onset` on.
Take take(std::size_t frames, std::size_t onset) {
  Take t;
  t.left.assign(frames, 0.0f);
  t.right.assign(frames, 0.0f);
  for (std::size_t f = 0; f < 4 && f < frames; ++f) t.left[f] = 0.01f;
  for (std::size_t f = onset; f < frames; ++f) t.right[f] = 0.5f;
  return t;
}

struct Span {
  std::int64_t start, frames;
  friend bool operator==(const Span&, const Span&) = default;
};
std::ostream& operator<<(std::ostream& o, const Span& s) { return o << "[" << s.start << "+" << s.frames << "]"; }

std::vector<Span> spans(const std::vector<OM::Sampling::Cut>& cuts) {
  std::vector<Span> out;
  for (const auto& c : cuts) out.push_back({c.start, c.frames});
  return out;
}

} // namespace

TEST(SamplerCutter, SegmentsFollowTheSequenceFromTheOnset) {
  struct Case {
    const char* what;
    SamplerPreset s;
    std::size_t frames, onset;
    int latency;
    std::vector<Span> expect;
  };
  // In the first case the onset at 7 starts a segment of 10 + 5 = 15 frames; it ends at 22, the
  // gap adds 2, and the second starts at 24. An onset at 20 lies past the latency of 8, so the
  // cuts start at 8. A segment is shortened where the take ends: with 30 frames, a start at 24
  // leaves 6.
  const Case cases[] = {
      {"onset found within the latency", twoNotes(), 60, 7, 8, {{7, 15}, {24, 15}}},
      {"onset later than the latency: the search stops", twoNotes(), 60, 20, 8, {{8, 15}, {25, 15}}},
      {"latency of one block: nothing searched", twoNotes(), 60, 7, 4, {{4, 15}, {21, 15}}},
      {"the take stops inside the second note", twoNotes(), 30, 7, 8, {{7, 15}, {24, 6}}},
      {"the take stops before the second note", twoNotes(), 20, 7, 8, {{7, 13}, {20, 0}}},
      {"hold and release of 0: empty segments", twoNotes(SamplerPreset::Mode::Resample, 0, 0), 60, 7, 8, {{7, 0}, {9, 0}}},
      {"no sequence: the whole take", twoNotes(SamplerPreset::Mode::Record), 60, 7, 8, {{0, 60}}},
      {"an empty take", twoNotes(SamplerPreset::Mode::Record), 0, 0, 8, {{0, 0}}},
  };
  for (const auto& c : cases) {
    const Take t = take(c.frames, c.onset);
    const auto s = t.spans();
    const auto cuts = cutTake(s, c.s, 1000, 4, c.latency);
    EXPECT_EQ(spans(cuts), c.expect) << c.what;
    if (c.s.mode != SamplerPreset::Mode::Record) {
      ASSERT_EQ(cuts.size(), 2u) << c.what;
      EXPECT_EQ(cuts[0].note->key, 60);
      EXPECT_EQ(cuts[1].note->key, 61);
    }
  }
}
