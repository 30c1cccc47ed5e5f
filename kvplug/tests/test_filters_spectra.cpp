// The biquad and state-variable filters against sox's RBJ cookbook filters: impulse responses of
// both, spectra by FFTW, compared bin by bin. Then what holds at every rate: the one-pole and
// "Tart" responses that follow the rate, every type finite from 22.05 to 192 kHz at its limits,
// "Off" passing audio, and the "Acid" decimator's response from its coefficients.
#include <kvplug/filters/bassline.h>
#include <kvplug/filters/biquad.h>
#include <kvplug/filters/svfltp.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace KVPlug::Filters;

namespace {

// Length of the impulse, of each answer and of the transform. It must stay a multiple of 32, since
// `respond` steps by whole blocks: 16384 is 512 of them. At 48 kHz a bin is 2.93 Hz wide.
constexpr std::size_t N = 16384;
constexpr float Amplitude = 0.25f;  // keeps sox's float output clear of clipping

using Spectrum = std::vector<std::complex<double>>;

// Pads a short response with zeros and drops samples past N. A real transform gives N / 2 + 1 =
// 8193 bins, from 0 Hz to half the rate, and FFTW does not scale them, so the bare impulse reads
// as 0.25 in each bin.
Spectrum spectrum(const std::vector<float>& h) {
  std::vector<double> in(N, 0.0);
  for (std::size_t i = 0; i < N && i < h.size(); ++i) in[i] = h[i];
  std::vector<fftw_complex> out(N / 2 + 1);
  // FFTW_ESTIMATE plans without writing to the arrays; a measuring plan would wipe `in`, which is
  // already filled here.
  fftw_plan plan = fftw_plan_dft_r2c_1d(int(N), in.data(), out.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  Spectrum s(N / 2 + 1);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = {out[i][0], out[i][1]};
  return s;
}

std::vector<float> impulse() {
  std::vector<float> x(N, 0.0f);
  x[0] = Amplitude;
  return x;
}

// sox's answer to the impulse, through the given effects.
std::vector<float> sox(double rate, const std::string& effects) {
  // Named by process: ctest runs the cases of this file side by side.
  const std::string stem = std::string(KV_TEST_BINARY_DIR) + "/spectra_" + std::to_string(::getpid());
  const std::string in = stem + "_in.f32", out = stem + "_out.f32";
  const auto x = impulse();
  // The temporary stream is closed at the end of this statement, so the samples are in the file
  // before sox starts.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), std::streamsize(N * sizeof(float)));
  const std::string cmd = "sox -V1 --no-dither -t f32 -r " + std::to_string(int(rate)) + " -c 1 " + in +
                          " -t f32 " + out + " " + effects;
  // The answer starts as zeros, and `expectSame` passes over bins where sox is that quiet, so a
  // failed run shows up here and not in the comparison.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<float> y(N, 0.0f);
  std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(y.data()), std::streamsize(N * sizeof(float)));
  std::remove(in.c_str());
  std::remove(out.c_str());
  return y;
}

// Filters in place, on a copy of the input, in blocks of 32 with both one-element arrays at zero.
// `x` must hold at least N samples. The filter's state runs on through the blocks and stays in `m`
// for a later call, which `editedAfterSilence` relies on.
template <typename M>
std::vector<float> respond(M& m, double rate, std::vector<float> x) {
  float* ch[1] = {x.data()};
  static const float zero[1] = {0.0f};
  for (std::size_t pos = 0; pos < N; pos += 32) m.process(rate, ch, ch, pos, 32, 32, 1, zero, zero);
  return x;
}

std::vector<float> biquad(double rate, Biquad::Type type, Biquad::Poles poles, int cutoff, float q, float d) {
  Biquad::Modulator m;
  Biquad::Params p;
  p.type = type;
  p.poles = poles;
  p.cutoff = cutoff;
  p.resonance = q;
  p.drive = d;
  m.set(p);
  m.reset(0, 0, 0);
  return respond(m, rate, impulse());
}

std::vector<float> svf(double rate, SvfLTP::Type type, SvfLTP::Slope slope, int cutoff, float q, float d = 0) {
  SvfLTP::Modulator m;
  SvfLTP::Params p;
  p.type = type;
  p.slope = slope;
  p.cutoff = cutoff;
  p.resonance = q;
  p.drive = d;
  m.set(p);
  m.reset(0, 0, 0);
  return respond(m, rate, impulse());
}

// Bin by bin above 20 Hz and below 0.45 fs, where sox's response is above -50 dB: the
// magnitudes within 0.05 dB and, the phase included, the complex answers within 0.6 %.
void expectSame(const std::vector<float>& ours, const std::vector<float>& theirs, double rate) {
  const Spectrum a = spectrum(ours), b = spectrum(theirs);
  double worstDb = 0, worstRel = 0;
  for (std::size_t i = 1; i < a.size(); ++i) {
    const double f = double(i) * rate / double(N);
    if (f < 20 || f > 0.45 * rate) continue;
    const double mb = std::abs(b[i]) / Amplitude;
    // 0.00316 is -50 dB. Near a notch or deep in a stop band the division by sox's value would
    // turn rounding noise into large errors.
    if (mb < 0.00316) continue;
    worstDb = std::max(worstDb, std::fabs(20 * std::log10(std::abs(a[i]) / std::abs(b[i]))));
    // The length of the complex difference sees phase too: equal magnitudes 0.01 rad apart differ
    // by 1 %, past the limit, though their level error is 0 dB.
    worstRel = std::max(worstRel, std::abs(a[i] - b[i]) / std::abs(b[i]));
  }
  EXPECT_LT(worstDb, 0.05);
  EXPECT_LT(worstRel, 0.006);
}

std::string q(double v) { return std::to_string(v) + "q"; }

// The Q that resonance stands for in the low-pass and high-pass. At 0 it is 1 / 1.4142 = 0.707; at
// 1 with 12 dB, D is 1/3 and Q is 3. With 24 dB the resonance is first scaled down: 0.5 becomes
// 0.3536, D is 0.7715 and each of the two stages gets a Q of 1.296.
double qOfLowPass(float res, Biquad::Poles poles) {
  const double s = poles == Biquad::Poles::dB24 ? 0.70711356 : 1.0;
  const double D = std::sqrt(2.0) - std::sqrt(res * s) * (std::sqrt(2.0) - 1.0 / 3.0);
  return 1.0 / D;
}

TEST(FiltersSpectra, BiquadIsTheCookbookFilter) {
  using T = Biquad::Type;
  using P = Biquad::Poles;
  struct Case {
    T type;
    P poles;
    int cutoff;
    float res, drive;
    std::string sox;
  };
  const double s24 = 0.70711356;
  // Each row pairs our settings with the sox command expected to match; a 24 dB row names its
  // effect twice, as two stages in series. Drive becomes decibels: a peak has 40 times it, 0.3
  // giving 12 and -0.2 giving -8 in each stage, a shelf 12 times it, 0.5 giving 6. For shelves the
  // resonance is sox's slope, with the suffix "s".
  const std::vector<Case> cases = {
      {T::LowPass, P::dB12, 1000, 0.0f, 0, "lowpass 1000 " + q(qOfLowPass(0, P::dB12))},
      {T::LowPass, P::dB12, 10000, 0.6f, 0, "lowpass 10000 " + q(qOfLowPass(0.6f, P::dB12))},
      {T::HighPass, P::dB12, 2000, 0.3f, 0, "highpass 2000 " + q(qOfLowPass(0.3f, P::dB12))},
      {T::BandPass, P::dB12, 1500, 0.5f, 0, "bandpass 1500 " + q(0.5)},
      {T::Notch, P::dB12, 3000, 0.7f, 0, "bandreject 3000 " + q(0.7)},
      {T::Peak, P::dB12, 1000, 0.7f, 0.3f, "equalizer 1000 " + q(0.7) + " 12"},
      {T::Peak, P::dB24, 5000, 0.5f, -0.2f, "equalizer 5000 " + q(0.5 * s24) + " -8 equalizer 5000 " + q(0.5 * s24) + " -8"},
      {T::LowShelf, P::dB12, 800, 0.8f, 0.5f, "bass 6 800 0.8s"},
      {T::HighShelf, P::dB12, 4000, 0.6f, -0.5f, "treble -6 4000 0.6s"},
      {T::AllPass, P::dB12, 2000, 0.5f, 0, "allpass 2000 " + q(0.5)},
      {T::LowPass, P::dB24, 1000, 0.5f, 0,
       "lowpass 1000 " + q(qOfLowPass(0.5f, P::dB24)) + " lowpass 1000 " + q(qOfLowPass(0.5f, P::dB24))},
      {T::BandPass, P::dB24, 2500, 0.8f, 0, "bandpass 2500 " + q(0.8 * s24) + " bandpass 2500 " + q(0.8 * s24)},
  };
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(rate) + " " + c.sox);
      expectSame(biquad(rate, c.type, c.poles, c.cutoff, c.res, c.drive), sox(rate, c.sox), rate);
    }
  }
}

// The tuning is taken from the filter's own `integratorGain`, so this checks the shape of the
// response at that frequency, not where the cutoff falls.
TEST(FiltersSpectra, StateVariableIsTheCookbookFilterAtItsWarpedCutoff) {
  using T = SvfLTP::Type;
  struct Case {
    T type;
    int cutoff;
    float res;
    const char* effect;
  };
  // "bandpass -c" keeps the skirt gain constant, so the peak equals Q, where sox's default peaks
  // at 0 dB.
  const Case cases[] = {{T::LowPass, 1000, 0.0f, "lowpass"},   {T::LowPass, 8000, 0.7f, "lowpass"},
                        {T::HighPass, 2000, 0.4f, "highpass"}, {T::BandPass, 1500, 0.5f, "bandpass -c"},
                        {T::AllPass, 3000, 0.3f, "allpass"},   {T::Notch, 1200, 0.6f, "bandreject"}};
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (const Case& c : cases) {
      for (SvfLTP::Slope slope : {SvfLTP::Slope::dB12, SvfLTP::Slope::dB24}) {
        const double g = SvfLTP::Modulator::integratorGain(rate, float(c.cutoff) / 22050.0f);
        // Undoes the bilinear transform's warping, g = tan(pi f / rate). A gain of 1 gives an
        // arctangent of 0.7854, so f is a quarter of the rate, 12000 Hz at 48 kHz.
        const double f = rate / std::numbers::pi * std::atan(g);
        // Resonance 0 gives a Q of 0.5, 0.7 gives 1 / 0.607 = 1.65, and 1 would give 100, so the
        // divisor stays above zero.
        const double Q = 1.0 / (2.0 - 1.99 * double(c.res));
        std::string fx = std::string(c.effect) + " " + std::to_string(f) + " " + q(Q);
        if (slope == SvfLTP::Slope::dB24) fx += " " + fx;
        SCOPED_TRACE(std::to_string(rate) + " " + fx);
        expectSame(svf(rate, c.type, slope, c.cutoff, c.res), sox(rate, fx), rate);
      }
    }
  }
}

// The frequency where the magnitude first falls 3 dB below its value at the lowest bin.
double minus3dB(const std::vector<float>& h, double rate) {
  const Spectrum s = spectrum(h);
  const double ref = std::abs(s[1]);
  for (std::size_t i = 2; i < s.size(); ++i)
    if (std::abs(s[i]) < ref * 0.70794578) return double(i) * rate / double(N);
  return rate / 2;
}

TEST(FiltersSpectra, OnePoleFiltersKeepTheirResponseAtEveryRate) {
  // 1 kHz on the one-pole state-variable low-pass sounds an octave up at 44.1 kHz, and so at
  // every rate.
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    EXPECT_NEAR(minus3dB(svf(rate, SvfLTP::Type::LowPass, SvfLTP::Slope::dB6, 1000, 0), rate), 1987, 25);
    EXPECT_NEAR(minus3dB(biquad(rate, Biquad::Type::LowPass, Biquad::Poles::dB6, 1000, 0, 0), rate),
                minus3dB(biquad(44100, Biquad::Type::LowPass, Biquad::Poles::dB6, 1000, 0, 0), 44100), 60);
  }
}

// The level of a quiet sine after the filter, in dB.
template <typename M>
double sineGain(M& m, double rate, double freq) {
  const std::size_t n = std::size_t(rate);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.01f * float(std::sin(2 * std::numbers::pi * freq * double(i) / rate));
  // The loop filters whole blocks, and what remains keeps the input: at 44.1 kHz 1378 blocks cover
  // 44096 samples and the last 4 of 44100 pass unfiltered, too few to shift the level.
  std::vector<float> y = x;
  float* in[1] = {x.data()};
  float* out[1] = {y.data()};
  static const float zero[1] = {0.0f};
  for (std::size_t pos = 0; pos + 32 <= n; pos += 32) m.process(rate, in, out, pos, 32, 32, 1, zero, zero);
  double ex = 0, ey = 0;
  // The first half second is left out, so the start of the sine and the filter's settling do not
  // count. The half second measured holds whole cycles of each frequency used, 100 of them at 200
  // Hz.
  for (std::size_t i = n / 2; i < n; ++i) {
    ex += double(x[i]) * x[i];
    ey += double(y[i]) * y[i];
  }
  return 10 * std::log10(ey / ex);
}

TEST(FiltersSpectra, TartFollowsTheRate) {
  auto at = [](double rate, double freq) {
    Biquad::Modulator m;
    Biquad::Params p;
    p.type = Biquad::Type::Tart;
    p.cutoff = 1000;
    p.resonance = 0.2f;
    m.set(p);
    m.reset(0, 0, 0);
    return sineGain(m, rate, freq);
  };
  for (double freq : {200.0, 1000.0, 3000.0}) {
    const double reference = at(44100, freq);
    for (double rate : {48000.0, 96000.0}) EXPECT_NEAR(at(rate, freq), reference, 1.0) << freq << " at " << rate;
  }
}

TEST(FiltersSpectra, EveryTypeStaysFiniteAtItsLimits) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  // 8192 is 256 blocks of 32, so the loops below stop at the array's end; a length that is no
  // multiple of 32 would make the last block run past it.
  std::vector<float> input(8192);
  for (float& v : input) v = noise(random);
  // NaN compares false with 1e6, so it needs its own test; the limit catches a filter that is
  // blowing up but has not yet overflowed.
  auto finite = [](const std::vector<float>& y) {
    for (float v : y)
      if (!std::isfinite(v) || std::fabs(v) > 1e6f) return false;
    return true;
  };
  // On the scale of `fastOctaves`, 1200 to the octave, 24000 is twenty octaves, a factor of about
  // a million, which asks for a cutoff far past half the rate even from 20 Hz.
  const float mods[] = {0.0f, 24000.0f};
  for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
    for (int cutoff : {20, 20000}) {
      for (float res : {0.0f, 1.0f}) {
        for (float drive : {-1.0f, 1.0f}) {
          for (float mod : mods) {
            const std::string where = std::to_string(rate) + " " + std::to_string(cutoff) + " " + std::to_string(res) +
                                      " " + std::to_string(drive) + " " + std::to_string(mod);
            for (int t = 1; t <= 10; ++t) {
              for (int s = 0; s < 3; ++s) {
                Biquad::Modulator m;
                Biquad::Params p;
                p.type = Biquad::Type(t);
                p.poles = Biquad::Poles(s);
                p.cutoff = cutoff;
                p.resonance = res;
                p.drive = drive;
                m.set(p);
                m.reset(mod, 0, 0);
                std::vector<float> y = input;
                float* ch[1] = {y.data()};
                const float zero[1] = {0.0f}, cm[1] = {mod};
                for (std::size_t pos = 0; pos < y.size(); pos += 32) m.process(rate, ch, ch, pos, 32, 32, 1, cm, zero);
                EXPECT_TRUE(finite(y)) << "biquad " << t << "/" << s << " " << where;
              }
            }
            for (int t = 1; t <= 9; ++t) {
              for (int s = 0; s < 3; ++s) {
                SvfLTP::Modulator m;
                SvfLTP::Params p;
                p.type = SvfLTP::Type(t);
                p.slope = SvfLTP::Slope(s);
                p.cutoff = cutoff;
                p.resonance = res;
                p.drive = drive;
                m.set(p);
                m.reset(mod, 0, 0);
                std::vector<float> y = input;
                float* ch[1] = {y.data()};
                const float zero[1] = {0.0f}, cm[1] = {mod};
                for (std::size_t pos = 0; pos < y.size(); pos += 32) m.process(rate, ch, ch, pos, 32, 32, 1, cm, zero);
                EXPECT_TRUE(finite(y)) << "svf " << t << "/" << s << " " << where;
              }
            }
            // The bassline filter takes the plain parameters, without type, slope or drive, so the
            // two turns of the drive loop run it alike.
            Bassline::Modulator m;
            ParamsBase p;
            p.cutoff = cutoff;
            p.resonance = res;
            m.set(p);
            m.reset();
            std::vector<float> y = input;
            float* ch[1] = {y.data()};
            const float zero[1] = {0.0f}, cm[1] = {mod};
            for (std::size_t pos = 0; pos < y.size(); pos += 32) m.process(rate, ch, ch, pos, 32, 32, 1, cm, zero);
            EXPECT_TRUE(finite(y)) << "bassline " << where;
          }
        }
      }
    }
  }
}

TEST(FiltersSpectra, OffPassesTheInput) {
  // 9 lies outside the input's range of -0.3 to 0.69, so a sample left unwritten shows.
  std::vector<float> x(100), y(100, 9.0f);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(i) * 0.01f - 0.3f;
  float* in[1] = {x.data()};
  float* out[1] = {y.data()};
  Biquad::Modulator b;
  b.set(Biquad::Params{});
  b.reset(0, 0, 0);
  b.process(48000, in, out, 0, 100, 1);
  EXPECT_EQ(x, y);
  SvfLTP::Modulator s;
  s.set(SvfLTP::Params{});
  const auto before = x;
  s.process(48000, in, in, 0, 100, 1);
  EXPECT_EQ(x, before);
}

// The largest difference of two responses, sample by sample.
float farthest(const std::vector<float>& a, const std::vector<float>& b) {
  float d = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// A filter run settled over silence, then set to `after` with its cutoff and resonance as they
// were, answering an impulse.
template <typename M, typename P>
std::vector<float> editedAfterSilence(const P& before, const P& after) {
  M m;
  m.set(before);
  m.reset(0, 0, 0);
  // The output is dropped; the run is for the state it leaves. No reset follows the second `set`,
  // so that call alone has to bring in the new kind.
  respond(m, 48000, std::vector<float>(N, 0.0f));
  m.set(after);
  return respond(m, 48000, impulse());
}

// How far the filter edited from `from` to `to` answers from one set up with `to`.
template <typename M, typename P>
float editedFromSetUp(const P& from, const P& to) {
  return farthest(editedAfterSilence<M>(from, to), editedAfterSilence<M>(to, to));
}

// A held note's filter edited to another kind or slope while its cutoff stands answers at once
// as one set up so, not with the old kind's coefficients until the cutoff moves. Within float
// noise: its coefficients are made from the smoothed cutoff the silence left, a bit off the
// one a reset makes them from.
TEST(FiltersSpectra, AKindOrSlopeEditedOnAHeldCutoffAnswersAtOnce) {
  using BT = Biquad::Type;
  using BP = Biquad::Poles;
  using ST = SvfLTP::Type;
  using SS = SvfLTP::Slope;
  // Both ends of an edit go through here, so cutoff and resonance agree and just the kind or the
  // slope differs.
  const auto held = [](auto p) {
    p.cutoff = 1200;
    p.resonance = 0.4f;
    return p;
  };
  const auto bq = [&](BT t, BP poles) { return held(Biquad::Params{{}, 0.0f, t, poles}); };
  const auto sv = [&](ST t, SS slope) { return held(SvfLTP::Params{{}, 0.0f, t, slope}); };
  const struct {
    const char* name;
    Biquad::Params from, to;
  } biquads[] = {{"low-pass to high-pass", bq(BT::LowPass, BP::dB12), bq(BT::HighPass, BP::dB12)},
                 {"12 dB to 24 dB", bq(BT::LowPass, BP::dB12), bq(BT::LowPass, BP::dB24)},
                 {"6 dB low-pass to band-pass", bq(BT::LowPass, BP::dB6), bq(BT::BandPass, BP::dB6)}};
  for (const auto& c : biquads) EXPECT_LT(editedFromSetUp<Biquad::Modulator>(c.from, c.to), 1e-6f) << c.name;
  const struct {
    const char* name;
    SvfLTP::Params from, to;
  } svfs[] = {{"state-variable low-pass to high-pass", sv(ST::LowPass, SS::dB12), sv(ST::HighPass, SS::dB12)},
              {"state-variable 12 dB to 6 dB", sv(ST::LowPass, SS::dB12), sv(ST::LowPass, SS::dB6)},
              {"state-variable 24 dB notch to peak", sv(ST::Notch, SS::dB24), sv(ST::Peak, SS::dB24)}};
  for (const auto& c : svfs) EXPECT_LT(editedFromSetUp<SvfLTP::Modulator>(c.from, c.to), 1e-6f) << c.name;
}

TEST(FiltersSpectra, AcidDecimatorPassesToPoint11AndStopsFromPoint13) {
  // Evaluates the transfer function at `f`, a fraction of the rate; `z` is the delay of one
  // sample. The denominator's leading 1 is not stored, so acidDecimatorA[0] belongs to `z` and
  // acidDecimatorA[11] to its twelfth power, while the numerator has 13 terms from power 0.
  auto db = [](double f) {
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f);
    std::complex<double> num = 0, den = 1, zk = 1;
    for (int k = 0; k <= 12; ++k) {
      num += Biquad::acidDecimatorB[k] * zk;
      if (k < 12) den += Biquad::acidDecimatorA[k] * zk * z;
      zk *= z;
    }
    return 20 * std::log10(std::abs(num / den));
  };
  double pass = 0, stop = -1000;
  for (int i = 0; i <= 1000; ++i) pass = std::max(pass, std::fabs(db(0.11 * i / 1000)));
  for (int i = 0; i <= 4000; ++i) stop = std::max(stop, db(0.13 + 0.37 * i / 4000));
  EXPECT_LT(pass, 0.101);
  EXPECT_LT(stop, -95);
  EXPECT_GT(db(0.125), -80);  // not -96 dB there, as once thought
}

TEST(FiltersSpectra, CutoffOctavesAreExactAtWholeOctaves) {
  // At a whole octave the fraction is 0 and the polynomial is exactly 1, which leaves a pure power
  // of two, so equality can be asked for. At 700 the fraction is 0.5833 and the polynomial gives
  // 1.5008 against the true 1.4983, inside 0.004.
  EXPECT_EQ(detail::fastOctaves(-1200), 0.5f);
  EXPECT_EQ(detail::fastOctaves(2400), 4.0f);
  EXPECT_EQ(detail::fastOctaves(0), 1.0f);
  EXPECT_NEAR(detail::fastOctaves(700), std::pow(2.0, 700.0 / 1200), 0.004);
  EXPECT_EQ(detail::topCutoff(22050), 10000.0f);
  EXPECT_EQ(detail::topCutoff(96000), 20000.0f);
}

// The octave scale's power of two, made from exponent bits, is the one std::ldexp makes, at the
// clamps, across zero, between octaves, and for values that are no number.
TEST(FiltersSpectra, CutoffOctavesMatchTheLibraryPowerOfTwo) {
  const auto viaLdexp = [](float cents) {
    float y = cents * 8.3333335e-04f;
    // Written as "not greater" so that NaN also lands on -126. The two limits are the lowest and
    // highest exponents of normal floats.
    if (!(y > -126.0f)) y = -126.0f;
    if (y > 127.0f) y = 127.0f;
    int n = int(y);
    // The cast cuts toward zero, so a negative value between octaves needs one less: -0.5 gives n
    // = 0, then -1, and the fraction is 0.5.
    if (y < 0.0f && float(n) != y) --n;
    const float f = y - float(n);
    return ((0.33977f * f + 0.66023004f) * f + 1.0f) * std::ldexp(1.0f, n);
  };
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> cents = {0.0f, -0.0f, 1e-30f, -1e-30f, 0.5f, -0.5f, 700.0f, -700.0f, 1199.99f, -1200.01f,
                              -151200.0f, -151199.0f, -151201.0f, 152400.0f, 152399.0f, 1e9f, -1e9f, inf, -inf,
                              std::numeric_limits<float>::quiet_NaN()};
  for (int i = -20000; i <= 20000; ++i) cents.push_back(float(i) * 7.31f);  // the cutoff modulation's range
  for (const float c : cents) {
    const float got = detail::fastOctaves(c), want = viaLdexp(c);
    // Bits are compared, since == would call 0 and -0 equal and a NaN unequal to itself.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << c;
  }
}

} // namespace
