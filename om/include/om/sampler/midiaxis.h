// What an axis of the sampler's test sequence drives (key, velocity, a controller or nothing) as a
// UI value: its text, its parsing and the model that binds it to an axis of the settings.
#pragma once

#include <om/presets/samplerpreset.h>

#include <kvui/models/simplemodel.h>
#include <kvui/models/valuemodel.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace OM {

struct MidiAxisValue {
  using Type = SamplerPreset::MidiAxis::Type;
  Type type = Type::None;
  std::uint8_t ctrl = 128;  // 128: no controller; read only for CC

  // The controller matters only for a CC axis.
  friend bool operator==(const MidiAxisValue& a, const MidiAxisValue& b) noexcept {
    return a.type == b.type && (a.type != Type::CC || a.ctrl == b.ctrl);
  }
};

// "Key", "Vel", "None", or the controller's name for CC (std::out_of_range for a CC axis without
// a controller 0..127).
std::ostream& operator<<(std::ostream& out, const MidiAxisValue& axis);
std::string toString(const MidiAxisValue& axis);
// One line naming the type, exactly; for "CC" a second line with the controller's number or name.
// std::invalid_argument "Could not match input: " / "Invalid MIDI control: " with the line.
std::istream& operator>>(std::istream& in, MidiAxisValue& axis);
MidiAxisValue parseMidiAxis(const std::string& text);

// "CC 74" for a controller axis: what the closed drop-down shows in place of the name.
std::string midiAxisLabel(const MidiAxisValue& axis);

// The type and controller of one axis of the settings; anything but a MidiAxisValue is read from
// its text (KVLib::bad_lexical_cast naming the text, the axis unchanged).
class MidiAxisModel : public KVUi::ValueModel {
public:
  explicit MidiAxisModel(SamplerPreset::MidiAxis& axis) noexcept : m_axis(axis) {}
  KVUi::Value value() const override;
  KVUi::Value defaultValue() const override;
  void store(const KVUi::Value& v) override;

private:
  SamplerPreset::MidiAxis& m_axis;
};

} // namespace OM
