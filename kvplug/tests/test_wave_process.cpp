// Offline edits of wave samples: gain, fades, DC removal, reversal, channel conversion,
// normalisation, cutting, trimming and the loop crossfade.
#include "analysistest.h"

#include <kvplug/wave/process.h>

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

using namespace AnalysisTest;
using Mode = Segment::Mode;

namespace {

// Frame i holds i * step, so a value read back names the source frame it came from. Whole numbers
// this small are exact in float, which lets the tests compare with EXPECT_EQ.
std::vector<float> ramp(std::size_t n, float step = 1) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = float(i) * step;
  return v;
}

// A null result is recorded as a failure and becomes an empty vector, so the calling test goes on
// without dereferencing it. Tests that index the vector afterwards check its size first where a
// short result is possible.
std::vector<float> channel(const Processing::Result& r, std::size_t c = 0) {
  EXPECT_TRUE(r);
  if (!r) return {};
  const Data d = r->read(0, r->info().frames);
  return std::vector<float>(d[c], d[c] + d.frames());
}

// E is named by the caller and F is deduced. Only E and types derived from it are caught here; an
// exception of another type leaves the function and fails the test as uncaught. The message must
// match exactly.
template <typename E, typename F>
void expectError(F&& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no " << text;
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

// A source and an in-memory transform over it, kept together; the transform copies the
// description when it is made.
struct Fixture {
  explicit Fixture(std::vector<std::vector<float>> channels) : Fixture(ram(channels)) {}
  explicit Fixture(std::shared_ptr<RamSource> s) : source(std::move(s)), transform(*source) {}
  // Must stay declared before transform: members are initialised in declaration order, and the
  // transform is built from *source.
  std::shared_ptr<RamSource> source;
  TransformImpl transform;
};

// The play range and loops are set here, before a Fixture wraps the source, because a change made
// later would not reach the transform's copy of the description.
std::shared_ptr<RamSource> described(std::vector<float> v, Range play, std::vector<Segment> loops) {
  auto s = mono(v);
  s->info().start = play.start;
  s->info().end = play.end;
  s->info().loops = std::move(loops);
  return s;
}

// Keeps channel 0 only, appended in the order the pieces arrive.
class RecordingSink : public Sink {
public:
  void begin(const DataInfo& i) override { info = i; }
  void write(const DataView& view, std::uint32_t offset, std::uint32_t frames) override {
    // The offset counts within the view that was handed over, not within the whole wave.
    for (std::uint32_t f = 0; f < frames; ++f) samples.push_back(view.channel(0)[offset + f]);
  }
  void end() override { ended = true; }
  DataInfo info;
  std::vector<float> samples;
  bool ended = false;
};

} // namespace

TEST(WaveProcessing, BoostChangesOnlyTheRange) {
  // The second channel is the negative of the first, so mixed-up or skipped channels show in the
  // values.
  Fixture f({ramp(3000), ramp(3000, -1)});
  const auto r = Processing(f.transform, Range(500, 2600)).boost(2);
  const auto l = channel(r, 0), rr = channel(r, 1);
  ASSERT_EQ(l.size(), 3000u);
  for (std::size_t i = 0; i < 3000; ++i) {
    // The end of a range is exclusive: frame 2599 is doubled, frame 2600 is not.
    const float g = i >= 500 && i < 2600 ? 2.0f : 1.0f;
    ASSERT_EQ(l[i], float(i) * g) << i;
    ASSERT_EQ(rr[i], -float(i) * g) << i;
  }
  EXPECT_EQ(r->info(), f.source->info()) << "the description is kept";
  // A range running past the wave ends at the wave's end.
  EXPECT_EQ(channel(Processing(f.transform, Range(2990, 99999)).boost(0))[2995], 0);
  // Nothing changed in place.
  EXPECT_EQ(f.source->data()[0][1000], 1000);
}

TEST(WaveProcessing, Fades) {
  Fixture f({std::vector<float>(5000, 1.0f), std::vector<float>(5000, -1.0f)});
  const Range range(1000, 4000);   // 3000 frames, so the counter runs across pieces
  // Frame k of an n-frame fade in gets the gain k / n. The first frame is silent and the last
  // reaches 2999/3000, not 1; frame 4000 lies outside and keeps its value.
  const auto in = channel(Processing(f.transform, range).fade_in());
  // The fade out uses 1 - k / n, so it starts at full level and its last frame is 1/3000, not 0.
  const auto out = Processing(f.transform, range).fade_out();
  const auto o = channel(out), o1 = channel(out, 1);
  EXPECT_EQ(in[999], 1);
  EXPECT_EQ(in[1000], 0);
  EXPECT_FLOAT_EQ(in[2500], 1500.0f / 3000);
  EXPECT_FLOAT_EQ(in[3999], 2999.0f / 3000);
  EXPECT_EQ(in[4000], 1);
  EXPECT_EQ(o[1000], 1);
  EXPECT_FLOAT_EQ(o[3999], 1.0f / 3000);
  EXPECT_FLOAT_EQ(o1[3999], -1.0f / 3000);
  EXPECT_EQ(o[4000], 1);
}

TEST(WaveProcessing, DcRemove) {
  Fixture f({std::vector<float>(44100, 1.0f)});
  const auto v = channel(Processing(f.transform).dc_remove());
  // A constant input shows the filter's decay directly: each output is the previous one times r,
  // about 0.9957. The values fall below 1e-3 after roughly 1600 frames, so the last frame is far
  // under the limit.
  const float r = 1 - 190.0f / 44100;
  EXPECT_EQ(v[0], 1.0f) << "the first frame is unchanged";
  EXPECT_FLOAT_EQ(v[1], r);
  EXPECT_FLOAT_EQ(v[2], r * r);
  EXPECT_LT(std::fabs(v[44099]), 1e-3f);
  for (std::size_t i = 1; i < v.size(); ++i) ASSERT_LE(v[i], v[i - 1]);
}

TEST(WaveProcessing, Reverse) {
  Fixture small({ramp(7)});
  // Only frames 2, 3 and 4 change places; the frames around the range stay where they were.
  EXPECT_EQ(channel(Processing(small.transform, Range(2, 5)).reverse()), (std::vector<float>{0, 1, 4, 3, 2, 5, 6}));

  Fixture f({ramp(6000), ramp(6000, 2)});
  const auto r = Processing(f.transform, Range(100, 5900)).reverse();
  const auto l = channel(r, 0), rr = channel(r, 1);
  for (std::size_t i = 0; i < 6000; ++i) {
    // Within the range, frame i takes the value of frame 100 + 5900 - 1 - i, which is 5999 - i.
    const float expected = i >= 100 && i < 5900 ? float(5999 - i) : float(i);
    ASSERT_EQ(l[i], expected) << i;
    ASSERT_EQ(rr[i], 2 * expected) << i;
  }
}

TEST(WaveProcessing, ChannelConversions) {
  Fixture stereo({{1, 2, 3, 1.0f}, {5, 6, 7, -1.0f}});
  // The swap covers frames 1 and 2 only, so the first and last frames keep their channels. The
  // wave stays stereo and keeps its length, unlike the conversions below.
  const auto swapped = Processing(stereo.transform, Range(1, 3)).swap_channels();
  EXPECT_EQ(channel(swapped, 0), (std::vector<float>{1, 6, 7, 1}));
  EXPECT_EQ(channel(swapped, 1), (std::vector<float>{5, 2, 3, -1}));
  const auto mono = Processing(stereo.transform).stereo2mono();
  EXPECT_EQ(mono->info().channels, 1);
  // Each mono frame is the mean of both channels: (1 + 5) / 2 = 3, and the opposite samples 1 and
  // -1 cancel to 0.
  EXPECT_EQ(channel(mono), (std::vector<float>{3, 4, 5, 0}));
  expectError<std::invalid_argument>([&] { Processing(stereo.transform).mono2stereo(); }, "Not a mono wave");

  Fixture single(described(ramp(3000), {0, 3000},
                           {Segment("in", 1200, 1300, Mode::Forward), Segment("out", 10, 20, Mode::Forward)}));
  const auto two = Processing(single.transform, Range(1000, 2500)).mono2stereo();
  EXPECT_EQ(two->info().channels, 2);
  EXPECT_EQ(two->info().frames, 1500u) << "only the range";
  // The loop at 10 to 20 lies before the range and is dropped. The other one moves with the new
  // start: 1200 - 1000 = 200.
  ASSERT_EQ(two->info().loops.size(), 1u);
  EXPECT_EQ(two->info().loops[0].range(), Range(200, 300));
  const auto a = channel(two, 0), b = channel(two, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0], 1000);
  EXPECT_EQ(a[1499], 2499);
  expectError<std::invalid_argument>([&] { Processing(single.transform).stereo2mono(); }, "Not a stereo wave");
  expectError<std::invalid_argument>([&] { Processing(single.transform).swap_channels(); }, "Not a stereo wave");
}

TEST(WaveProcessing, Normalize) {
  Fixture silent({std::vector<float>(3000, 0.0f)});
  // A silent wave has the peak 0. It must come back as zeros, not as the NaN that dividing by the
  // peak would give.
  EXPECT_EQ(channel(Processing(silent.transform).normalize()), std::vector<float>(3000, 0.0f));

  std::vector<float> v(3000, 0.25f);
  v[1500] = -0.5f;
  v[10] = 0.9f;   // louder, but outside the range
  Fixture f({v});
  // The peak is taken by magnitude and within the range only: -0.5 gives a gain of 2, so 0.25
  // becomes 0.5 and the peak keeps its sign.
  const auto n = channel(Processing(f.transform, Range(1000, 2000)).normalize());
  EXPECT_EQ(n[1500], -1.0f);
  EXPECT_EQ(n[1000], 0.5f);
  EXPECT_EQ(n[10], 0.9f);
  EXPECT_EQ(n[999], 0.25f);
  EXPECT_THROW(Processing(f.transform, Range(3001, 3002)).normalize(), std::out_of_range);
}

TEST(WaveProcessing, NormalizeRanges) {
  // Three consecutive cycles with peaks 0.25, 0.5 and 1.
  std::vector<float> v(3000);
  // Every cycle is half its peak except at frame 500 of the cycle. Cycle 0 holds 0.125 with a peak
  // of 0.25, cycle 2 holds 0.5 with a peak of 1, so all three should end up alike.
  for (std::size_t i = 0; i < 3000; ++i) v[i] = (i % 1000 == 500 ? 1.0f : 0.5f) * (0.25f * float(1 << (i / 1000)));
  Fixture f({v});
  const std::vector<Range> cycles{{0, 1000}, {1000, 2000}, {2000, 3000}};
  const auto n = channel(Processing(f.transform).normalize_ranges(cycles));
  for (std::size_t i = 0; i < 3000; ++i) ASSERT_FLOAT_EQ(n[i], i % 1000 == 500 ? 1.0f : 0.5f) << i;

  // Only ranges that overlap the processing range count; the rest is left alone.
  const auto part = channel(Processing(f.transform, Range(1200, 1800)).normalize_ranges(cycles));
  // The range touches the second cycle only, whose peak 0.5 is raised to 1. Frame 2500 was 1 from
  // the start.
  EXPECT_FLOAT_EQ(part[500], 0.25f);
  EXPECT_FLOAT_EQ(part[1500], 1.0f);
  EXPECT_FLOAT_EQ(part[2500], 1.0f);
  EXPECT_EQ(channel(Processing(f.transform, Range(1200, 1800)).normalize_ranges({{0, 100}})), v);
  EXPECT_EQ(channel(Processing(f.transform).normalize_ranges({})), v);

  // Ranges with a gap and an overlap still give every frame once; the first listed range
  // that holds a frame applies.
  const auto odd = channel(Processing(f.transform).normalize_ranges({{2000, 3000}, {500, 1500}, {1800, 2500}}));
  ASSERT_EQ(odd.size(), 3000u);
  EXPECT_FLOAT_EQ(odd[100], v[100]);
  EXPECT_FLOAT_EQ(odd[600], v[600] * 4);   // its peak is frame 500's 0.25
  EXPECT_FLOAT_EQ(odd[1600], v[1600]);
  // Range 1800 to 2500 excludes the peak at frame 2500, so its loudest value is 0.5 and the gain
  // is 2.
  EXPECT_FLOAT_EQ(odd[1900], v[1900] * 2);
  // Frame 2200 is also in the range listed first, whose peak is 1, so it gets the gain 1 and not
  // 2.
  EXPECT_FLOAT_EQ(odd[2200], v[2200]);
}

TEST(WaveProcessing, CutAndTrim) {
  Fixture whole({ramp(1000)});
  expectError<std::invalid_argument>([&] { Processing(whole.transform).cut(); }, "Cannot cut whole wave");

  Fixture f(described(ramp(1000), {100, 200},
                      {Segment("after", 500, 600, Mode::Forward), Segment("inside", 120, 150, Mode::Forward)}));
  // Without an explicit range, the play range of the description is used, here 100 to 200. The
  // loop inside it goes with the frames, and the later loop moves down by 100.
  const auto cut = Processing(f.transform).cut();
  EXPECT_EQ(cut->info().frames, 900u);
  ASSERT_EQ(cut->info().loops.size(), 1u);
  EXPECT_EQ(cut->info().loops[0].range(), Range(400, 500));
  const auto c = channel(cut);
  EXPECT_EQ(c[99], 99);
  EXPECT_EQ(c[100], 200);
  EXPECT_EQ(c[899], 999);
  const auto ranged = channel(Processing(f.transform, Range(0, 10)).cut());
  EXPECT_EQ(ranged.size(), 990u);
  EXPECT_EQ(ranged[0], 10);

  const auto trimmed = Processing(f.transform).trim();
  const auto kept = channel(trimmed);
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept[0], 100);
  EXPECT_EQ(kept[99], 199);
  // The play range is rebased to the kept frames, since 100 to 200 would no longer fit a wave of
  // 100 frames.
  EXPECT_EQ(trimmed->info().start, 0u);
  EXPECT_EQ(trimmed->info().end, 100u);
  const auto exact = channel(Processing(f.transform, Range(700, 710)).trim());
  EXPECT_EQ(exact.size(), 10u);
  EXPECT_EQ(exact[0], 700);
  EXPECT_TRUE(channel(Processing(f.transform, Range(5000, 6000)).trim()).empty()) << "clamped to nothing";
}

TEST(WaveProcessing, Crossfade) {
  Fixture f({ramp(10000)});
  const Processing p(f.transform);
  // In turn: a fade longer than the 1000 frames before the loop, a loop end with no frames after
  // it, an empty loop, and a fade longer than the 500-frame loop.
  for (auto [s, e, l] : {std::tuple{1000u, 5000u, 1001u}, {1000u, 10000u, 10u}, {5000u, 5000u, 0u},
                         {1000u, 1500u, 600u}}) {
    expectError<std::out_of_range>([&] { p.crossfade(s, e, l); }, "Invalid cross fade bounds");
  }
  // The loop is 6000 frames long and the fade covers its last 1500, so it begins at 8000 - 1500 =
  // 6500.
  const auto x = channel(p.crossfade(2000, 8000, 1500));
  ASSERT_EQ(x.size(), 10000u);
  EXPECT_EQ(x[6499], 6499) << "before the fade";
  EXPECT_EQ(x[6500], 6500) << "the fade starts from the frame itself";
  // Towards the frames before the loop start: near the loop end the frame nearly equals the
  // frame before the loop start.
  EXPECT_NEAR(x[7999], 1999, 5);
  // Halfway through the fade, frame 7250 is mixed equally with the frame one loop length earlier,
  // 7250 - 6000 = 1250, which gives 4250.
  EXPECT_NEAR(x[7250], 0.5 * 7250 + 0.5 * 1250, 1);
  // After the loop end the frames begin as the loop start, then return to their own.
  EXPECT_EQ(x[8000], 2000);
  // Frame 8999 is 999 frames past the loop end, so it is mixed with frame 2999, as far past the
  // loop start, and weighs 999/1500 itself.
  EXPECT_NEAR(x[8999], (999.0 / 1500) * 8999 + (1 - 999.0 / 1500) * 2999, 1);
  EXPECT_EQ(x[9000], 9000);
  EXPECT_EQ(x[100], 100);
}

TEST(WaveProcessing, SinkTransformsSendTheResultToTheirSink) {
  const auto src = mono(ramp(3000));
  RecordingSink sink;
  SinkTransform t(*src, sink);
  // The result goes to the sink, so there is no source to return and the null is the expected
  // answer. The sink receives all 3000 frames, including those outside the range.
  EXPECT_EQ(Processing(t, Range(0, 100)).boost(-1), nullptr);
  EXPECT_TRUE(sink.ended);
  ASSERT_EQ(sink.samples.size(), 3000u);
  EXPECT_EQ(sink.samples[99], -99);
  EXPECT_EQ(sink.samples[100], 100);
}
