// The SOLA stretcher (voice and offline) and the offline pitch shift: parameters, exact
// lengths, the voice against the offline operation frame for frame, the quality-1 vocoder
// voice against the offline shift, and pitch measured by aubiopitch against rubberband's and
// sox's own shifts of the same tone.
#include "analysistest.h"
#include "stretchtest.h"

#include <kvplug/synth/phasevocoder.h>
#include <kvplug/synth/sola.h>
#include <kvplug/wave/process.h>

#include <gtest/gtest.h>

using namespace KVPlug::Synth;
using namespace StretchTest;
using KVPlug::Wave::Processing;
using KVPlug::Wave::TransformImpl;

namespace {

std::vector<float> channelOf(const Processing::Result& r, std::size_t c = 0) {
  const KVPlug::Wave::Data d = r->read(0, r->info().frames);
  return std::vector<float>(d[c], d[c] + d.frames());
}

struct Offline {
  explicit Offline(std::vector<std::vector<float>> channels, std::uint32_t rate = 44100)
      : source(AnalysisTest::ram(channels, rate)), transform(*source) {}
  std::shared_ptr<KVPlug::Wave::RamSource> source;
  TransformImpl transform;
};

struct SolaBlock {
  std::vector<float> storage;
  std::unique_ptr<solabuffers> sola;
  SolaBlock(double rate, std::uint8_t q) {
    const int cap = solabuffers::capacityFor(rate, q);
    storage.assign(solabuffers::blockFloats(cap), 0.0f);
    sola = std::make_unique<solabuffers>(storage.data(), cap, q);
  }
};

} // namespace

TEST(Sola, ParametersFollowRateQualityAndRatio) {
  struct Case {
    double rate;
    int quality;
    float ratio;
    int overlap, sequence, seek;
  } cases[] = {
      {44100, 4, 1.0f, 1056, 3219, 793},  {44100, 0, 1.0f, 528, 3219, 793}, {44100, 1, 1.0f, 528, 3219, 793},
      {44100, 6, 1.0f, 1408, 3219, 793},  {44100, 4, 0.5f, 1056, 3969, 882}, {44100, 4, 2.0f, 1056, 2112, 661},
      {48000, 2, 1.0f, 768, 3504, 864},
  };
  for (const Case& c : cases) {
    SolaBlock b(c.rate, std::uint8_t(c.quality));
    int s = 0, l = 0;
    b.sola->parameters(c.rate, c.ratio, s, l);
    EXPECT_EQ(b.sola->overlap, c.overlap) << c.quality << " " << c.ratio;
    EXPECT_EQ(s, c.sequence) << c.quality << " " << c.ratio;
    EXPECT_EQ(l, c.seek) << c.quality << " " << c.ratio;
  }
  // 16384 frames hold every need up to 96 kHz; above, the next power of two.
  EXPECT_EQ(solabuffers::capacityFor(96000, 6), 16384);
  EXPECT_EQ(solabuffers::capacityFor(192000, 0), 32768);
  EXPECT_EQ(solabuffers::capacityFor(192000, 6), 32768);
  EXPECT_EQ(solabuffers::capacityFor(384000, 0), 65536);
}

TEST(Sola, TimeStretchWritesExactlyTheNewLength) {
  struct Case {
    std::uint32_t frames, start, end;
    float factor;
    std::uint32_t expected;  // of the range
  } cases[] = {
      {1001, 0, 1001, 2.0f, 501},  {1000, 0, 1000, 0.5f, 2000}, {20000, 5000, 15000, 1.25f, 8000},
      {20000, 5000, 19990, 0.8f, 18738}, {10, 0, 10, 0.0f, 100000}, {5000, 100, 100, 2.0f, 0},
      {44100, 0, 44100, 3.0f, 14700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " " << c.factor);
    const auto v = sine(c.frames, 0.01);
    Offline o({v, sine(c.frames, 0.02)});
    const auto r = Processing(o.transform, KVPlug::Wave::Range{c.start, c.end}).time_stretch(c.factor);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->info().frames, c.frames - (c.end - c.start) + c.expected);
    const auto out = channelOf(r);
    // The frames around the range pass unchanged.
    for (std::uint32_t i = 0; i < c.start; ++i) ASSERT_EQ(out[i], v[i]) << i;
    for (std::uint32_t i = c.end; i < c.frames; ++i) ASSERT_EQ(out[i - (c.end - c.start) + c.expected], v[i]) << i;
  }
}

TEST(Sola, VoiceRendersWhatTheOfflineStretchWrites) {
  const std::uint32_t n = 60000;
  const auto left = sine(n, 0.0123), right = sine(n, 0.031, 0.3f);
  Offline o({left, right});
  for (float r : {1.0f, 1.5f, 0.75f}) {
    SCOPED_TRACE(r);
    const auto offline = Processing(o.transform).time_stretch(r);
    const auto want = channelOf(offline), want1 = channelOf(offline, 1);
    VectorOscillator src({left, right});
    SolaOscillator sola(src, 60);
    auto ctx = SynthTest::contextAt(44100);
    ctx.tempo = 60 * double(r);
    Oscillator::PlayState s;
    sola.init(ctx, s, trigger(4));
    EXPECT_TRUE(sola.inputs().empty());
    const auto got = renderAll(sola, ctx, s, 512, 2, want.size());
    ASSERT_GE(got[0].size(), want.size() - 600);
    const std::size_t m = std::min(got[0].size(), want.size());
    for (std::size_t i = 0; i < m; ++i) {
      ASSERT_EQ(got[0][i], want[i]) << i;
      ASSERT_EQ(got[1][i], want1[i]) << i;
    }
  }
}

TEST(Sola, VoiceFollowsTheTempoAndChecksItsState) {
  VectorOscillator src({sine(30000, 0.01)});
  auto ctx = SynthTest::contextAt(44100);
  ctx.tempo = 120;
  SolaOscillator sola(src, 60);
  Oscillator::PlayState s;
  sola.init(ctx, s, trigger(4));
  // Half as long, then the silence that the ended source leaves in the FIFO drains.
  const auto out = renderAll(sola, ctx, s, 512, 1);
  EXPECT_GT(out[0].size(), 15000u - 3000u);
  EXPECT_LT(out[0].size(), 15000u + 8192u + 3000u);
  EXPECT_GT(SynthTest::rms(out[0].data() + 10000, 2000), 0.3);
  SynthTest::Outputs buf(1, 64);
  Oscillator::PlayState idle;
  EXPECT_EQ(sola.render(ctx, buf.data(), 0, 64, 32, 1, idle, 0), RenderResult{});
  EXPECT_TRUE(sola.renderAsync(ctx, buf.data(), 0, 64, 32, 1, idle, 0).available());
  Oscillator::PlayState other;
  src.init(ctx, other, trigger(1));
#ifdef NDEBUG
  EXPECT_EQ(sola.render(ctx, buf.data(), 0, 64, 32, 1, other, 0), (RenderResult{1, 64}));
#else
  EXPECT_DEATH(sola.render(ctx, buf.data(), 0, 64, 32, 1, other, 0), "State not initialized");
#endif
  // A host without a tempo plays the wave at its own.
  ctx.tempo = 0;
  Oscillator::PlayState t;
  sola.init(ctx, t, trigger(2));
  const auto plain = renderAll(sola, ctx, t, 512, 1);
  EXPECT_GT(plain[0].size(), 30000u - 3500u);
  EXPECT_LT(plain[0].size(), 30000u + 16384u + 3500u);
}

TEST(Sola, SuspendedVoiceResumesAndAVoiceDestroyedWhileWaitingStaysClean) {
  VectorOscillator src({sine(30000, 0.01)});
  src.deferred = true;
  const auto ctx = SynthTest::contextAt(44100);
  SolaOscillator sola(src, 0);
  KVLib::Async::Scheduler scheduler;
  KVLib::Async::Scheduler::Scope scope(scheduler);
  SynthTest::Outputs out(1, 512);
  Oscillator::PlayState s;
  sola.init(ctx, s, trigger(4));
  auto f = sola.renderAsync(ctx, out.data(), 0, 512, 32, 1, s, 0);
  ASSERT_FALSE(f.available());
  while (!f.available()) {
    src.completeOne();
    scheduler.run();
  }
  EXPECT_EQ(f.get(), std::make_tuple(512, std::uint8_t(1)));
  auto g = sola.renderAsync(ctx, out.data(), 0, 512, 32, 1, s, 0);
  if (!g.available()) {
    s.reset();
    src.completeOne();
    scheduler.run();
    EXPECT_THROW(g.get(), std::logic_error);
  }
}

TEST(PitchShift, OfflineKeepsLengthAndPassesTheRestThrough) {
  const auto v = sine(30000, 0.01);
  Offline o({v});
  for (int cents : {0, 700, -700, 1200}) {
    for (KVPlug::Wave::Range range : {KVPlug::Wave::Range{0, 30000}, KVPlug::Wave::Range{4000, 20000},
                                      KVPlug::Wave::Range{4000, 29000}, KVPlug::Wave::Range{500, 500}}) {
      SCOPED_TRACE(testing::Message() << cents << " " << range.start << ".." << range.end);
      const auto out = channelOf(Processing(o.transform, range).pitch_shift(cents));
      ASSERT_EQ(out.size(), v.size());
      for (std::uint32_t i = 0; i < range.start; ++i) ASSERT_EQ(out[i], v[i]);
      for (std::uint32_t i = range.end; i < v.size(); ++i) ASSERT_EQ(out[i], v[i]);
      if (range.end - range.start > 4000) {
        // Every frame of the range is written, up to its end.
        EXPECT_GT(SynthTest::rms(out.data() + range.end - 300, 250), 0.1);
      }
      if (cents == 0 && range.start == 4000 && range.end == 20000) {
        for (std::uint32_t i = 6100; i < 20000; ++i) ASSERT_NEAR(out[i], 0.75f * v[i], 1e-4) << i;
      }
    }
  }
  Offline wide({v, v, v});
  EXPECT_THROW(Processing(wide.transform).pitch_shift(100), std::invalid_argument);
}

TEST(PitchShift, QualityOneVoiceMatchesTheOfflineShift) {
  const std::uint32_t n = 40000;
  const auto left = sine(n, 0.0123), right = sine(n, 0.0071, 0.4f);
  Offline o({left, right});
  const float cents = 700;
  const auto want = channelOf(Processing(o.transform).pitch_shift(int(cents)));
  VectorOscillator src({left, right});
  PhaseVocoderOscillator pv(src, KVPlug::RootInfo{60, 0}, PhaseVocoderOscillator::Mode::PitchShift, 0);
  const auto ctx = SynthTest::contextAt(44100);
  Oscillator::PlayState s;
  pv.init(ctx, s, trigger(1));
  const std::vector<float> pitch(64, cents);
  const Oscillator::InputBinding b{"pitch", &cents, pitch.data()};
  pv.connectInputs(s, &b, 1);
  const auto got = renderAll(pv, ctx, s, 512, 2);
  ASSERT_GE(got[0].size(), n);
  double diff = 0;
  for (std::uint32_t i = 0; i < n; ++i) diff += std::pow(double(got[0][i]) - want[i], 2);
  const double level = SynthTest::rms(want.data(), n);
  EXPECT_LT(SynthTest::dB(std::sqrt(diff / n) / level), -90);
}

class StretchWitness : public KVTest::TempDir {
protected:
  double f0(const std::vector<float>& v, const char* name) {
    const std::string wav = path(name);
    AnalysisTest::writeWav(wav, v);
    return median(AnalysisTest::column(WaveTest::run("aubiopitch -p yin -u midi -i '" + wav + "'"), 1)) * 100;
  }
  double f0File(const std::string& wav) {
    return median(AnalysisTest::column(WaveTest::run("aubiopitch -p yin -u midi -i '" + wav + "'"), 1)) * 100;
  }
  static double median(std::vector<double> v) { return AnalysisTest::median(std::move(v)); }
};

TEST_F(StretchWitness, ShiftLandsOnItsTargetAsRubberbandAndSoxDo) {
  const auto tone = AnalysisTest::sox("3 sine 440")[0];
  const std::string in = path("in.wav");
  AnalysisTest::writeWav(in, tone);
  const double base = f0File(in);
  Offline o({tone});
  for (int cents : {700, -700}) {
    SCOPED_TRACE(cents);
    const auto out = channelOf(Processing(o.transform).pitch_shift(cents));
    EXPECT_EQ(out.size(), tone.size());
    EXPECT_NEAR(f0(out, "ours.wav") - base, cents, 2.0);
    const std::string rb = path("rb.wav"), sx = path("sox.wav");
    WaveTest::run("rubberband -q -p " + std::to_string(cents / 100.0) + " '" + in + "' '" + rb + "' 2>/dev/null");
    EXPECT_NEAR(f0File(rb) - base, cents, 2.0) << "rubberband";
    WaveTest::run("sox '" + in + "' '" + sx + "' pitch " + std::to_string(cents));
    EXPECT_NEAR(f0File(sx) - base, cents, 2.0) << "sox";
  }
}

TEST_F(StretchWitness, StretchKeepsThePitchAndSoxTempoAgreesOnLength) {
  const auto tone = AnalysisTest::sox("3 sine 440")[0];
  const std::string in = path("in.wav");
  AnalysisTest::writeWav(in, tone);
  const double base = f0File(in);
  Offline o({tone});
  for (float f : {1.25f, 0.8f}) {
    SCOPED_TRACE(f);
    const auto out = channelOf(Processing(o.transform).time_stretch(f));
    EXPECT_EQ(out.size(), std::size_t(std::ceil(float(tone.size()) / f)));
    EXPECT_NEAR(f0(out, "ours.wav") - base, 0, 1.0);
    const std::string sx = path("sox.wav");
    WaveTest::run("sox '" + in + "' '" + sx + "' tempo " + std::to_string(f));
    const double soxFrames = std::stod(WaveTest::run("soxi -s '" + sx + "'"));
    EXPECT_NEAR(double(out.size()), soxFrames, 0.01 * soxFrames);
  }
}

TEST(Sola, StretchPlaysTheWholeInputAtEveryRatio) {
  // The window moves by the ratio's share of a cycle: when the share is below overlap plus seek
  // (stretching to 1.4 times and more at 44.1 kHz) consuming the overlap at every seek as well
  // ran through the input early and the end of the stretch was silence.
  const std::size_t n = 3 * 44100;
  Offline o({sine(n, 440.0 / 44100)});
  for (float f : {2.0f, 1.0f, 0.8f, 0.6f, 0.5f, 0.4f, 0.25f}) {
    SCOPED_TRACE(f);
    const auto out = channelOf(Processing(o.transform).time_stretch(f));
    ASSERT_EQ(out.size(), std::size_t(std::ceil(float(n) / f)));
    // The tone plays at its level up to where the last sequence reads past the input: at most a
    // seek window and an overlap (20 + 24 ms) of input from the end.
    const std::size_t end = out.size() - std::size_t(0.044 * 44100 / f), w = 2205;
    double lowest = 1;
    for (std::size_t at = 0; at + w <= end; at += w) lowest = std::min(lowest, SynthTest::rms(out.data() + at, w));
    EXPECT_GT(lowest, 0.3);  // a sine of 0.5 has an RMS of 0.354
  }
}

TEST(Sola, VoiceAtAVeryHighRateKeepsPlaying) {
  // At 384 kHz a sequence is longer than 16384 frames: the FIFO grows to hold it.
  const std::uint32_t n = 300000;
  VectorOscillator src({sine(n, 0.001)});
  const auto ctx = SynthTest::contextAt(384000);
  SolaOscillator sola(src, 0);
  Oscillator::PlayState s;
  sola.init(ctx, s, trigger(4));
  const auto out = renderAll(sola, ctx, s, 512, 1);
  EXPECT_GT(out[0].size(), n - 40000);
  EXPECT_GT(SynthTest::rms(out[0].data() + n / 2, 10000), 0.3);
  // Offline at that rate, exactly the new length.
  Offline o({sine(n, 0.001)}, 384000);
  EXPECT_EQ(Processing(o.transform).time_stretch(0.5f)->info().frames, 2 * n);
}
