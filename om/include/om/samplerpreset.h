// The sampler's recording settings: how a take is played while it records, where an automatic
// layout of its waves goes, and what each axis of the MIDI test sequence varies.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace OM {

struct SamplerPreset {
  // Record plays nothing; MidiGen sends the test sequence to the host to play an outside
  // instrument; Resample plays it into this instrument and records its output.
  enum class Mode : std::uint8_t { Record = 0, MidiGen = 1, Resample = 2 };
  // Whether an automatic layout of the new waves makes a new group or a new program.
  enum class Dest : std::int32_t { Group = 0, Program = 1 };

  struct MidiAxis {
    // The note's key, its velocity, a controller sent before each note, or no axis.
    enum class Type : std::uint8_t { Key = 0, Vel = 1, CC = 2, None = 3 };
  };
};

} // namespace OM

template <>
struct KVPlug::enum_names<OM::SamplerPreset::Mode> {
  static constexpr std::array<std::string_view, 3> names = {"Record", "MIDI Gen.", "Resample"};
};

template <>
struct KVPlug::enum_names<OM::SamplerPreset::Dest> {
  static constexpr std::array<std::string_view, 2> names = {"Group", "Program"};
};

template <>
struct KVPlug::enum_names<OM::SamplerPreset::MidiAxis::Type> {
  static constexpr std::array<std::string_view, 4> names = {"Key", "Vel", "CC", "None"};
};
