// The phase vocoder's transforms: fixed-size, single-precision, forward complex FFTs of 1024
// and 2048 points (radix-4 decimation in time, depth first), with their twiddle tables and the
// periodic Hann windows of both sizes. There is no inverse: conjugate, transform, conjugate
// and scale by 1/N. The arithmetic order is fixed (every product and sum in the same order on
// every machine), so the vector paths give the same bits as the scalar one; they only run
// several butterflies of a stage side by side. Stateless: any number of threads may transform.
#pragma once

#include <complex>
#include <cstdint>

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

} // namespace KVPlug::Synth
