/*
 * Maps a meter's number onto a decibel scale for display and back. The target's range is read as a
 * linear gain from 0 to the ceiling, while the view position runs evenly in decibels from the
 * floor to the ceiling's whole decibels.
 */
#include <kvplug/uix/vuremap.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::Uix {

namespace {
constexpr double silence = 0.000001;  // below it the meter rests at the floor
}

// Zero, negative, infinite and NaN ceilings become 2.0, which is 6.02 dB and truncates to 6.
VURemap::VURemap(double ceiling)
    : m_ceiling(ceiling > 0 && std::isfinite(ceiling) ? ceiling : 2.0),
      m_ceilingDb(int(std::trunc(20.0 * std::log10(m_ceiling)))) {}

std::int64_t VURemap::viewOfGain(double g) const noexcept {
  // NaN fails the test and rests at the floor.
  double db = g >= silence ? std::max(20.0 * std::log10(g), floorDb) : floorDb;
  double v = std::trunc((db - floorDb) / (double(m_ceilingDb) - floorDb) * double(viewMaximum));
  return v >= double(viewMaximum) ? viewMaximum : std::int64_t(v);
}

double VURemap::gainOfView(std::int64_t view) const noexcept {
  if (view < 0) view = 0;
  if (view > viewMaximum) view = viewMaximum;
  double db = double(view) / double(viewMaximum) * (double(m_ceilingDb) - floorDb) + floorDb;
  return std::pow(10.0, db * 0.05);
}

std::int64_t VURemap::view(std::int64_t n, const KVUi::NumberModel& target) const noexcept {
  const double lo = double(target.minimum()), hi = double(target.maximum());
  if (hi <= lo) return 0;
  return viewOfGain((double(n) - lo) / (hi - lo) * m_ceiling);
}

std::int64_t VURemap::number(std::int64_t view, const KVUi::NumberModel& target) const noexcept {
  const double lo = double(target.minimum()), hi = double(target.maximum());
  if (hi <= lo) return target.minimum();
  double n = std::trunc(gainOfView(view) / m_ceiling * (hi - lo) + lo);
  // A ceiling of 0.5 truncates from -6.02 to -6 dB, so the top view can land slightly above hi and
  // needs this limit.
  return n >= hi ? target.maximum() : std::int64_t(n);
}

} // namespace KVPlug::Uix
