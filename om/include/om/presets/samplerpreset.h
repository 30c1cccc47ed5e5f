// The sampler's recording settings: how a take is played while it records, where an automatic
// layout of its waves goes, and what each axis of the MIDI test sequence varies.
#pragma once

#include <kvlib/settings/inifile.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/midi/note.h>
#include <kvplug/param/dataadaptor.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <string>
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

    Type type = Type::None;
    std::uint8_t ctrl = 128;  // 128: no controller
    std::uint8_t lo = 0;
    std::uint8_t hi = 127;
    std::uint8_t step = 1;
    friend bool operator==(const MidiAxis&, const MidiAxis&) = default;
  };

  // The keys in "Global", each read with the field's current value as fallback: a missing key
  // leaves the field. A name not in its list, or a "Ctrl" without "Midi CC ", ends the read;
  // the fields before it keep their new values.
  void readPreset(const KVLib::IniFile& doc);
  void writePreset(KVLib::IniFile& doc) const;
  // Whether the settings match a preset: the velocity, the root from the key, the extension, the
  // loop cross-fade, the map area and the destination take no part; an axis's controller counts
  // only on a controller axis.
  friend bool operator==(const SamplerPreset& a, const SamplerPreset& b) noexcept;

  std::uint8_t numChannels = 2;
  float threshold = 1.0f;  // linear gain
  std::int32_t bus = 0;
  Midi::Channel channel = Midi::Channel(0);
  std::uint8_t midiCC = 0;
  std::uint8_t midiKey = 0;
  std::int32_t velocity = 75;  // percent
  std::array<MidiAxis, 3> axes{{{MidiAxis::Type::Key, 128, 24, 87, 3},
                                {MidiAxis::Type::Vel, 128, 0, 127, 1},
                                {MidiAxis::Type::None, 128, 0, 127, 1}}};
  float hold = 1000;  // ms
  float release = 500;
  float gap = 250;
  std::int32_t latency = 0;
  Mode mode = Mode::Record;
  std::string nameTemplate = "New Sample {R}";
  bool rootFromKey = true;  // each new wave's root is its note's key; not stored in presets
  bool layout = false;
  bool pitchDetect = false;
  bool loopDetect = false;
  bool trim = false;
  bool extend = false;
  float loopCrossfade = 0;  // 0..1, for the loop finder; not stored in presets
  Midi::Bounds mapArea{{0, 0}, {127, 127}};  // the layout's area; not stored in presets
  Dest destination = Dest::Group;
};

const KVPlug::SimpleInitFileDataAdaptor<SamplerPreset>& samplerPresetAdaptor();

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
