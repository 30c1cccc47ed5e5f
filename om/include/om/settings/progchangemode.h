// What a MIDI program change selects: a performance of the bank, a program for the channel's
// slot, or nothing.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace OM {

enum class ProgChangeMode : std::int32_t { Performance = 0, Program = 1, Off = 2 };

} // namespace OM

template <>
struct KVPlug::enum_names<OM::ProgChangeMode> {
  static constexpr std::array<std::string_view, 3> names = {"Performance", "Program", "Off"};
};
