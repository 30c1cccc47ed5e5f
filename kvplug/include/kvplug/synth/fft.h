// The repository's FFT layer: single-precision, forward complex FFTs (radix-4 decimation in
// time, depth first). The phase vocoder's fixed sizes of 1024 and 2048 points with their
// twiddle tables and periodic Hann windows; plans of any power-of-two size on the same
// butterflies; and real transforms over them, as the convolver needs. There is no inverse: conjugate, transform, conjugate
// and scale by 1/N. The arithmetic order is fixed (every product and sum in the same order on
// every machine), so the vector paths give the same bits as the scalar one; they only run
// several butterflies of a stage side by side. Stateless: any number of threads may transform.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace KVPlug::Synth {

using Complex32 = std::complex<float>;

// The unnormalised forward transform in place: X[k] = sum x[n] e^(-2 pi i n k / N), natural
// order. The scratch (8 or 16 KB) is on the caller's stack.
struct fft1024 {
  static constexpr int Size = 1024;
  void operator()(Complex32* x) const noexcept;
};
struct fft2048 {
  static constexpr int Size = 2048;
  void operator()(Complex32* x) const noexcept;
};

// The 2048-point transform from `src` (element stride `stride`) into `dst`; they must not overlap.
void fft2048core(Complex32* dst, const Complex32* src, int stride) noexcept;

// w_N[k] = e^(-2 pi i k / N), k = 0 .. N - 1, as single-precision pairs.
const Complex32* fftTwiddles(int n) noexcept;
// h_N[j] = 0.5 - 0.5 cos(2 pi j / N): the periodic Hann window (N = 1024 or 2048).
const float* hannWindow(int n) noexcept;

// The instruction paths of the transforms; tests compare them, the transforms pick the best
// the processor has.
enum class FftPath : std::uint8_t { Scalar, SSE2, AVX2 };
FftPath fftBestPath() noexcept;
// A path the processor lacks runs the next one below it.
void fftWith(FftPath path, int n, Complex32* x) noexcept;

// The forward transform of any power-of-two size n (1 to 2^22), in place, natural order. At
// 1024 and 2048 points it gives the bits of fft1024 and fft2048. The plan holds its twiddles
// and its scratch: made where allocation is allowed, it allocates nothing when it runs, and it
// serves one thread at a time.
class FftPlan {
public:
  // std::invalid_argument "FFT size must be a power of two" for any other n.
  explicit FftPlan(int n);
  int size() const noexcept { return m_n; }
  void operator()(Complex32* x) noexcept;
  // The same transform in Pieces calls, pieces 0 .. Pieces - 1 in order on the same x, so that
  // a large transform can be spread over several audio blocks: the copy, the four quarter
  // transforms, then the last stage. x must not change between them.
  static constexpr int Pieces = 6;
  void piece(Complex32* x, int k) noexcept;

private:
  struct Level {
    const float* w[3];
  };
  void transform(Complex32* y, const Complex32* s, std::ptrdiff_t stride, int n, int level) const noexcept;
  int m_n;
  int m_levels = 0;  // radix-4 stages
  std::vector<float> m_twiddles;
  std::vector<Level> m_stages;  // m_stages[i]: the stage of the sub-transforms of 4^(i+1) or 2·4^(i+1) points
  std::vector<Complex32> m_scratch;
};

// The transform of n real samples (n a power of two, at least 2) through a complex plan of n / 2,
// as a half spectrum of n / 2 + 1 bins held as separate real and imaginary parts. Like the plan,
// it owns its buffers and serves one thread.
class RealFft {
public:
  // std::invalid_argument "FFT size must be a power of two" for n below 2 or not a power of two.
  explicit RealFft(int n);
  int size() const noexcept { return 2 * m_half; }
  int bins() const noexcept { return m_half + 1; }
  // X[k] = sum x[j] e^(-2 pi i j k / n) for k = 0 .. n / 2.
  void forward(const float* x, float* re, float* im) noexcept;
  // n / 2 times the real signal whose half spectrum is (re, im); im[0] and im[n / 2] are taken as 0.
  void inverse(const float* re, const float* im, float* x) noexcept;
  // Each in Pieces calls, k = 0 .. Pieces - 1 in order, the inputs unchanged between them.
  static constexpr int Pieces = FftPlan::Pieces + 1;
  void forwardPiece(const float* x, float* re, float* im, int k) noexcept;
  void inversePiece(const float* re, const float* im, float* x, int k) noexcept;

private:
  int m_half;
  FftPlan m_plan;
  std::vector<Complex32> m_z;
  std::vector<float> m_cos, m_sin;  // e^(-2 pi i k / n) = cos - i sin, k = 0 .. n / 2
};

} // namespace KVPlug::Synth
