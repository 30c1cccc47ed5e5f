// The text of MIDI-valued parameters: velocities, keys (as note names or numbers, under the
// thread's key display settings), optional root keys, "Midi CC" controller numbers and
// controllers shown with their numbers.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/midi/keytext.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace KVPlug {

// A velocity or velocity offset. Reading: 0 at the end of the input, else a decimal number
// limited to -128..127 (the parameter clamps it further).
struct midi_vel_traits {
  static std::ostream& write(std::ostream& out, std::int8_t v);
  static std::istream& read(std::istream& in, std::int8_t& v);
};

// An optional key, negative for none: none prints nothing, and the end of the input, an empty
// word or "no" read as none.
struct RootKeyTraits {
  static std::ostream& write(std::ostream& out, std::int8_t key);
  static std::istream& read(std::istream& in, std::int8_t& key);
};

// A controller number, "Midi CC 7".
struct MidiCCNum {
  std::uint8_t number = 0;

  friend bool operator==(const MidiCCNum&, const MidiCCNum&) = default;

  static std::ostream& write(std::ostream& out, MidiCCNum cc);
  // Reads the rest of the line through fromText.
  static std::istream& read(std::istream& in, MidiCCNum& cc);
  // std::invalid_argument with the text without the "Midi CC " prefix or for a number outside
  // 0..255; the stoi failures for a number that does not convert.
  static std::uint8_t fromText(const std::string& text);
};
// Its text, as write gives it (for widgets that show the value).
std::ostream& operator<<(std::ostream& out, MidiCCNum cc);

// The 128 controllers as a list for EnumParam, shown with their numbers: "007: Main volume".
// Reading takes one line through Midi::parseCtrl: a leading number ("007: Main volume", "7")
// or a name alone, with its errors.
struct pfx_midi_cc : KVLib::enum_sequence<Midi::Ctrl, 128> {
  static std::ostream& write(std::ostream& out, Midi::Ctrl c);
  static std::istream& read(std::istream& in, Midi::Ctrl& c);
};

} // namespace KVPlug
