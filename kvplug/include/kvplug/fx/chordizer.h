// The chord types a group turns each played key into, as parameters and program files name them,
// with their intervals; and the named presets of the pitch key-tracking amount. Each chord name
// counts semitones above the root as stored programs sound: "Fifth" adds 5, "Seventh" 7.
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

  static constexpr std::uint8_t none = 255;
  // Semitones above the root of the added notes 1..3; 0 where the chord has no such note.
  static constexpr std::int8_t intervals[11][3] = {{0, 0, 0},   {12, 0, 0}, {12, 24, 0}, {12, 24, 36},
                                                   {5, 0, 0},   {7, 0, 0},  {4, 7, 0},   {3, 7, 0},
                                                   {4, 7, 11},  {3, 7, 11}, {3, 7, 10}};

  // Note i of the chord of `root`: the root for 0, root + interval i for 1..3, else `none`
  // (also for a type outside the list). A result of 128 or more ends the chord as `none`
  // does: the caller stops at the first such note.
  static constexpr std::uint8_t chordNote(std::int32_t type, std::uint8_t root, std::size_t i) noexcept {
    if (i == 0) return root;
    if (i >= 4 || type < 0 || type >= 11) return none;
    const std::int8_t step = intervals[type][i - 1];
    if (step == 0) return none;
    return std::uint8_t((root + step) & 0xFF);
  }

  // The named presets of the pitch key-tracking amount (cents per key), in menu order.
  static constexpr std::size_t keyTrackCount = 11;
  static constexpr std::int16_t keyTrackCents[keyTrackCount] = {-400, -200, -100, -50, -25, 0,
                                                                 25,   50,   100,  200, 400};
  // std::out_of_range for a position without a name.
  static std::string_view keyTrackName(std::size_t position);
  static constexpr std::array<std::string_view, keyTrackCount> keyTrackNames = {
      "Inv * 4", "Inv * 2", "Inv", "Inv 1/2", "Inv 1/4", "Fixed", "1/4", "1/2", "Normal", "* 2", "* 4"};
};

} // namespace KVPlug::FX

template <>
struct KVPlug::enum_names<KVPlug::FX::Chordizer::Type> {
  static constexpr std::array<std::string_view, 11> names = {"Note",  "1 Oct", "2 Oct", "3 Oct", "Fifth",  "Seventh",
                                                             "Major", "Minor", "Maj7",  "MinMaj7", "Min7"};
};

inline std::string_view KVPlug::FX::Chordizer::keyTrackName(std::size_t position) {
  return enumName(position, keyTrackNames);
}

inline std::string_view KVPlug::FX::Chordizer::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
