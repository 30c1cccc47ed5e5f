// The LFO's modes and wave shapes, as parameters, presets and the editor name them.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVPlug::Modulation {

struct LFO {
  // Free running in Hz, or locked to the host's tempo by a beat length.
  enum class Mode : std::uint8_t { Normal = 0, Tempo = 1 };
  // Parameters offer the first five; the sequencer's shape menu adds Noise.
  enum class Type : std::uint8_t { Sinus = 0, Triangle, Sawtooth, Square, Exponent, Noise };

  // std::out_of_range for a position without a name.
  static std::string_view modeName(std::size_t position);
  static std::string_view typeName(std::size_t position);
};

} // namespace KVPlug::Modulation

template <>
struct KVPlug::enum_names<KVPlug::Modulation::LFO::Mode> {
  static constexpr std::array<std::string_view, 2> names = {"Normal", "Tempo"};
};

template <>
struct KVPlug::enum_names<KVPlug::Modulation::LFO::Type> {
  static constexpr std::array<std::string_view, 6> names = {"Sinus",  "Triangle", "Sawtooth",
                                                            "Square", "Exponent", "Noise"};
};

inline std::string_view KVPlug::Modulation::LFO::modeName(std::size_t position) {
  return enumName(position, enum_names<Mode>::names);
}
inline std::string_view KVPlug::Modulation::LFO::typeName(std::size_t position) {
  return enumName(position, enum_names<Type>::names);
}
