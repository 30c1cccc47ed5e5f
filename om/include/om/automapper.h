// The auto-mapper's options: what each token of a wave's name sets on the wave's region.
#pragma once

#include <om/enumnames.h>

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string_view>

namespace OM {

struct AutoMapperOptions {
  // Held in one byte. The keys read the token as a note, the velocities as a number; SetName
  // appends the token to the result name.
  enum class TokenAction : std::uint8_t {
    Ignore = 0,
    SetRootKey = 1,
    SetSingleKey = 2,
    SetLowKey = 3,
    SetHighKey = 4,
    SetLowVel = 5,
    SetHighVel = 6,
    SetName = 7,
  };
};

} // namespace OM

// Preset files may hold an action by its number as well.
template <>
struct KVPlug::enum_names<OM::AutoMapperOptions::TokenAction> {
  static constexpr std::array<std::string_view, 8> names = {"Ignore",      "Set root key", "Set single key",
                                                            "Set low key", "Set high key", "Set low vel",
                                                            "Set high vel", "Set name"};
  static std::size_t readName(std::istream& in) { return OM::readNameOrNumber(in, names); }
};
