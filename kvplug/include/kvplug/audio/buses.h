// Bus modes and bus layouts: what a plug-in declares of its inputs, outputs and internal buses,
// below the parameter layer so that bus names and parameters over bus modes need no plug-in.
#pragma once

#include <kvplug/names/enumnames.h>

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace KVPlug {

// The low four bits are the channel count.
enum class BusMode : std::uint8_t {
  Mono = 0x01,
  Stereo = 0x02,
  Quad = 0x04,  // has no name; the VST 2.4 wrapper refuses it
  Surround50 = 0x05,
  Surround51 = 0x06,
  Surround70Cinema = 0x07,
  Surround71Cinema = 0x08,
  Surround70Music = 0x77,
  Surround71Music = 0x78,
};

// One bit per position of the mode table, bit 0 = Mono.
using BusModeSet = std::bitset<9>;

constexpr int busModeChannels(BusMode mode) noexcept { return int(std::uint8_t(mode) & 0x0F); }
// The mode's position in the mode table; std::out_of_range "invalid bitset position" for a
// value that is no mode.
int busModePosition(BusMode mode);
BusMode busModeAt(int position);
// "Mono", "Stereo", "Surround 5.0" ...; empty for Quad and for values that are no mode.
std::string_view busModeName(BusMode mode) noexcept;
// The mode of a plain channel count (1, 2, 5, 6, 7, 8; the Cinema variants for 7 and 8).
std::optional<BusMode> busModeForChannels(int channels) noexcept;
BusModeSet busModes(std::initializer_list<BusMode> modes);

enum class BusType : std::uint8_t { Main = 0, Aux = 1 };

// A bus description, the element of a bus layout (AudioPlugin::BusInfo). The initial mode is
// always supported.
struct BusInfo {
  BusInfo(std::string name, BusType type, BusMode mode, BusModeSet supportedModes = {});
  BusInfo(std::string name, BusMode mode, BusModeSet supportedModes = {});
  // std::invalid_argument "Illegal channel count: " for a count without a mode.
  BusInfo(std::string name, int channels);
  BusInfo(std::string name, BusType type, int channels);

  std::string name;
  BusType type;
  BusMode mode;
  BusModeSet supportedModes;
};

// AudioPlugin::BusLayout.
struct BusLayout {
  std::vector<BusInfo> inputs;
  std::vector<BusInfo> outputs;
  std::vector<BusInfo> internal;
};

} // namespace KVPlug

// By mode value: 1 "Mono", 2 "Stereo", ...; std::out_of_range for a value that is no named mode.
template <>
struct KVPlug::enum_names<KVPlug::BusMode> {
  static std::string_view name(std::size_t value) {
    const std::string_view n = busModeName(BusMode(detail::namedByte(value)));
    if (n.empty()) throw std::out_of_range("invalid array<T, N> subscript");
    return n;
  }
};
