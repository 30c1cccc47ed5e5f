// The vocoder's transforms against FFTW in double precision (a witness for tests only), the
// instruction paths against each other bit for bit, and the window tables.
#include <kvplug/synth/fft.h>

#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

using namespace KVPlug::Synth;

namespace {

// Takes x by value and transforms that copy in place, so callers keep their input. Any n but 1024
// runs the 2048-point transform, so n must be one of the two and equal the size of x.
std::vector<Complex32> run(int n, std::vector<Complex32> x) {
  if (n == 1024) fft1024{}(x.data());
  else fft2048{}(x.data());
  return x;
}

// Computes the unscaled forward transform in place on a double-precision copy. The cast relies on
// std::complex<double> having the layout of fftw_complex. FFTW_ESTIMATE plans without overwriting
// the array, which is why the data may be in it before the plan is made.
std::vector<std::complex<double>> oracle(const std::vector<Complex32>& x) {
  const int n = int(x.size());
  std::vector<std::complex<double>> io(x.begin(), x.end());
  auto* p = reinterpret_cast<fftw_complex*>(io.data());
  fftw_plan plan = fftw_plan_dft_1d(n, p, p, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  return io;
}

// The same seed gives the same signal on each run. Braces evaluate from left to right, so the real
// part is always drawn first.
std::vector<Complex32> noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<Complex32> x(n);
  for (auto& v : x) v = {d(gen), d(gen)};
  return x;
}

// Root of the summed squared error over the summed squared reference, so one figure covers the
// whole spectrum. want needs at least as many entries as got, and must not be all zero, or the
// division has no meaningful result.
double relativeError(const std::vector<Complex32>& got, const std::vector<std::complex<double>>& want) {
  double e = 0, s = 0;
  for (std::size_t k = 0; k < got.size(); ++k) {
    e += std::norm(std::complex<double>(got[k]) - want[k]);
    s += std::norm(want[k]);
  }
  return std::sqrt(e / s);
}

} // namespace

TEST(Fft, MatchesTheDoublePrecisionOracle) {
  for (int n : {1024, 2048}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      const auto x = noise(n, seed);
      // The bound grows with the number of radix-2 stages: 1e-5 for 1024 points, 1.1e-5 for 2048.
      EXPECT_LE(relativeError(run(n, x), oracle(x)), 1e-6 * std::log2(n)) << n;
    }
    // Real input, as the vocoder feeds it.
    auto x = noise(n, 9);
    for (auto& v : x) v = {v.real(), 0};
    EXPECT_LE(relativeError(run(n, x), oracle(x)), 1e-6 * std::log2(n)) << n;
  }
}

TEST(Fft, KnownTransforms) {
  for (int n : {1024, 2048}) {
    SCOPED_TRACE(n);
    std::vector<Complex32> x(n);
    x[0] = 1;
    // An impulse at index 0 gives exactly 1 in every bin, so no tolerance is needed.
    for (const auto& v : run(n, x)) EXPECT_EQ(v, Complex32(1, 0));
    x[0] = 0;
    x[1] = 1;
    auto y = run(n, x);
    // An impulse at index 1 gives cos - i sin of 2 pi k / n; the minus sign pins down the forward
    // direction. Steps of 37 merely thin out the bins checked.
    for (int k = 0; k < n; k += 37) {
      EXPECT_NEAR(y[k].real(), std::cos(2 * std::numbers::pi * k / n), 1e-6);
      EXPECT_NEAR(y[k].imag(), -std::sin(2 * std::numbers::pi * k / n), 1e-6);
    }
    // A constant signal puts everything into bin 0, with the value n because the transform does
    // not scale.
    std::fill(x.begin(), x.end(), Complex32(1, 0));
    y = run(n, x);
    EXPECT_NEAR(y[0].real(), n, 1e-3);
    for (int k = 1; k < n; ++k) ASSERT_LT(std::abs(y[k]), 1e-3) << k;
    // A real cosine of 37 periods splits evenly between bins 37 and n - 37, for n = 1024 into 512
    // each at bins 37 and 987.
    const int k0 = 37;
    for (int j = 0; j < n; ++j) x[j] = float(std::cos(2 * std::numbers::pi * k0 * j / n));
    y = run(n, x);
    EXPECT_NEAR(y[k0].real(), n / 2.0, 1e-2);
    EXPECT_NEAR(y[n - k0].real(), n / 2.0, 1e-2);
    EXPECT_LT(std::abs(y[k0 + 1]), 1e-2);
  }
}

TEST(Fft, ConjugateTransformInverts) {
  for (int n : {1024, 2048}) {
    const auto x = noise(n, 5);
    auto y = run(n, x);
    // Conjugating before and after a forward transform makes it an inverse, scaled by n. The
    // second conjugation is the minus sign on the imaginary part below, next to the division by n.
    for (auto& v : y) v = std::conj(v);
    y = run(n, y);
    for (int j = 0; j < n; ++j) {
      const Complex32 back(y[j].real() / float(n), -y[j].imag() / float(n));
      ASSERT_NEAR(back.real(), x[j].real(), 1e-5) << j;
      ASSERT_NEAR(back.imag(), x[j].imag(), 1e-5) << j;
    }
  }
}

TEST(Fft, EveryPathGivesTheSameBits) {
  for (int n : {1024, 2048}) {
    const auto x = noise(n, 7);
    auto ref = x;
    fftWith(FftPath::Scalar, n, ref.data());
    for (FftPath p : {FftPath::SSE2, FftPath::AVX2}) {
      auto y = x;
      fftWith(p, n, y.data());
      // Compares bytes rather than values, so that even a zero of the other sign counts as a
      // difference.
      EXPECT_EQ(0, std::memcmp(y.data(), ref.data(), sizeof(Complex32) * n)) << n << " path " << int(p);
    }
    EXPECT_EQ(0, std::memcmp(run(n, x).data(), ref.data(), sizeof(Complex32) * n));
  }
}

TEST(Fft, CoreReadsWithAStride) {
  const auto x = noise(2048, 11);
  std::vector<Complex32> strided(4096);
  // The odd entries stay zero, so a core that ignored the stride would read wrong samples.
  for (int j = 0; j < 2048; ++j) strided[2 * j] = x[j];
  std::vector<Complex32> out(2048);
  fft2048core(out.data(), strided.data(), 2);
  EXPECT_EQ(out, run(2048, x));
}

TEST(Fft, Tables) {
  EXPECT_EQ(hannWindow(1024)[0], 0.0f);
  EXPECT_EQ(hannWindow(2048)[0], 0.0f);
  // The peak of exactly 1 lies at n / 2 and entry j equals entry n - j, so the window is periodic
  // over n and does not return to 0 in its last entry.
  EXPECT_EQ(hannWindow(1024)[512], 1.0f);
  EXPECT_EQ(hannWindow(2048)[1024], 1.0f);
  EXPECT_FLOAT_EQ(hannWindow(2048)[1], 2.3530952e-06f);
  EXPECT_FLOAT_EQ(hannWindow(1024)[1], 9.412359e-06f);
  for (int j = 1; j < 1024; ++j) ASSERT_EQ(hannWindow(2048)[j], hannWindow(2048)[2048 - j]) << j;
  // The quarter turn, where the cosine of the rounded pi / 2 is a tiny residue and not 0; the
  // table must hold that same residue.
  EXPECT_EQ(fftTwiddles(1024)[256], Complex32(float(std::cos(std::numbers::pi / 2)), -1.0f));
  EXPECT_EQ(fftTwiddles(2048)[0], Complex32(1, -0.0f));
}

TEST(FftPlan, EqualsTheFixedSizesBitForBit) {
  for (int n : {1024, 2048}) {
    FftPlan plan(n);
    for (unsigned seed : {4u, 5u}) {
      // y is copied from x before the plan overwrites x in place.
      auto x = noise(n, seed), y = x;
      plan(x.data());
      EXPECT_EQ(std::memcmp(x.data(), run(n, y).data(), std::size_t(n) * sizeof(Complex32)), 0) << n;
    }
  }
}

TEST(FftPlan, MatchesTheOracleAtEverySizeAndInPieces) {
  for (int n = 1; n <= 65536; n *= 2) {
    SCOPED_TRACE(n);
    FftPlan plan(n);
    auto x = noise(n, unsigned(n)), y = x;
    plan(x.data());
    // The added 1 keeps the bound above zero for n = 1, where the logarithm is 0.
    EXPECT_LE(relativeError(x, oracle(y)), 1e-6 * (1 + std::log2(n)));
    // The pieces, run in rising order on the same array, add up to one whole transform at every
    // size, including the smallest.
    for (int k = 0; k < FftPlan::Pieces; ++k) plan.piece(y.data(), k);
    EXPECT_EQ(x, y);
  }
  // Zero, negative sizes and sizes that are no power of two are refused by the constructor.
  for (int n : {0, -4, 3, 1000}) EXPECT_THROW(FftPlan{n}, std::invalid_argument) << n;
}

TEST(RealFft, HalfSpectrumMatchesTheOracleAndInvertsAtEverySize) {
  for (int n = 2; n <= 65536; n *= 2) {
    SCOPED_TRACE(n);
    RealFft fft(n);
    // Real input makes the upper bins conjugates of the lower ones, so 0 to n / 2 suffice: 513
    // bins for n = 1024.
    ASSERT_EQ(fft.bins(), n / 2 + 1);
    const auto c = noise(n, unsigned(n) + 7);
    std::vector<float> x(static_cast<std::size_t>(n)), re(std::size_t(n / 2 + 1)), im(re.size()), back(x.size());
    std::vector<Complex32> full(static_cast<std::size_t>(n));
    // Fills x and the complex copy for the oracle from the same real part in one step.
    for (int i = 0; i < n; ++i) full[std::size_t(i)] = {x[std::size_t(i)] = c[std::size_t(i)].real(), 0};
    fft.forward(x.data(), re.data(), im.data());
    const auto want = oracle(full);
    std::vector<Complex32> got(re.size());
    for (std::size_t k = 0; k < re.size(); ++k) got[k] = {re[k], im[k]};
    EXPECT_LE(relativeError(got, std::vector<std::complex<double>>(want.begin(), want.begin() + long(re.size()))),
              1e-6 * (1 + std::log2(n)));
    fft.inverse(re.data(), im.data(), back.data());
    double e = 0, s = 0;
    for (int i = 0; i < n; ++i) {
      // The inverse does not scale: its output is n / 2 times the original signal, hence the
      // division.
      e += std::pow(back[std::size_t(i)] / (n / 2.0) - x[std::size_t(i)], 2);
      s += std::pow(x[std::size_t(i)], 2);
    }
    EXPECT_LE(std::sqrt(e / s), 1e-6 * (1 + std::log2(n)));
    // In pieces, the same bits.
    std::vector<float> re2(re.size()), im2(re.size()), back2(x.size());
    for (int k = 0; k < RealFft::Pieces; ++k) fft.forwardPiece(x.data(), re2.data(), im2.data(), k);
    for (int k = 0; k < RealFft::Pieces; ++k) fft.inversePiece(re.data(), im.data(), back2.data(), k);
    // re and im have served as input to both inverses by now, so this also shows that those leave
    // them unchanged.
    EXPECT_EQ(re, re2);
    EXPECT_EQ(im, im2);
    EXPECT_EQ(back, back2);
  }
  // Unlike FftPlan, this one refuses size 1 as well; the smallest size is 2.
  for (int n : {0, 1, 6}) EXPECT_THROW(RealFft{n}, std::invalid_argument) << n;
}
