// MIDI channels and controllers: their names, and controllers read by number or by name.
#pragma once

#include <kvplug/names/enumnames.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace Midi {

// 0..15, and Omni for all channels.
enum class Channel : std::uint8_t { Omni = 16 };

// A controller number 0..127.
enum class Ctrl : std::uint8_t {};

// "1" .. "16", "Omni"; std::out_of_range for positions above 16.
std::string_view channelName(std::uint8_t position);
// The controller's name ("Main volume" for 7); std::out_of_range for positions above 127.
std::string_view ctrlName(std::uint8_t position);
// The controller's position in the list of all 128 (its number), or 128 when it is none.
std::size_t ctrlIndex(Ctrl c) noexcept;
// Exact, case-sensitive comparison with the names; c is left alone when none is equal.
bool ctrlFromName(std::string_view text, Ctrl& c) noexcept;
// A number ("7", "007") or a name ("Main volume"). Numbers outside 0..127 throw
// std::out_of_range; anything else std::invalid_argument "Invalid MIDI control: " and the text.
Ctrl parseCtrl(const std::string& text);
// "007: Main volume"; the stream keeps the fill "0".
std::ostream& writeCtrl(std::ostream& out, Ctrl c);

} // namespace Midi

// "1" .. "16", "Omni".
template <>
struct KVPlug::enum_names<Midi::Channel> {
  static std::string_view name(std::size_t value) { return Midi::channelName(detail::namedByte(value)); }
};

// The controller names in number order ("Main volume" for 7).
template <>
struct KVPlug::enum_names<Midi::Ctrl> {
  static std::string_view name(std::size_t value) { return Midi::ctrlName(detail::namedByte(value)); }
};
