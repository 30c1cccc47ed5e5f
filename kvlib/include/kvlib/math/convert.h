// Floating-point to integer conversion without undefined behaviour: the C++ cast is undefined for
// NaN and for values outside the target type, so every such conversion goes through here.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

namespace KVLib::Math {

// x truncated toward zero; NaN and values whose truncation lies outside I give I's lowest value
// (the most negative value, or 0 for unsigned types).
template <std::integral I>
constexpr I truncate(double x) noexcept {
  // Both limits are powers of two (or 0), so they are exact in double.
  constexpr double below = std::is_signed_v<I> ? double(std::numeric_limits<I>::min()) - 1.0 : -1.0;
  constexpr double above = std::is_signed_v<I> ? -double(std::numeric_limits<I>::min())
                                                : 2.0 * (double(std::numeric_limits<I>::max() / 2) + 1.0);
  if (!(x > below && x < above)) return std::numeric_limits<I>::min();
  return static_cast<I>(x);
}

// x truncated toward zero and limited to lo..hi; NaN gives lo.
template <std::integral I>
constexpr I truncateClamped(double x, I lo, I hi) noexcept {
  if (!(x >= double(lo))) return lo;
  if (x >= double(hi)) return hi;
  // Strictly between two values of I, so the truncation fits.
  const I t = static_cast<I>(x);
  return t < lo ? lo : t;
}

} // namespace KVLib::Math
