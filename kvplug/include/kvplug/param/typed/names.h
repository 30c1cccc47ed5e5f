// The names of the enumerations whose own headers give them through functions (MIDI channels
// and controllers, knob modes, bus modes, loop modes), for the parameters over them.
#pragma once

#include <kvplug/core/audioplugin.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/param/units.h>
#include <kvplug/wave/types.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace KVPlug::detail {
inline std::uint8_t namedByte(std::size_t value) {
  if (value > 0xFF) throw std::out_of_range("invalid array<T, N> subscript");
  return std::uint8_t(value);
}
} // namespace KVPlug::detail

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

// "Host", "Circular", "Linear".
template <>
struct KVPlug::enum_names<KVPlug::KnobMode> {
  static std::string_view name(std::size_t value) { return knobModeName(detail::namedByte(value)); }
};

// By mode value: 1 "Mono", 2 "Stereo", ...; std::out_of_range for a value that is no named mode.
template <>
struct KVPlug::enum_names<KVPlug::BusMode> {
  static std::string_view name(std::size_t value) {
    const std::string_view n = busModeName(BusMode(detail::namedByte(value)));
    if (n.empty()) throw std::out_of_range("invalid array<T, N> subscript");
    return n;
  }
};

// "None", "Forward", "Backward", "Bidirectional", "Slice", "PinnedSlice".
template <>
struct KVPlug::enum_names<KVPlug::Wave::SegmentBase::Mode> {
  static std::string_view name(std::size_t value) {
    if (value > 5) throw std::out_of_range("invalid array<T, N> subscript");
    return Wave::SegmentBase::modeName(Wave::SegmentBase::Mode(value));
  }
};
