// The cutoff's octave scale shared by the filter modulators.
#include <kvplug/filters/modulator.h>

#include <cmath>

namespace KVPlug::Filters::detail {

float fastOctaves(float cents) noexcept {
  float y = cents * 8.3333335e-04f;
  // Far beyond the audible range either way; also keeps the exponent below representable.
  if (!(y > -126.0f)) y = -126.0f;
  if (y > 127.0f) y = 127.0f;
  int n = int(y);
  if (y < 0.0f && float(n) != y) --n;
  const float f = y - float(n);
  return ((0.33977f * f + 0.66023004f) * f + 1.0f) * std::ldexp(1.0f, n);
}

} // namespace KVPlug::Filters::detail
