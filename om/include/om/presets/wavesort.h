// The orders the wave-sort command can put waves in, and a sort of up to three keys by priority.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvlib/settings/inifile.h>
#include <kvplug/param/dataadaptor.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <functional>
#include <cstdint>
#include <string_view>

namespace OM {

// By root key, peak level or RMS level, each rising or falling.
enum class WaveSort : std::int32_t { None = 0, Root, Peak, RMS, RootInverse, PeakInverse, RMSInverse };
using WaveSortIndex = KVLib::enum_sequence<WaveSort, 7>;

struct WaveSorts {
  // "NumOrdering" and "Order" with each index in "Global": at most three are read (places
  // beyond the count keep their values), all three are written.
  void readPreset(const KVLib::IniFile& doc);
  void writePreset(KVLib::IniFile& doc) const;
  friend bool operator==(const WaveSorts&, const WaveSorts&) = default;

  std::array<WaveSort, 3> order{WaveSort::None, WaveSort::None, WaveSort::None};
};

const KVPlug::SimpleInitFileDataAdaptor<WaveSorts>& waveSortPresetAdaptor();

class Wave;

// Whether the first wave goes before the second: the first level that tells them apart decides.
// Peak and RMS levels analyse each wave once per comparison object (copies copy the cache).
using WaveSorter = std::function<bool(const Wave*, const Wave*)>;
// Empty when every level is None.
WaveSorter make_wave_sorter(const WaveSorts& sorts);

} // namespace OM

template <>
struct KVPlug::enum_names<OM::WaveSort> {
  static constexpr std::array<std::string_view, 7> names = {"None",           "Root",           "Peak", "RMS",
                                                            "Root (inverse)", "Peak (inverse)", "RMS (inverse)"};
};
