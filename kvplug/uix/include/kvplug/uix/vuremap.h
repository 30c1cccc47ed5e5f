// The level meters' scale: a linear gain from 0 to a ceiling, held by a number model whose range
// spans that gain, shown linear in decibels from -60 dB (view 0) to the ceiling's whole decibels
// (view 100000). With the ceiling 2 (+6 dB), 0 dB sits at 90909.
#pragma once

#include <kvui/models/remappednumbermodel.h>

#include <cstdint>

namespace KVPlug::Uix {

class VURemap {
public:
  static constexpr double floorDb = -60.0;
  static constexpr std::int64_t viewMaximum = 100000;

  // ceiling: the gain the target's maximum stands for (> 0).
  explicit VURemap(double ceiling = 2.0);

  double ceiling() const noexcept { return m_ceiling; }
  // The ceiling in whole decibels, truncated (2 gives 6).
  int ceilingDb() const noexcept { return m_ceilingDb; }

  // A gain to its view, and back; both clamp to their ranges.
  std::int64_t viewOfGain(double gain) const noexcept;
  double gainOfView(std::int64_t view) const noexcept;

  // The remap of KVUi::detail::RemappedNumberModel: the target's number spans 0 to the ceiling
  // over its range.
  std::int64_t view(std::int64_t n, const KVUi::NumberModel& target) const noexcept;
  std::int64_t number(std::int64_t view, const KVUi::NumberModel& target) const noexcept;
  std::int64_t minimum() const noexcept { return 0; }
  std::int64_t maximum() const noexcept { return viewMaximum; }
  std::int64_t defaultNumber() const noexcept { return viewOfGain(1.0); }
  KVUi::Stepping stepping() const noexcept { return {1, 1}; }

private:
  double m_ceiling;
  int m_ceilingDb;
};

using VURemappedModel = KVUi::detail::RemappedNumberModel<VURemap>;

} // namespace KVPlug::Uix
