// A sound's insert effect, as far as its kinds and their names go.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OMEngine {

struct Insert {
  enum class Type : std::int32_t {
    None = 0, AlienWah, AutoPan, Bassline, Bitcrusher, Chorus, Compressor, Distortion, Flanger, Gloubi,
    Phaser, Saturation, Shine, StereoEnhancer, Tremolo
  };

  // std::out_of_range for a value outside the list.
  static std::string_view typeName(Type type);
};

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::Insert::Type> {
  static constexpr std::array<std::string_view, 15> names = {
      "<none>", "AlienWah", "AutoPan", "Bassline", "Bitcrusher", "Chorus", "Compressor", "Distortion",
      "Flanger", "Gloubi", "Phaser", "Saturation", "Shine", "StereoEnhancer", "Tremolo"};
};

inline std::string_view OMEngine::Insert::typeName(Type type) {
  return KVPlug::enumName(std::size_t(std::int32_t(type)), KVPlug::enum_names<Type>::names);
}
