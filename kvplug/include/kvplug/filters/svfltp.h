// The state-variable filter's kinds and slopes, as parameters, presets and the editor name
// them; its kinds also read under their older names "LoShelf" and "HiShelf".
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KVPlug::Filters {

struct SvfLTP {
  enum class Type : std::uint8_t {
    Off = 0, LowPass, HighPass, BandPass, AllPass, Notch, Peak, Bell, LowShelf, HighShelf
  };
  // Gentlest first, the reverse of the biquad's order.
  enum class Slope : std::uint8_t { dB6 = 0, dB12 = 1, dB24 = 2 };

  // std::out_of_range for a position without a name.
  static std::string_view typeName(std::size_t position);
  static std::string_view slopeName(std::size_t position);
};

} // namespace KVPlug::Filters

template <>
struct KVPlug::enum_names<KVPlug::Filters::SvfLTP::Type> {
  static constexpr std::array<std::string_view, 10> names = {"Off",   "LowPass", "HighPass", "BandPass", "AllPass",
                                                             "Notch", "Peak",    "Bell",     "LowShelf", "HighShelf"};

  // One line: a name, exactly, or an older shelf name. std::invalid_argument whose message is
  // the line alone when nothing matches.
  static std::size_t readName(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (line == "LoShelf") return std::size_t(Filters::SvfLTP::Type::LowShelf);
    if (line == "HiShelf") return std::size_t(Filters::SvfLTP::Type::HighShelf);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == line) return i;
    throw std::invalid_argument(line);
  }
};

template <>
struct KVPlug::enum_names<KVPlug::Filters::SvfLTP::Slope> {
  static constexpr std::array<std::string_view, 3> names = {"6dB", "12dB", "24dB"};
};

inline std::string_view KVPlug::Filters::SvfLTP::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
inline std::string_view KVPlug::Filters::SvfLTP::slopeName(std::size_t position) {
  return enumName(position, enum_names<Slope>::names);
}
