// The partitioned convolver: against direct convolution in double precision over call lengths
// that cut its blocks anywhere, with and without a tail stage; against sox's fir effect; an
// impulse's response at the impulse's own index; and its size rules.
#include "wavetest.h"

#include <kvplug/fx/convolver.h>

#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <vector>

using namespace KVPlug::FX;

namespace {

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(n);
  for (float& x : v) x = d(gen);
  return v;
}

// A decaying noise impulse, as a room's.
std::vector<float> room(std::size_t n, unsigned seed) {
  auto v = noise(n, seed);
  for (std::size_t i = 0; i < n; ++i) v[i] *= float(std::exp(-3.0 * double(i) / double(n)));
  return v;
}

// Linear convolution in double precision, cut to the input's length: term by term for short
// impulses, through FFTW for the long ones.
std::vector<double> direct(const std::vector<float>& x, const std::vector<float>& h) {
  if (h.size() <= 1000) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t k = 0; k < h.size() && k <= i; ++k) y[i] += double(h[k]) * double(x[i - k]);
    return y;
  }
  std::size_t n = 1;
  while (n < x.size() + h.size()) n *= 2;
  std::vector<double> a(n, 0.0), b(n, 0.0);
  std::copy(x.begin(), x.end(), a.begin());
  std::copy(h.begin(), h.end(), b.begin());
  std::vector<fftw_complex> fa(n / 2 + 1), fb(n / 2 + 1);
  const auto forward = [&](std::vector<double>& t, std::vector<fftw_complex>& f) {
    fftw_plan p = fftw_plan_dft_r2c_1d(int(n), t.data(), f.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
  };
  forward(a, fa);
  forward(b, fb);
  for (std::size_t k = 0; k < fa.size(); ++k) {
    const double re = fa[k][0] * fb[k][0] - fa[k][1] * fb[k][1], im = fa[k][0] * fb[k][1] + fa[k][1] * fb[k][0];
    fa[k][0] = re / double(n);
    fa[k][1] = im / double(n);
  }
  fftw_plan p = fftw_plan_dft_c2r_1d(int(n), fa.data(), a.data(), FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  a.resize(x.size());
  return a;
}

// Runs c over x in calls whose lengths cycle through `calls`, in place when asked.
std::vector<float> convolve(Convolver& c, const std::vector<float>& x, const std::vector<std::size_t>& calls,
                            bool inPlace = false) {
  std::vector<float> y(x.size());
  if (inPlace) y = x;
  for (std::size_t at = 0, k = 0; at < x.size(); ++k) {
    const std::size_t n = std::min(calls[k % calls.size()], x.size() - at);
    c.process(inPlace ? y.data() + at : x.data() + at, y.data() + at, n);
    at += n;
  }
  return y;
}

double relativeError(const std::vector<float>& got, const std::vector<double>& want, std::size_t from = 0) {
  double e = 0, s = 0;
  for (std::size_t i = from; i < want.size(); ++i) {
    e += std::pow(double(got[i]) - want[i], 2);
    s += want[i] * want[i];
  }
  return std::sqrt(e / s);
}

TEST(FxConvolver, EqualsDirectConvolutionWhereverTheCallsCutTheBlocks) {
  struct Case {
    std::size_t head, tail, irLength;
    std::vector<std::size_t> calls;
  } cases[] = {
      {16, 32, 1, {1}},                          // a single tap
      {16, 32, 50, {7, 16, 3}},                  // head only, several partitions
      {32, 64, 1000, {32}},                      // head and a tail of several partitions
      {32, 64, 1000, {1, 5, 31, 33, 64, 200}},   // calls across head and tail blocks
      {128, 8192, 20000, {128}},                 // the reverb's sizes
      {128, 8192, 20000, {512, 100, 32}},
      {1, 1, 300, {3}},                          // blocks raised to their least sizes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.head << " " << c.tail << " " << c.irLength << " " << c.calls[0]);
    const auto h = room(c.irLength, 3);
    const auto x = noise(c.irLength * 3 + 5000, 4);
    Convolver conv;
    conv.init(c.head, c.tail, h.data(), h.size());
    EXPECT_GE(conv.headBlock(), 16u);
    EXPECT_GE(conv.tailBlock(), 2 * conv.headBlock());
    const auto want = direct(x, h);
    EXPECT_LE(relativeError(convolve(conv, x, c.calls), want), 1e-5);
    // In place, after a fresh start.
    conv.init(c.head, c.tail, h.data(), h.size());
    EXPECT_LE(relativeError(convolve(conv, x, c.calls, true), want), 1e-5);
  }
}

TEST(FxConvolver, AnImpulseAnswersAtItsOwnIndex) {
  const auto h = room(40000, 5);
  Convolver conv;
  conv.init(128, 8192, h.data(), h.size());
  std::vector<float> x(60000, 0.0f);
  x[1000] = 1;
  const auto y = convolve(conv, x, {128});
  // Before the impulse only the rounding of its block's transforms.
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_LT(std::fabs(y[i]), 1e-6f) << i;
  for (std::size_t k : {0u, 1u, 127u, 128u, 16383u, 16384u, 16385u, 39999u})
    EXPECT_NEAR(y[1000 + k], h[k], 1e-5) << k;
}

TEST(FxConvolver, SizeRulesAndSilence) {
  Convolver conv;
  const float h[1] = {1};
  EXPECT_THROW(conv.init(100, 8192, h, 1), std::invalid_argument);
  EXPECT_THROW(conv.init(128, 0, h, 1), std::invalid_argument);
  conv.init(128, 8192, h, 0);
  std::vector<float> x(300, 1.0f);
  conv.process(x.data(), x.data(), x.size());
  EXPECT_EQ(x, std::vector<float>(300, 0.0f));
  Convolver never;
  std::vector<float> y(10, 1.0f);
  never.process(y.data(), y.data(), y.size());
  EXPECT_EQ(y, std::vector<float>(10, 0.0f));
}

class FxConvolverSox : public KVTest::TempDir {};

// sox's fir applies the same coefficients, advanced by about half their length as for a
// linear-phase filter; the shift is read from its answer to an impulse.
TEST_F(FxConvolverSox, AgreesWithSoxFir) {
  const auto h = room(3000, 8);
  {
    std::ofstream coefs(path("coefs.txt"));
    coefs.precision(9);
    for (float v : h) coefs << v << "\n";
  }
  const auto soxRun = [&](const std::vector<float>& x) {
    std::ofstream(path("in.f32"), std::ios::binary)
        .write(reinterpret_cast<const char*>(x.data()), std::streamsize(x.size() * 4));
    return WaveTest::floats(WaveTest::run("sox -t f32 -r 48000 -c 1 -L '" + path("in.f32") +
                                          "' -t f32 -L - fir '" + path("coefs.txt") + "'"));
  };
  std::vector<float> pulse(8000, 0.0f);
  pulse[0] = 1;
  const auto answer = soxRun(pulse);
  ASSERT_GE(answer.size(), h.size());
  // The shift at which sox's first 200 output samples are the coefficients.
  std::size_t lag = 0;
  double best = 1e300;
  for (std::size_t l = 0; l + 200 < h.size(); ++l) {
    double e = 0;
    for (std::size_t i = 0; i < 200; ++i) e += std::pow(double(answer[i]) - double(h[i + l]), 2);
    if (e < best) {
      best = e;
      lag = l;
    }
  }
  for (std::size_t i = 0; i + lag < h.size(); i += 97) ASSERT_NEAR(answer[i], h[i + lag], 1e-6) << i;
  // Quiet enough that sox does not clip the sum.
  auto x = noise(48000, 9);
  for (float& v : x) v *= 0.01f;
  const auto want = soxRun(x);
  Convolver conv;
  conv.init(64, 8192, h.data(), h.size());
  const auto got = convolve(conv, x, {64});
  double e = 0, s = 0;
  for (std::size_t i = h.size(); i < got.size(); ++i) {
    e += std::pow(double(got[i]) - double(want[i - lag]), 2);
    s += double(got[i]) * double(got[i]);
  }
  EXPECT_LE(std::sqrt(e / s), 1e-5) << "lag " << lag;
}

} // namespace
