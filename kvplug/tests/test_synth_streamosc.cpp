#include "synthtest.h"
#include "wavetest.h"

#include <kvplug/sample/converter.h>
#include <kvplug/synth/ramosc.h>
#include <kvplug/synth/streamosc.h>
#include <kvplug/wave/source.h>

#include "synth/kernelsets.h"

#include <kvlib/async/scheduler.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

using namespace KVPlug::Synth;
using KVPlug::Synth::detail::everyKernelSet;
using KVPlug::Synth::detail::KernelIsa;
using KVPlug::Synth::detail::kernels;
using KVPlug::Synth::detail::useKernelSet;
using KVLib::Async::Scheduler;
using KVPlug::Wave::Data;
using KVPlug::Wave::DataInfo;
using KVPlug::Wave::Range;
using KVPlug::Wave::Segment;
using KVPlug::Wave::Streamer;
using Mode = KVPlug::Wave::SegmentBase::Mode;
using State = Oscillator::PlayState;
using Trigger = Oscillator::Trigger;

namespace {

using F32 = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TFloatLoader<KVLib::IO::LE, float>>;

Trigger trig(std::uint8_t quality, bool reverse = false, std::uint32_t offset = 0) {
  Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = quality;
  t.reverse = reverse;
  t.startOffset = StartOffsetValue(std::in_place_index<3>, offset);
  return t;
}

Segment loop(std::uint32_t start, std::uint32_t end, Mode mode, std::uint32_t xfade = 0) {
  Segment s(start, end, mode);
  s.xfade = xfade;
  return s;
}

// What was rendered, per channel.
using Rendered = std::vector<std::vector<float>>;

// The calling thread as a voice worker, waiting in the streamer.
struct Voice {
  explicit Voice(Streamer& s) : scheduler(s), scope(scheduler) {}
  Scheduler scheduler;
  Scheduler::Scope scope;
};

Rendered renderStream(const Oscillator& osc, State& st, const KVPlug::DSPContext& ctx, int total, int block,
                      int channels, short keyScale = 0) {
  SynthTest::Outputs out(channels, total);
  int done = 0;
  while (done < total && st.isActive()) {
    const int want = std::min(block, total - done);
    auto [n, c] = osc.renderAsync(ctx, out.data(), done, want, 32, std::uint8_t(channels), st, keyScale).get();
    EXPECT_EQ(c, channels);
    done += n;
    if (n < want) break;
  }
  Rendered r;
  for (int c = 0; c < channels; ++c) r.emplace_back(out[c].begin(), out[c].begin() + done);
  return r;
}

Rendered renderRam(const Oscillator& osc, State& st, const KVPlug::DSPContext& ctx, int total, int block,
                   int channels, short keyScale = 0) {
  SynthTest::Outputs out(channels, total);
  int done = 0;
  while (done < total && st.isActive()) {
    const int want = std::min(block, total - done);
    const RenderResult r = osc.render(ctx, out.data(), done, want, 32, std::uint8_t(channels), st, keyScale);
    done += r.frames;
    if (r.frames < want) break;
  }
  Rendered r;
  for (int c = 0; c < channels; ++c) r.emplace_back(out[c].begin(), out[c].begin() + done);
  return r;
}

} // namespace

class StreamOscillatorTest : public KVTest::TempDir {
protected:
  // A wave written to a file of 32-bit floats and streamed from it, with the same frames in
  // memory for the RAM oscillator.
  struct Wave {
    DataInfo info;
    Data data;
    std::unique_ptr<KVPlug::Wave::Source> source;
  };

  std::unique_ptr<Wave> make(std::uint32_t frames, std::uint8_t channels, std::uint32_t rate,
                             const std::function<float(std::uint32_t, int)>& fn, std::vector<Segment> loops = {},
                             std::uint32_t fileFrames = ~0u) {
    auto w = std::make_unique<Wave>();
    w->info.rootKey = 60;
    w->info.sampleRate = rate;
    w->info.start = 0;
    w->info.end = frames;
    w->info.frames = frames;
    w->info.channels = channels;
    w->info.loops = std::move(loops);
    w->data = Data(frames, channels);
    std::string bytes;
    for (std::uint32_t f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) {
        const float v = fn(f, c);
        w->data.channel(c)[f] = v;
        if (f < fileFrames) bytes.append(reinterpret_cast<const char*>(&v), 4);
      }
    const std::string name = "wave" + std::to_string(++m_files) + ".f32";
    writeFile(name, bytes);
    w->source = std::make_unique<KVPlug::Wave::StreamSource<F32>>(
        w->info, std::make_shared<KVPlug::Wave::FileReader>(path(name)), KVPlug::Wave::DataLocation(0));
    return w;
  }

  // The first n frames of the range in the play direction, in file order.
  static Data headOf(const Wave& w, std::uint32_t n, bool reverse, Range range) {
    Data head(n, w.info.channels);
    const std::uint32_t first = reverse ? range.end - n : range.start;
    for (int c = 0; c < w.info.channels; ++c) std::memcpy(head.channel(c), w.data.channel(c) + first, n * 4);
    return head;
  }

  static float noise(std::uint32_t f, int c) {
    // Band-limited enough for every kernel, and no two frames alike.
    return float(0.4 * std::sin(0.0731 * f + c) + 0.3 * std::sin(0.41 * f + 2 * c) + 0.2 * std::sin(1.3 * f));
  }

private:
  int m_files = 0;
};

// With each set of kernels this machine runs.
TEST_F(StreamOscillatorTest, AtTheWaveRatePlaysEveryFrameAtEveryLevel) {
  auto w = make(20000, 2, 44100, noise);
  const Range range{0, 20000};
  Streamer streamer(4, 4096);
  Voice voice(streamer);
  const auto ctx = SynthTest::contextAt(44100);
  const KernelIsa chosen = kernels().isa;
  for (KernelIsa set : everyKernelSet) {
    if (!useKernelSet(set)) continue;
    for (bool reverse : {false, true}) {
      const Data head = headOf(*w, 3000, reverse, range);
      SingleWaveStreamOscillator osc(streamer, w->source.get(), &w->info, range, &head, ~std::size_t(0));
      for (std::uint8_t q = 0; q <= 6; ++q) {
        SCOPED_TRACE(testing::Message() << "level " << int(q) << (reverse ? " reversed" : "") << ", kernels "
                                        << kernels().name);
        State st;
        ASSERT_TRUE(osc.init(ctx, st, trig(q, reverse)));
        const Rendered out = renderStream(osc, st, ctx, 25000, 1000, 2);
        ASSERT_EQ(out[0].size(), 20000u);
        EXPECT_FALSE(st.isActive());
        for (int c = 0; c < 2; ++c)
          for (std::uint32_t k = 0; k < 20000; ++k) {
            const float want = w->data.channel(c)[reverse ? 19999 - k : k];
            ASSERT_NEAR(out[c][k], want, 2e-6f) << "frame " << k << " channel " << c;
          }
      }
    }
  }
  useKernelSet(chosen);
}

// The streamed play of a wave sounds as the RAM play of the same wave, frame for frame: the
// head, the switch to the ring, the ring's wraps and the loops the streamer plays.
TEST_F(StreamOscillatorTest, SoundsAsTheRamOscillator) {
  struct Case {
    const char* name;
    std::uint8_t quality;
    bool reverse;
    std::uint32_t rate;  // the wave's: 44100 plays at its own pitch
    int loop;            // index into the loops below, -1 none
    int block;
    short keyScale = 0;
  };
  const std::vector<Segment> loops = {loop(5000, 9000, Mode::Forward), loop(5000, 9000, Mode::Forward, 300),
                                      loop(500, 2500, Mode::Forward)};
  std::vector<Case> cases;
  for (std::uint8_t q = 0; q <= 6; ++q) {
    cases.push_back({"no loop", q, false, 60000, -1, 512});
    // Reversed at level 0 the RAM oscillator rounds its absolute position down, so it takes
    // the frame after the one a play counted from the range's end takes.
    // Above a ratio of 1 the windows' edges weigh more, so reversed sinc plays are held
    // against it below that ratio.
    if (q > 0) cases.push_back({"no loop, reversed", q, true, q >= 3 ? 40000u : 60000u, -1, 5000});
    cases.push_back({"no loop, slower", q, false, 30011, -1, 700});
  }
  for (std::uint8_t q : {0, 1}) {
    cases.push_back({"forward loop", q, false, 52000, 0, 512});
    cases.push_back({"crossfaded loop", q, false, 52000, 1, 333});
    cases.push_back({"loop ending in the head", q, false, 44100, 2, 512});
  }
  cases.push_back({"key scale", 2, false, 44100, -1, 512, 1});

  auto w = make(30000, 2, 44100, noise, loops);
  const Range range{0, 30000};
  Streamer streamer(4, 4096);
  Voice voice(streamer);
  const auto ctx = SynthTest::contextAt(48000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", level " << int(c.quality));
    w->info.sampleRate = c.rate;
    const Data head = headOf(*w, 3000, c.reverse, range);
    const std::size_t li = c.loop < 0 ? ~std::size_t(0) : std::size_t(c.loop);
    SingleWaveStreamOscillator streamed(streamer, w->source.get(), &w->info, range, &head, li);
    SingleWaveRamSampleOscillator ram(&w->info, &w->data, range, li);
    State ss, rs;
    ASSERT_TRUE(streamed.init(ctx, ss, trig(c.quality, c.reverse)));
    ASSERT_TRUE(ram.init(ctx, rs, trig(c.quality, c.reverse)));
    const int total = c.loop < 0 ? 60000 : 40000;
    const Rendered a = renderStream(streamed, ss, ctx, total, c.block, 2, c.keyScale);
    const Rendered b = renderRam(ram, rs, ctx, total, c.block, 2, c.keyScale);
    // Played reversed, the RAM oscillator stops once its position falls below the range's
    // first frame, a frame earlier than a play counted from the range's end: a frame or two.
    ASSERT_LE(std::abs(double(a[0].size()) - double(b[0].size())), c.reverse ? 2.0 : 0.0);
    ASSERT_GT(a[0].size(), 10000u);
    // Reversed, the sinc window of the RAM oscillator reaches one frame further on the side
    // the play comes from and one less on the other: the two differ by one edge tap's weight.
    const float tolerance = c.reverse && c.quality >= 3 ? 1e-3f : 2e-5f;
    for (int ch = 0; ch < 2; ++ch)
      for (std::size_t k = 0; k < std::min(a[ch].size(), b[ch].size()); ++k)
        ASSERT_NEAR(a[ch][k], b[ch][k], tolerance) << "frame " << k << " channel " << ch;
  }
}

TEST_F(StreamOscillatorTest, PitchInputFollowedThroughTheRing) {
  // A sine of 0.01 cycles per frame, played an octave up once the follower has settled.
  auto w = make(60000, 1, 44100, [](std::uint32_t f, int) { return float(0.5 * std::sin(2 * std::numbers::pi * 0.01 * f)); });
  const Range range{0, 60000};
  Streamer streamer(1, 4096);
  Voice voice(streamer);
  const auto ctx = SynthTest::contextAt(44100);
  const Data head = headOf(*w, 2000, false, range);
  SingleWaveStreamOscillator osc(streamer, w->source.get(), &w->info, range, &head, ~std::size_t(0));
  State st;
  ASSERT_TRUE(osc.init(ctx, st, trig(3)));
  std::vector<float> octave(2000, 1200.0f);
  const float start = 0;
  const Oscillator::InputBinding pitch{"pitch", &start, octave.data()};
  osc.connectInputs(st, &pitch, 1);
  const Rendered out = renderStream(osc, st, ctx, 20000, 1024, 1);
  ASSERT_EQ(out[0].size(), 20000u);
  const SynthTest::ToneFit fit = SynthTest::fitTone(out[0].data() + 10000, 8000, 0.02);
  EXPECT_NEAR(fit.amplitude, 0.5, 0.01);
  EXPECT_LT(fit.residual, 1e-3);
  EXPECT_NEAR(st.inputValues[0], 1200.0f, 0.01f);  // the settled value carries over
}

TEST_F(StreamOscillatorTest, StartsAndTheirLimits) {
  auto w = make(10000, 1, 44100, noise);
  const Range range{0, 10000};
  Streamer streamer(2, 1024);
  Voice voice(streamer);
  const auto ctx = SynthTest::contextAt(44100);
  const Data head = headOf(*w, 600, false, range);
  SingleWaveStreamOscillator osc(streamer, w->source.get(), &w->info, range, &head, ~std::size_t(0));

  State st;
  EXPECT_EQ(osc.position(st), -1.0);
  // A start offset beyond four thirds of the head's frames is held there (v = 600 - 1).
  ASSERT_TRUE(osc.init(ctx, st, trig(1, false, 5000)));
  EXPECT_EQ(st.position, 798.0);
  EXPECT_EQ(osc.sourceRate(ctx, st), 44100.0);
  const Rendered out = renderStream(osc, st, ctx, 100, 100, 1);
  ASSERT_EQ(out[0].size(), 100u);
  for (int k = 0; k < 100; ++k) ASSERT_NEAR(out[0][k], w->data.channel(0)[798 + k], 1e-6f);
  EXPECT_EQ(osc.position(st), 898.0);

  // A restart of a playing state answers false; the synchronous render gives nothing.
  EXPECT_FALSE(osc.init(ctx, st, trig(1, false, 10)));
  EXPECT_EQ(osc.position(st), 10.0);  // still in the head
  SynthTest::Outputs o(1, 10);
  EXPECT_EQ(osc.render(ctx, o.data(), 0, 10, 32, 1, st, 0).frames, 0);
  EXPECT_EQ(o[0][0], SynthTest::Outputs::Marker);

  // A pitch the ring cannot keep up with (more than half of it per frame) ends the voice.
  w->info.sampleRate = 44100 * 600;
  State fast;
  ASSERT_TRUE(osc.init(ctx, fast, trig(1)));
  EXPECT_EQ(renderStream(osc, fast, ctx, 100, 100, 1)[0].size(), 0u);
  EXPECT_FALSE(fast.isActive());
}

TEST_F(StreamOscillatorTest, WavesThatCannotStream) {
  auto w = make(1000, 1, 44100, noise);
  Streamer streamer(1, 1024);
  const auto ctx = SynthTest::contextAt(44100);
  const Data head = headOf(*w, 100, false, {0, 1000});

  // A source without a stream: no play.
  SingleWaveStreamOscillator none(streamer, nullptr, &w->info, {0, 1000}, &head, ~std::size_t(0));
  State st;
  EXPECT_FALSE(none.init(ctx, st, trig(1)));
  EXPECT_FALSE(st.isActive());
  auto [n, c] = none.renderAsync(ctx, nullptr, 0, 10, 32, 1, st, 0).get();
  EXPECT_EQ(n, 0);

  // A wave held in memory cannot stream: no play, the state stays idle.
  KVPlug::Wave::RamSource memory(w->info, w->data);
  SingleWaveStreamOscillator inMemory(streamer, &memory, &w->info, {0, 1000}, &head, ~std::size_t(0));
  EXPECT_FALSE(inMemory.init(ctx, st, trig(1)));
  EXPECT_FALSE(st.isActive());

  // Every stream in use: no play either, and nothing thrown.
  SingleWaveStreamOscillator osc(streamer, w->source.get(), &w->info, {0, 1000}, &head, ~std::size_t(0));
  State a, b;
  ASSERT_TRUE(osc.init(ctx, a, trig(1)));
  EXPECT_FALSE(osc.init(ctx, b, trig(1)));
  EXPECT_FALSE(b.isActive());
  a.reset();
  EXPECT_TRUE(osc.init(ctx, b, trig(1)));
}

// A head too short for the margin of the level, or a loop that ends within the margin of the
// range's start, still sounds: all of it comes from the ring.
TEST_F(StreamOscillatorTest, ShortHeadsAndEarlyLoopsPlayFromTheRing) {
  auto w = make(5000, 1, 44100, noise, {loop(0, 100, Mode::Forward)});
  const Range range{0, 5000};
  Streamer streamer(1, 1024);
  Voice voice(streamer);
  const auto ctx = SynthTest::contextAt(44100);
  struct Case {
    const char* name;
    std::uint32_t headFrames;
    std::size_t loop;
  };
  for (const Case& c : {Case{"head of 100 frames at level 6", 100, ~std::size_t(0)}, Case{"loop of 100 frames at level 6", 4000, 0}}) {
    SCOPED_TRACE(c.name);
    const Data head = headOf(*w, c.headFrames, false, range);
    SingleWaveStreamOscillator osc(streamer, w->source.get(), &w->info, range, &head, c.loop);
    State st;
    ASSERT_TRUE(osc.init(ctx, st, trig(6)));
    const Rendered out = renderStream(osc, st, ctx, 3000, 512, 1);
    ASSERT_EQ(out[0].size(), 3000u);
    for (std::uint32_t k = 200; k < 3000; ++k) {
      const std::uint32_t f = c.loop == 0 ? k % 100 : k;
      ASSERT_NEAR(out[0][k], w->data.channel(0)[f], 2e-3f) << "frame " << k;
    }
  }
}

// With a small ring the wait of a quarter of it, at least 512 frames, would be the whole ring
// beside the margin, which the streamer refuses: the wait stays one frame below.
TEST_F(StreamOscillatorTest, SmallRingsStillPlay) {
  auto w = make(8000, 1, 44100, noise);
  const Range range{0, 8000};
  const auto ctx = SynthTest::contextAt(44100);
  for (std::uint32_t ring : {512u, 256u}) {
    SCOPED_TRACE(ring);
    Streamer streamer(1, ring);
    Voice voice(streamer);
    const Data head = headOf(*w, 300, false, range);
    SingleWaveStreamOscillator osc(streamer, w->source.get(), &w->info, range, &head, ~std::size_t(0));
    State st;
    ASSERT_TRUE(osc.init(ctx, st, trig(1)));
    const Rendered out = renderStream(osc, st, ctx, 10000, 256, 1);
    ASSERT_EQ(out[0].size(), 8000u);
    for (std::uint32_t k = 0; k < 8000; ++k) ASSERT_NEAR(out[0][k], w->data.channel(0)[k], 1e-6f);
  }
}

// A file shorter than its description: the voice plays what there is, then ends, instead of
// waiting for frames that never come.
TEST_F(StreamOscillatorTest, ShortFileEndsTheVoice) {
  auto w = make(20000, 2, 44100, noise, {}, 7000);
  const Range range{0, 20000};
  Streamer streamer(1, 2048);
  Voice voice(streamer);
  const auto ctx = SynthTest::contextAt(44100);
  const Data head = headOf(*w, 1000, false, range);
  SingleWaveStreamOscillator osc(streamer, w->source.get(), &w->info, range, &head, ~std::size_t(0));
  State st;
  ASSERT_TRUE(osc.init(ctx, st, trig(2)));
  const Rendered out = renderStream(osc, st, ctx, 30000, 512, 2);
  EXPECT_FALSE(st.isActive());
  ASSERT_EQ(out[0].size(), 7000u);
  for (std::uint32_t k = 0; k + 2 < 7000; ++k) ASSERT_NEAR(out[0][k], w->data.channel(0)[k], 1e-6f);
}

TEST_F(StreamOscillatorTest, PositionsFollowTheLoop) {
  auto w = make(20000, 1, 44100, noise, {loop(8000, 12000, Mode::Forward)});
  const Range range{0, 20000};
  Streamer streamer(1, 4096);
  Voice voice(streamer);
  const auto ctx = SynthTest::contextAt(44100);
  const Data head = headOf(*w, 2000, false, range);
  SingleWaveStreamOscillator osc(streamer, w->source.get(), &w->info, range, &head, 0);
  State st;
  ASSERT_TRUE(osc.init(ctx, st, trig(1)));
  (void)renderStream(osc, st, ctx, 1500, 1500, 1);
  EXPECT_EQ(osc.position(st), 1500.0);
  (void)renderStream(osc, st, ctx, 13500, 13500, 1);
  EXPECT_EQ(osc.position(st), 11000.0);
  (void)renderStream(osc, st, ctx, 2000, 2000, 1);
  EXPECT_EQ(osc.position(st), 9000.0);  // round the loop again: 12000 -> 8000, then 1000 on
  // Choosing no loop lets the play run on to the end of the range.
  osc.selectLoop(st, ~std::size_t(0));
  const Rendered rest = renderStream(osc, st, ctx, 30000, 4096, 1);
  EXPECT_FALSE(st.isActive());
  // What the ring held of the loop, then from where the reading was in the loop to the end.
  EXPECT_GT(rest[0].size(), 8000u);
  EXPECT_LE(rest[0].size(), 12000u + 4096u);
}
