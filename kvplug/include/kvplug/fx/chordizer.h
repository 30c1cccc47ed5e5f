// The chord types a group turns each played key into, as parameters and program files name them.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::FX {

struct Chordizer {
  enum class Type : std::int32_t { Note = 0, Oct1, Oct2, Oct3, Fifth, Seventh, Major, Minor, Maj7, MinMaj7, Min7 };

  // std::out_of_range for a position without a name.
  static std::string_view typeName(std::size_t position);
};

} // namespace KVPlug::FX

template <>
struct KVPlug::enum_names<KVPlug::FX::Chordizer::Type> {
  static constexpr std::array<std::string_view, 11> names = {"Note",  "1 Oct", "2 Oct", "3 Oct", "Fifth",  "Seventh",
                                                             "Major", "Minor", "Maj7",  "MinMaj7", "Min7"};
};

inline std::string_view KVPlug::FX::Chordizer::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
