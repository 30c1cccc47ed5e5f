// What one zone of an instrument plays and how; for now how its sample data is held for
// playback.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace OM {

class Mapping {
public:
  // Auto is settled to one of the others when the mapping is prepared. DFD (direct from disk)
  // streams the rest of the range after a start held in memory; WT holds the whole wave for
  // the wavetable oscillator.
  enum class Mode : std::uint8_t { Auto = 0, RAM = 1, DFD = 2, WT = 3 };
};

} // namespace OM

// The storage-mode names that documents store and the editor shows.
template <>
struct KVPlug::enum_names<OM::Mapping::Mode> {
  static constexpr std::array<std::string_view, 4> names = {"--", "RAM", "DFD", "WT"};
};
