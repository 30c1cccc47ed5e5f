// A sound's glide mode and filter routing, as parameters, presets and the editor name them.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OMEngine {

// Glide between held keys only, or from every previous key.
enum class GlideMode : std::uint8_t { Held = 0, All = 1 };

// std::out_of_range for a value outside the list.
std::string_view glideModeName(GlideMode mode);

struct SoundParameters {
  enum class FilterRoute : std::int32_t { Serial = 0, Parallel = 1 };

  static std::string_view filterRouteName(FilterRoute route);
};

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::GlideMode> {
  static constexpr std::array<std::string_view, 2> names = {"Held", "All"};
};

template <>
struct KVPlug::enum_names<OMEngine::SoundParameters::FilterRoute> {
  static constexpr std::array<std::string_view, 2> names = {"Serial", "Parallel"};
};

inline std::string_view OMEngine::glideModeName(GlideMode mode) {
  return KVPlug::enumName(std::size_t(mode), KVPlug::enum_names<GlideMode>::names);
}
inline std::string_view OMEngine::SoundParameters::filterRouteName(FilterRoute route) {
  return KVPlug::enumName(std::size_t(std::int32_t(route)), KVPlug::enum_names<FilterRoute>::names);
}
