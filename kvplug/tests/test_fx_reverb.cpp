// The algorithmic reverbs: the combs' echoes at their scaled lengths, the width matrix, early
// and late sound of the plate, stability under long noise at the largest settings, and reverb
// times (Schroeder integration, checked first on sox's reverb) that follow size and decay.
#include "wavetest.h"

#include <kvplug/fx/effects.h>
#include <kvplug/fx/unit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <random>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;

namespace {

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(std::size_t n) : l(n), r(n) {}
};

// Runs p over both channels in blocks of `block`.
Stereo render(Processor& p, const Stereo& in, std::size_t block = 128) {
  Stereo out(in.l.size());
  for (std::size_t at = 0; at < in.l.size(); at += block) {
    const std::size_t n = std::min(block, in.l.size() - at);
    const float* src[2] = {in.l.data() + at, in.r.data() + at};
    float* dst[2] = {out.l.data() + at, out.r.data() + at};
    p.process(const_cast<float* const*>(src), dst, 0, n, 32, 2, nullptr, nullptr);
  }
  return out;
}

Stereo impulse(std::size_t n, std::size_t at) {
  Stereo s(n);
  s.l[at] = s.r[at] = 1.0f;
  return s;
}

// RT60 in seconds from the Schroeder integral of h: the slope between -5 and -25 dB.
double rt60(const std::vector<float>& h, double rate) {
  std::vector<double> edc(h.size() + 1, 0.0);
  for (std::size_t i = h.size(); i-- > 0;) edc[i] = edc[i + 1] + double(h[i]) * double(h[i]);
  const double total = edc[0];
  std::size_t a = 0, b = 0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const double db = 10 * std::log10(edc[i] / total + 1e-300);
    if (a == 0 && db <= -5) a = i;
    if (db <= -25) {
      b = i;
      break;
    }
  }
  if (a == 0 || b <= a) return 0;
  return 3.0 * double(b - a) / rate;
}

class FxReverbSox : public KVTest::TempDir {};

TEST_F(FxReverbSox, SchroederReverbTimeRisesWithReverberance) {
  const std::string raw = path("impulse.f32");
  {
    std::vector<float> x(48000 * 4, 0.0f);
    x[0] = 1.0f;
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), std::streamsize(x.size() * 4));
  }
  double last = 0;
  for (int reverberance : {10, 50, 90}) {
    const auto h = WaveTest::floats(WaveTest::run("sox -t f32 -r 48000 -c 1 -L '" + raw + "' -t f32 -L - reverb -w " +
                                                  std::to_string(reverberance) + " 0 100"));
    ASSERT_GT(h.size(), 48000u);
    const double t = rt60(h, 48000);
    EXPECT_GT(t, last * 1.3) << reverberance;
    last = t;
  }
}

// At room size 0 the combs do not recirculate: each passes the input once, after its length.
// The band filter smears each echo over a few samples, so the first echo's exact onset gives
// the lag of its steepest step, at which the second comb's echo must step too; the later
// echoes overlap the all-passes' own echoes of the first ones.
TEST(FxReverb, RoomZeroEchoesAtTheCombLengthsAndNoRecirculation) {
  for (double rate : {48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    Reverb e;
    e.roomSize = 0;
    e.damp = 0;
    e.dry = 0;
    e.width = 0.5f;  // d = 1: no crosstalk
    ProcessorPtr p = e.createProcessor(rate);
    const std::size_t at = 100, n = std::size_t(rate);
    const Stereo y = render(*p, impulse(n, at));
    const double r = rate / 44100;
    const auto k1 = at + std::size_t(1116 * r), k2 = at + std::size_t(1188 * r);
    for (std::size_t i = at + 8; i < k1; ++i) ASSERT_EQ(y.l[i], 0.0f) << i;
    EXPECT_GT(std::fabs(y.l[k1]), 1e-6f);
    const auto steepest = [&](std::size_t from, std::size_t to) {
      std::size_t best = from;
      for (std::size_t i = from; i < to; ++i)
        if (std::fabs(y.l[i] - y.l[i - 1]) > std::fabs(y.l[best] - y.l[best - 1])) best = i;
      return best;
    };
    const std::size_t lag = steepest(k1, k1 + 8) - k1;
    EXPECT_EQ(steepest(k2 - 8, k2 + 8), k2 + lag);
    // The all-passes' echoes die out within a quarter of a second; at size 0.5 the combs
    // still ring then.
    const auto lateShare = [&](const Stereo& h) {
      double early = 0, late = 0;
      for (std::size_t i = 0; i < n; ++i) (i < at + std::size_t(0.3 * rate) ? early : late) += double(h.l[i]) * h.l[i];
      return late / early;
    };
    EXPECT_LT(lateShare(y), 1e-5);
    e.roomSize = 0.5f;
    ProcessorPtr q = e.createProcessor(rate);
    EXPECT_GT(lateShare(render(*q, impulse(n, at))), 1e-2);
  }
}

// The reverb time of the left impulse response, wet only, from a processor of kind `kind`
// with `name` set to `value`.
double reverbTime(std::uint32_t kind, const char* name, double value, double rate = 48000) {
  const auto unit = Unit::create(kind);
  unit->param("Dry").set(0.0);
  unit->param(name).set(value);
  if (kind != 14) unit->param("Damp").set(0.0);
  ProcessorPtr p = unit->effect().createProcessor(rate);
  const Stereo h = render(*p, impulse(std::size_t(rate * 5), 0), 512);
  return rt60(h.l, rate);
}

TEST(FxReverb, ReverbTimeRisesWithRoomSizeAndDecay) {
  struct Case {
    std::uint32_t kind;
    const char* name;
    double small, large;
  } cases[] = {{12, "Roomsize", 0.2, 0.5}, {13, "Roomsize", 0.2, 0.5}, {14, "Decay", 0.1, 0.6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const double a = reverbTime(c.kind, c.name, c.small), b = reverbTime(c.kind, c.name, c.large);
    EXPECT_GT(a, 0.02);
    EXPECT_GT(b, 1.5 * a);
    RecordProperty(std::string("rt60_") + std::to_string(c.kind), std::to_string(a) + " " + std::to_string(b));
  }
}

// Noise for a minute at the largest room and no damping, then silence: finite throughout, and
// the tail dies away.
TEST(FxReverb, FiniteAndDecayingAfterAMinuteOfNoiseAtTheLargestRoom) {
  const double rate = 22050;  // the lowest rate: the longest echoes in samples, and a quick test
  for (std::uint32_t kind : {12u, 13u, 14u}) {
    SCOPED_TRACE(kind);
    const auto unit = Unit::create(kind);
    unit->param("Dry").set(0.0);
    unit->param(kind == 14 ? "Size" : "Roomsize").set(1.0);
    unit->param(kind == 14 ? "Damping" : "Damp").set(0.0);
    if (kind == 14) unit->param("Decay").set(1.0);
    ProcessorPtr p = unit->effect().createProcessor(rate);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const std::size_t block = 1024, second = std::size_t(rate);
    Stereo in(block), out(block);
    float* src[2] = {in.l.data(), in.r.data()};
    float* dst[2] = {out.l.data(), out.r.data()};
    float peak = 0;
    std::vector<double> energy;  // per second of silence
    for (std::size_t at = 0; at < 85 * second; at += block) {
      const bool loud = at < 60 * second;
      for (std::size_t i = 0; i < block; ++i) {
        in.l[i] = loud ? noise(gen) : 0.0f;
        in.r[i] = loud ? noise(gen) : 0.0f;
      }
      p->process(src, dst, 0, block, 32, 2, nullptr, nullptr);
      for (std::size_t i = 0; i < block; ++i) {
        peak = std::max({peak, std::fabs(out.l[i]), std::fabs(out.r[i])});
        if (!loud) {
          const std::size_t s = (at + i - 60 * second) / second;
          if (energy.size() <= s) energy.push_back(0);
          energy[s] += double(out.l[i]) * out.l[i] + double(out.r[i]) * out.r[i];
        }
      }
    }
    ASSERT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 100.0f);
    ASSERT_GE(energy.size(), 25u);
    EXPECT_GT(energy[0], 0.0);
    EXPECT_LT(energy[24], 1e-3 * energy[0]);
  }
}

TEST(FxReverb, WidthZeroIsMonoAndOneChannelIsItsOwnPartner) {
  for (std::uint32_t kind : {12u, 13u}) {
    SCOPED_TRACE(kind);
    const auto unit = Unit::create(kind);
    unit->param("Width").set(0.0);
    unit->param("Dry").set(0.0);
    ProcessorPtr p = unit->effect().createProcessor(48000);
    Stereo in(4096);
    for (std::size_t i = 0; i < in.l.size(); ++i) {
      in.l[i] = float(std::sin(0.05 * double(i)));
      in.r[i] = i % 100 == 0 ? 1.0f : 0.0f;
    }
    const Stereo y = render(*p, in);
    EXPECT_EQ(y.l, y.r);
    EXPECT_GT(*std::max_element(y.l.begin(), y.l.end()), 1e-3f);
  }
  Reverb3 e;
  ProcessorPtr p = e.createProcessor(48000), q = e.createProcessor(48000);
  Stereo in = impulse(4096, 10), mono = in;
  const Stereo both = render(*p, in);
  float* ch[1] = {mono.l.data()};
  q->process(ch, ch, 0, 4096, 32, 1, nullptr, nullptr);
  EXPECT_EQ(mono.l, both.l);
  EXPECT_EQ(mono.r, in.r);  // untouched
}

// The plate's late sound reaches the output only through its diffusers and tank lines, its
// early sound at once.
TEST(FxReverb, PlateEarlyMixChoosesEarlyOrLateSound) {
  const double rate = 48000;
  const double r = rate / 44100;
  for (float mix : {0.0f, 1.0f}) {
    SCOPED_TRACE(mix);
    Reverb3 e;
    e.earlyMix = mix;
    e.dry = 0;
    ProcessorPtr p = e.createProcessor(rate);
    const Stereo y = render(*p, impulse(8192, 0));
    const auto firstSound = std::size_t(std::find_if(y.l.begin(), y.l.end(), [](float v) { return v != 0; }) - y.l.begin());
    if (mix == 0) {
      EXPECT_EQ(firstSound, 0u);
    } else {
      // The four diffusers in a row, then the shortest tap's path.
      EXPECT_GE(firstSound, std::size_t(212 * r) + std::size_t(159 * r) + std::size_t(560 * r) + std::size_t(410 * r));
      EXPECT_LT(firstSound, 8192u);
    }
  }
}

// Half a second of pre-delay holds the tank's input for the pre-delay line's length less one
// sample. At room size 0 the first reverb's tank has no modulation left that could tell two
// processors apart, and the plate's late sound (early mix 1) has none at all.
TEST(FxReverb, HalfASecondOfPreDelayIsTheLineLessOneSample) {
  const double rate = 48000;
  const std::size_t shift = 24000 - 1, n = 40000;
  const auto response = [&](std::uint32_t kind, double predelay) {
    const auto unit = Unit::create(kind);
    unit->param("Dry").set(0.0);
    if (kind == 12) {
      unit->param("Roomsize").set(0.0);
      unit->param("Predelay").set(predelay);
    } else {
      unit->param("Early mix").set(1.0);
      unit->param("Pre delay").set(predelay);
    }
    ProcessorPtr p = unit->effect().createProcessor(rate);
    return render(*p, impulse(n, 100)).l;
  };
  for (std::uint32_t kind : {12u, 14u}) {
    SCOPED_TRACE(kind);
    const auto now = response(kind, 0), later = response(kind, 500);
    float peak = 0, error = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const float want = i >= shift ? now[i - shift] : 0.0f;
      peak = std::max(peak, std::fabs(want));
      error = std::max(error, std::fabs(later[i] - want));
    }
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(error, 1e-3f * peak);
  }
}

} // namespace
