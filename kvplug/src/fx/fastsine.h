// The effects' coefficient function: a short odd polynomial for sin x on 0 .. pi/2, in single
// precision, shared by every one-pole and two-integrator filter of the effects.
#pragma once

namespace KVPlug::FX::detail {

inline float fastSine(float x) noexcept {
  const float t = x * x;
  return x * (1.0f + t * (-0.166666672f + t * (0.00833333191f + t * (-0.000198409005f + t * (2.7526e-6f - t * 2.39e-8f)))));
}

} // namespace KVPlug::FX::detail
