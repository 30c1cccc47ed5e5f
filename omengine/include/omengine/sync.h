// What restarts a modulator's cycle: nothing, each key, the first key of a group, or each voice.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OMEngine {

enum class Sync : std::uint8_t { None = 0, Key = 1, Group = 2, Voice = 3 };

// std::out_of_range for a value outside the list.
std::string_view toString(Sync sync);

} // namespace OMEngine

template <>
struct KVPlug::enum_names<OMEngine::Sync> {
  static constexpr std::array<std::string_view, 4> names = {"None", "Key", "Group", "Voice"};
};

inline std::string_view OMEngine::toString(Sync sync) {
  return KVPlug::enumName(std::size_t(sync), KVPlug::enum_names<Sync>::names);
}
