// The kinds of send effect a performance's effect slots hold, with the names presets and the
// editor use.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OMEngine {

enum class FxType : std::int32_t {
  None = 0, AlienWah, AutoPan, Bitcrusher, Chorus, Compressor, Delay, Distortion, Equalizer, Flanger,
  Gloubi, Reverb, DVerb, CVerb, Phaser, Saturation, Shine, StereoEnhancer, Tremolo
};

// std::out_of_range for a value outside the list.
std::string_view fxTypeName(FxType type);

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::FxType> {
  static constexpr std::array<std::string_view, 19> names = {
      "<none>", "AlienWah", "AutoPan",  "Bitcrusher", "Chorus",     "Compressor",     "Delay",
      "Distortion", "Equalizer", "Flanger", "Gloubi", "Reverb", "DVerb", "CVerb",
      "Phaser", "Saturation", "Shine", "StereoEnhancer", "Tremolo"};
};

inline std::string_view OMEngine::fxTypeName(FxType type) {
  return KVPlug::enumName(std::size_t(std::int32_t(type)), KVPlug::enum_names<FxType>::names);
}
