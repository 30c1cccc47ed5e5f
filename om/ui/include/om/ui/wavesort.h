// The keys by which the slot editor reorders waves, as its reorder dialog and the sort-order
// presets name them.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace OM {

// Ascending by root key, peak level or RMS level, and the same descending ("inverse").
enum class WaveSort : std::int32_t {
  None = 0,
  Root = 1,
  Peak = 2,
  RMS = 3,
  RootInverse = 4,
  PeakInverse = 5,
  RMSInverse = 6,
};

} // namespace OM

template <>
struct KVPlug::enum_names<OM::WaveSort> {
  static constexpr std::array<std::string_view, 7> names = {"None",           "Root",           "Peak",         "RMS",
                                                            "Root (inverse)", "Peak (inverse)", "RMS (inverse)"};
};
