// The settings of a group that two groups can share or compare; for now the way its voices
// follow pitch.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OM {

struct GroupParams {
  // Resampling changes length with pitch; the others keep time and pitch apart.
  enum class Transposer : std::uint8_t { Resample = 0, Pitchshift = 1, Timestretch = 2, Timeshift = 3 };

  // std::out_of_range for a value outside the list.
  static std::string_view transposerName(Transposer transposer);
};

} // namespace OM

// Program files store these texts, and read exactly these.
template <>
struct KVPlug::enum_names<OM::GroupParams::Transposer> {
  static constexpr std::array<std::string_view, 4> names = {"Resample", "Pitchshift", "Timestretch", "Timeshift"};
};

inline std::string_view OM::GroupParams::transposerName(Transposer transposer) {
  return KVPlug::enumName(std::size_t(transposer), KVPlug::enum_names<Transposer>::names);
}
