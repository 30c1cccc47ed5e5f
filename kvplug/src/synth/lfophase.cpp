// The fixed-point LFO phase.
#include <kvplug/synth/lfophase.h>

namespace KVPlug::Modulation {

namespace {
constexpr double Cycle = 4294967296.0;  // 2^32
constexpr double Int64Limit = 9223372036854775808.0;  // 2^63
} // namespace

LFOPhase::LFOPhase(float multiplier, float divisor, double value) noexcept
    : scale(value / static_cast<double>(divisor) * Cycle) {
  increment = incrementFor(multiplier, scale);
}

void LFOPhase::setRate(double samplePeriod, float multiplier, double rate) noexcept {
  scale = rate * samplePeriod * Cycle;
  increment = incrementFor(multiplier, scale);
}

std::uint32_t LFOPhase::incrementFor(float multiplier, double scale) noexcept {
  const double product = static_cast<double>(multiplier) * scale;
  // Out of range (or not a number) the conversion would be undefined.
  if (!(product > -Int64Limit && product < Int64Limit)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(product)));
}

} // namespace KVPlug::Modulation
