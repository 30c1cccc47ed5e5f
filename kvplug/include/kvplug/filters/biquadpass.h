// The linear low- and high-passes of 12 and 24 dB a section, in line: the filter's own set-up
// and the voices' lanes, which make most of their sets of these, share one form.
#pragma once

#include <cmath>
#include <numbers>

namespace KVPlug::Filters::detail {

inline float fastSin(float w) noexcept {
  const float w2 = w * w;
  return w *
         (1.0f + w2 * (-0.16666667f + w2 * (0.008333332f + w2 * (-0.000198409f + w2 * (2.7526e-6f - 2.39e-8f * w2)))));
}
inline float fastCos(float w) noexcept {
  const float w2 = w * w;
  return 1.0f + w2 * (-0.5f + w2 * (0.04166664f + w2 * (-0.0013888397f + w2 * (2.47609e-5f - 2.605e-7f * w2))));
}
// The correctly rounded root std::sqrt gives, without the call it keeps for a negative input
// (to set errno): that call has every coefficient set save registers around it. One sqrtss:
// the intrinsics' clear upper lanes cost two moves through an integer register.
inline float root(float x) noexcept {
#if defined(__SSE2__)
  float r;
  asm("sqrtss %1, %0" : "=x"(r) : "x"(x));
  return r;
#else
  return std::sqrt(x);
#endif
}

// b0, b1, b2, a1 and a2 into c for a normalised cutoff t and resonance q, r being 44100 over
// the rate and s the slope's term (0.70711356 for 24 dB, else 1).
inline void passCoefficients(const bool highPass, const float r, const float s, const float t, const float q,
                             float (&c)[5]) noexcept {
  const float w = r * t * std::numbers::pi_v<float>;
  const float S = fastSin(w), C = fastCos(w);
  const float D = std::numbers::sqrt2_v<float> - root(q * s) * (std::numbers::sqrt2_v<float> - 1.0f / 3.0f);
  const float v = 0.5f * D * S;
  const float beta = 0.5f * (1.0f - v) / (1.0f + v);
  const float gamma = (0.5f + beta) * C;
  // The low-pass laid out in line: the common kind takes no jump here.
  if (!highPass) [[likely]] {
    c[1] = 0.5f + beta - gamma;
    c[0] = c[2] = c[1] / 2.0f;
  } else {
    c[0] = c[2] = (0.5f + beta + gamma) / 2.0f;
    c[1] = -(0.5f + beta + gamma);
  }
  c[3] = -2.0f * gamma;
  c[4] = 2.0f * beta;
}

} // namespace KVPlug::Filters::detail
