// The phase-vocoder oscillator: alignment and level at ratio 1 in every configuration, pitch
// and tempo following, the end of the source, play-state checks, and the asynchronous render
// over a source whose futures the test completes (on another thread, and after the voice is gone).
#include "stretchtest.h"

#include <kvplug/synth/phasevocoder.h>

#include <kvlib/async/scheduler.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace KVPlug::Synth;
using namespace StretchTest;
using Mode = PhaseVocoderOscillator::Mode;

namespace {

const KVPlug::RootInfo root{60, 0};

struct Config {
  int quality, n, hop;
};
const Config configs[] = {{0, 1024, 256}, {1, 2048, 512}, {2, 2048, 256}, {3, 2048, 128}, {4, 2048, 64}};

// Frequency of the strongest component by counting rising zero crossings.
double crossingsPerFrame(const std::vector<float>& x, std::size_t from, std::size_t to) {
  std::size_t first = 0, last = 0, count = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  return count < 2 ? 0 : double(count - 1) / double(last - first);
}

} // namespace

TEST(PhaseVocoder, RatioOneGivesThreeQuartersInPhaseInEveryConfiguration) {
  const double f = 0.01234;
  VectorOscillator src({sine(40000, f), sine(40000, f, 0.5f, 1.0)});
  for (double rate : {44100.0, 32000.0}) {
    const auto ctx = SynthTest::contextAt(rate);
    for (const Config& c : configs) {
      SCOPED_TRACE(testing::Message() << "quality " << c.quality << " rate " << rate);
      PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
      Oscillator::PlayState s;
      pv.init(ctx, s, trigger(c.quality));
      const auto out = renderAll(pv, ctx, s);
      ASSERT_GE(out[0].size(), 40000u);
      double worst = 0;
      for (int ch = 0; ch < 2; ++ch)
        for (std::size_t i = 2048; i < 38000; ++i)
          worst = std::max(worst, std::fabs(double(out[ch][i]) - 0.75 * src.signal[ch][i]));
      EXPECT_LT(worst, 1e-4);
    }
  }
}

TEST(PhaseVocoder, QualityPicksTheConfiguration) {
  VectorOscillator src({sine(100, 0.01)});
  PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
  const auto ctx = SynthTest::contextAt(44100);
  for (int q = 0; q <= 6; ++q) {
    Oscillator::PlayState s;
    pv.init(ctx, s, trigger(q));
    int n, hop, fill, ready;
    s.as<PhaseVocoderOscillator::PVState>().describe(n, hop, fill, ready);
    const Config& c = configs[std::min(q, 4)];
    EXPECT_EQ(n, c.n) << q;
    EXPECT_EQ(hop, c.hop) << q;
    EXPECT_EQ(fill, n - hop);
    EXPECT_EQ(ready, -(n - hop));
  }
}

TEST(PhaseVocoder, PitchInputMovesThePitch) {
  const double f = 0.01;
  VectorOscillator src({sine(60000, f)});
  const auto ctx = SynthTest::contextAt(44100);
  for (float cents : {700.0f, -700.0f, 1200.0f}) {
    PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
    Oscillator::PlayState s;
    pv.init(ctx, s, trigger(2));
    const std::vector<float> pitch(64, cents);
    const Oscillator::InputBinding b{"pitch", &cents, pitch.data()};
    pv.connectInputs(s, &b, 1);
    const auto out = renderAll(pv, ctx, s, 512, 1);
    const double got = crossingsPerFrame(out[0], 4096, 56000);
    EXPECT_NEAR(1200 * std::log2(got / f), cents, 3.0) << cents;
    EXPECT_EQ(s.inputValues[0], cents);  // the smoothed value is written back
  }
}

TEST(PhaseVocoder, TempoSyncFollowsTheHostAndKeepsThePitch) {
  const double f = 0.01;
  VectorOscillator src({sine(40000, f)});
  auto ctx = SynthTest::contextAt(44100);
  ctx.tempo = 120;
  for (int q : {0, 1, 3, 4}) {
    PhaseVocoderOscillator pv(src, root, Mode::TempoSync, 60);
    Oscillator::PlayState s;
    pv.init(ctx, s, trigger(q));
    const auto out = renderAll(pv, ctx, s, 512, 1);
    // Twice as fast: half as long, same pitch.
    EXPECT_NEAR(double(out[0].size()), 20000, 600) << q;
    EXPECT_NEAR(1200 * std::log2(crossingsPerFrame(out[0], 3000, 18000) / f), 0, 3.0) << q;
  }
  // Without a wave tempo the mode renders as the pitch shift does.
  PhaseVocoderOscillator a(src, root, Mode::TempoSync, 0), b(src, root, Mode::PitchShift, 0);
  Oscillator::PlayState sa, sb;
  a.init(ctx, sa, trigger(1));
  b.init(ctx, sb, trigger(1));
  EXPECT_EQ(renderAll(a, ctx, sa), renderAll(b, ctx, sb));
}

TEST(PhaseVocoder, EverySourceFrameIsDeliveredBeforeTheVoiceEnds) {
  const auto ctx = SynthTest::contextAt(44100);
  for (const Config& c : configs) {
    for (std::size_t length : {std::size_t(40), std::size_t(c.hop) * 7 + 13, std::size_t(10000)}) {
      SCOPED_TRACE(testing::Message() << "quality " << c.quality << " length " << length);
      std::vector<float> v(length, 0.0f);
      for (std::size_t i = 0; i < length; ++i) v[i] = float(std::sin(0.05 * double(i)) * 0.5);
      VectorOscillator src({v});
      src.piece = 300;  // a source that delivers less than asked for
      PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
      Oscillator::PlayState s;
      pv.init(ctx, s, trigger(c.quality));
      const auto out = renderAll(pv, ctx, s, 256, 1);
      EXPECT_GE(out[0].size(), length);
      EXPECT_LT(out[0].size(), length + std::size_t(c.hop));
      double energy = 0;
      for (std::size_t i = length - std::min<std::size_t>(length, 20); i < length; ++i) energy += std::fabs(out[0][i]);
      EXPECT_GT(energy, 0.01);  // the last frames sound
      EXPECT_FALSE(s.isActive());
      SynthTest::Outputs buf(1, 64);
      EXPECT_EQ(pv.render(ctx, buf.data(), 0, 64, 32, 1, s, 0), RenderResult{});
    }
  }
}

TEST(PhaseVocoder, ChecksThePlayState) {
  VectorOscillator src({sine(100, 0.01)});
  PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
  const auto ctx = SynthTest::contextAt(44100);
  SynthTest::Outputs buf(2, 64);
  Oscillator::PlayState idle;
  EXPECT_EQ(pv.render(ctx, buf.data(), 0, 64, 32, 2, idle, 0), RenderResult{});
  auto f = pv.renderAsync(ctx, buf.data(), 0, 64, 32, 2, idle, 0);
  ASSERT_TRUE(f.available());
  EXPECT_EQ(f.get(), std::make_tuple(0, std::uint8_t(0)));
  EXPECT_EQ(buf[0][0], SynthTest::Outputs::Marker);
  // A state of the source's own kind: never a throw on the audio thread, a silent block,
  // which debug builds stop at.
  Oscillator::PlayState other;
  src.init(ctx, other, trigger(1));
#ifdef NDEBUG
  EXPECT_EQ(pv.render(ctx, buf.data(), 0, 64, 32, 2, other, 0), (RenderResult{2, 64}));
  EXPECT_EQ(buf[0][10], 0.0f);
#else
  EXPECT_DEATH(pv.render(ctx, buf.data(), 0, 64, 32, 2, other, 0), "State not initialized");
#endif
}

TEST(PhaseVocoder, MonoSourceUnderAStereoRequest) {
  VectorOscillator src({sine(8000, 0.01)});
  PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
  const auto ctx = SynthTest::contextAt(44100);
  Oscillator::PlayState s;
  pv.init(ctx, s, trigger(1));
  SynthTest::Outputs buf(2, 4096);
  const RenderResult r = pv.render(ctx, buf.data(), 0, 4096, 32, 2, s, 0);
  EXPECT_EQ(r.channels, 1);
  EXPECT_EQ(r.frames, 4096);
  EXPECT_EQ(buf[1][100], SynthTest::Outputs::Marker);
}

TEST(PhaseVocoder, AsyncOverAReadySourceMatchesTheSynchronousRender) {
  VectorOscillator src({sine(20000, 0.013), sine(20000, 0.007)});
  const auto ctx = SynthTest::contextAt(48000);
  PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
  Oscillator::PlayState a, b;
  pv.init(ctx, a, trigger(3));
  pv.init(ctx, b, trigger(3));
  SynthTest::Outputs x(2, 512), y(2, 512);
  for (int block = 0; block < 30; ++block) {
    const RenderResult r = pv.render(ctx, x.data(), 0, 512, 32, 2, a, 0);
    auto f = pv.renderAsync(ctx, y.data(), 0, 512, 32, 2, b, 0);
    ASSERT_TRUE(f.available());
    EXPECT_EQ(f.get(), std::make_tuple(int(r.frames), r.channels));
    ASSERT_EQ(x.buffers, y.buffers) << block;
  }
}

TEST(PhaseVocoder, SuspendedRenderResumesOnTheThreadThatCompletesIt) {
  VectorOscillator src({sine(20000, 0.013)});
  src.deferred = true;
  const auto ctx = SynthTest::contextAt(44100);
  PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
  Oscillator::PlayState s;
  pv.init(ctx, s, trigger(1));
  SynthTest::Outputs out(1, 512);
  auto f = pv.renderAsync(ctx, out.data(), 0, 512, 32, 1, s, 0);
  ASSERT_FALSE(f.available());
  // The worker completes each source request; the render resumes there until it is done.
  std::thread::id ranOn;
  std::thread worker([&] {
    KVLib::Async::Scheduler scheduler;
    KVLib::Async::Scheduler::Scope scope(scheduler);
    while (!f.available()) {
      if (src.waiting()) src.completeOne();
      scheduler.run();
    }
    ranOn = std::this_thread::get_id();
  });
  worker.join();
  EXPECT_EQ(f.get(), std::make_tuple(512, std::uint8_t(1)));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // Compare with a synchronous render of the same source.
  VectorOscillator plain({src.signal[0]});
  PhaseVocoderOscillator ref(plain, root, Mode::PitchShift, 0);
  Oscillator::PlayState r;
  ref.init(ctx, r, trigger(1));
  SynthTest::Outputs expect(1, 512);
  ref.render(ctx, expect.data(), 0, 512, 32, 1, r, 0);
  EXPECT_EQ(out.buffers, expect.buffers);
}

TEST(PhaseVocoder, VoiceDestroyedWhileItsRenderWaits) {
  VectorOscillator src({sine(20000, 0.013)});
  src.deferred = true;
  const auto ctx = SynthTest::contextAt(44100);
  PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
  KVLib::Async::Scheduler scheduler;
  KVLib::Async::Scheduler::Scope scope(scheduler);
  SynthTest::Outputs out(1, 512);
  {
    // Withdrawn before the source answers.
    auto s = std::make_unique<Oscillator::PlayState>();
    pv.init(ctx, *s, trigger(4));
    auto f = pv.renderAsync(ctx, out.data(), 0, 512, 32, 1, *s, 0);
    ASSERT_FALSE(f.available());
    s.reset();
    src.completeOne();
    scheduler.run();
    EXPECT_THROW(f.get(), std::logic_error);
  }
  {
    // The answer is queued when the voice goes.
    auto s = std::make_unique<Oscillator::PlayState>();
    pv.init(ctx, *s, trigger(0));
    auto f = pv.renderAsync(ctx, out.data(), 0, 512, 32, 1, *s, 0);
    ASSERT_FALSE(f.available());
    src.completeOne();
    s.reset();
    scheduler.run();
    EXPECT_THROW(f.get(), std::logic_error);
  }
  {
    // The source's producer dies: "broken promise" reaches the caller.
    Oscillator::PlayState s;
    pv.init(ctx, s, trigger(1));
    auto f = pv.renderAsync(ctx, out.data(), 0, 512, 32, 1, s, 0);
    ASSERT_FALSE(f.available());
    src.dropAll();
    scheduler.run();
    ASSERT_TRUE(f.available());
    EXPECT_THROW(f.get(), std::logic_error);
  }
}

TEST(PhaseVocoder, TempoSyncReadsOnlyThePitchValuesOfTheBlock) {
  // Exactly one value per control period of the block: faster than real time, the vocoder
  // still reads none past the last (the sanitizer sees the vector's end).
  const double f = 0.01;
  VectorOscillator src({sine(40000, f)});
  auto ctx = SynthTest::contextAt(44100);
  ctx.tempo = 180;
  for (int q : {0, 2, 4}) {
    PhaseVocoderOscillator pv(src, root, Mode::TempoSync, 60);
    Oscillator::PlayState s;
    pv.init(ctx, s, trigger(q));
    float cents = 700;
    const std::vector<float> pitch(512 / 32, cents);
    const Oscillator::InputBinding b{"pitch", &cents, pitch.data()};
    pv.connectInputs(s, &b, 1);
    const auto out = renderAll(pv, ctx, s, 512, 1);
    EXPECT_NEAR(double(out[0].size()), 40000 / 3.0, 600) << q;
    EXPECT_NEAR(1200 * std::log2(crossingsPerFrame(out[0], 3000, 12000) / f), 700, 4.0) << q;
  }
}

TEST(PhaseVocoder, VectorisedAtan2AndSinCosStayWithinTwoUlpOfLibm) {
  const auto ulps = [](double a, double b) {
    const double u = std::nextafter(std::fabs(b), INFINITY) - std::fabs(b);
    return std::fabs(a - b) / u;
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-3, 3);
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    const float y = d(rng) * float(std::pow(10.0, d(rng))), x = d(rng) * float(std::pow(10.0, d(rng)));
    worst = std::max(worst, ulps(atan2Double(y, x), std::atan2(double(y), double(x))));
  }
  for (const auto& [y, x] : std::initializer_list<std::pair<double, double>>{
           {0.0, 0.0}, {-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}, {1, 0}, {-1, 0}, {0, -1}, {-0.0, -1}, {1e-30, -1}}) {
    EXPECT_EQ(atan2Double(y, x), std::atan2(y, x)) << y << " " << x;
    EXPECT_EQ(std::signbit(atan2Double(y, x)), std::signbit(std::atan2(y, x))) << y << " " << x;
  }
  EXPECT_LE(worst, 2.0);
  std::vector<float> a(100000), s(a.size()), c(a.size());
  for (auto& v : a) v = d(rng) * 2.2f;
  a[0] = 0;
  a[1] = float(std::numbers::pi);
  a[2] = -float(std::numbers::pi);
  sinCos(a.data(), s.data(), c.data(), int(a.size()));
  const auto fulps = [](float got, float want) {
    return std::fabs(double(got) - want) / double(std::nextafter(std::fabs(want), INFINITY) - std::fabs(want));
  };
  double ws = 0, wc = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ws = std::max(ws, fulps(s[i], std::sin(a[i])));
    wc = std::max(wc, fulps(c[i], std::cos(a[i])));
  }
  EXPECT_LE(ws, 2.0);
  EXPECT_LE(wc, 2.0);
}

TEST(PhaseVocoder, VectorBinPathsGiveThePortableBits) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> d(-50, 50);
  for (int bins : {512, 1024, 1021}) {
    std::vector<float> X(2 * bins), lpA(bins), lpB(bins), magA(bins), magB(bins), fA(bins), fB(bins);
    for (auto& v : X) v = d(rng);
    X[0] = 0;
    X[1] = -0.0f;
    for (int k = 0; k < bins; ++k) lpA[k] = lpB[k] = d(rng) * 0.06f;
    pvAnalyse(X.data(), lpA.data(), magA.data(), fA.data(), bins, 8, 44100.0 / 2048);
    pvAnalyseScalarForTests(X.data(), lpB.data(), magB.data(), fB.data(), bins, 8, 44100.0 / 2048);
    EXPECT_EQ(lpA, lpB);
    EXPECT_EQ(magA, magB);
    EXPECT_EQ(fA, fB);
    std::vector<float> spA(bins), spB(bins), YA(2 * bins), YB(2 * bins);
    for (int k = 0; k < bins; ++k) spA[k] = spB[k] = d(rng);
    pvResynthesise(YA.data(), spA.data(), magA.data(), fA.data(), bins, 32, 48000.0 / 2048);
    pvResynthesiseScalarForTests(YB.data(), spB.data(), magB.data(), fB.data(), bins, 32, 48000.0 / 2048);
    EXPECT_EQ(spA, spB);
    EXPECT_EQ(YA, YB);
  }
}

TEST(PhaseVocoder, ControlPeriodSetsThePitchSmoothing) {
  VectorOscillator src({sine(20000, 0.01)});
  const auto ctx = SynthTest::contextAt(44100);
  PhaseVocoderOscillator pv(src, root, Mode::PitchShift, 0);
  struct Case {
    int quality, period;
    bool smoothed;
  } cases[] = {{0, 32, false}, {4, 32, false}, {0, 64, true}, {1, 64, true}, {2, 64, false}, {4, 256, false}, {0, 256, true}};
  for (const Case& c : cases) {
    Oscillator::PlayState s;
    pv.init(ctx, s, trigger(c.quality));
    float cents = 600;
    const std::vector<float> pitch(8192 / c.period + 1, cents);
    const Oscillator::InputBinding b{"pitch", &cents, pitch.data()};
    pv.connectInputs(s, &b, 1);
    s.inputValues[0] = 0;
    SynthTest::Outputs out(1, 4096);
    pv.render(ctx, out.data(), 0, 4096, c.period, 1, s, 0);
    if (c.smoothed) {
      EXPECT_GT(s.inputValues[0], 300.0f) << c.quality << " " << c.period;
      EXPECT_LT(s.inputValues[0], 600.0f) << c.quality << " " << c.period;
    } else {
      EXPECT_EQ(s.inputValues[0], 600.0f) << c.quality << " " << c.period;
    }
  }
}

namespace {
template <class PV>
void writerReturnsFramesAtRateOne(float tolerance) {
  std::vector<float> block(PV::BufferFloats);
  PV pv;
  pv.attach(block.data());
  pv.outputReady = PV::Hop;
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < PV::Size; ++j) pv.outputOf(c)[j] = float(std::sin(0.1 * j + c));
  std::vector<float> a(PV::Hop, -9.0f), b(PV::Hop, -9.0f);
  float* out[2] = {a.data(), b.data()};
  double readPos = 0;
  auto w = pv.make_timestrech_func(out, 0, readPos, 1.0f);
  const auto [consumed, produced] = w(pv, 0, PV::Hop, 2);
  EXPECT_EQ(consumed, PV::Hop);
  EXPECT_EQ(produced, PV::Hop - PV::L + 1);
  EXPECT_EQ(readPos, double(produced));
  for (int j = 0; j < produced; ++j) {
    ASSERT_NEAR(a[j], pv.outputOf(0)[j], tolerance) << j;
    ASSERT_NEAR(b[j], pv.outputOf(1)[j], tolerance) << j;
  }
  EXPECT_EQ(a[produced], -9.0f);
}
} // namespace

TEST(PhaseVocoder, StretchWriterAtRateOneReturnsTheVocoderFrames) {
  EXPECT_NO_FATAL_FAILURE((writerReturnsFramesAtRateOne<pv_buffers<1024, 4, 1>>(0)));
  EXPECT_NO_FATAL_FAILURE((writerReturnsFramesAtRateOne<pv_buffers<2048, 4, 2>>(0)));
  EXPECT_NO_FATAL_FAILURE((writerReturnsFramesAtRateOne<pv_buffers<2048, 16, 3>>(1e-6f)));
  EXPECT_NO_FATAL_FAILURE((writerReturnsFramesAtRateOne<pv_buffers<2048, 32, 4>>(1e-6f)));
}
