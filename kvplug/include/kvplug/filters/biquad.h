// The biquad filter's kinds and slopes, as parameters, presets and the editor name them.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::Filters {

struct Biquad {
  enum class Type : std::uint8_t {
    Off = 0, LowPass, HighPass, BandPass, Notch, LowShelf, HighShelf, Peak, AllPass, Acid, Tart
  };
  // Steepest first.
  enum class Poles : std::uint8_t { dB24 = 0, dB12 = 1, dB6 = 2 };

  // std::out_of_range for a position without a name.
  static std::string_view typeName(std::size_t position);
  static std::string_view polesName(std::size_t position);
};

} // namespace KVPlug::Filters

template <>
struct KVPlug::enum_names<KVPlug::Filters::Biquad::Type> {
  static constexpr std::array<std::string_view, 11> names = {"Off",      "LowPass",   "HighPass", "BandPass",
                                                             "Notch",    "LowShelf",  "HighShelf", "Peak",
                                                             "AllPass",  "Acid",      "Tart"};
};

template <>
struct KVPlug::enum_names<KVPlug::Filters::Biquad::Poles> {
  static constexpr std::array<std::string_view, 3> names = {"24dB", "12dB", "6dB"};
};

inline std::string_view KVPlug::Filters::Biquad::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
inline std::string_view KVPlug::Filters::Biquad::polesName(std::size_t position) {
  return enumName(position, enum_names<Poles>::names);
}
