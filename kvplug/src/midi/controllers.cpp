/*
 * Translates MIDI channel and controller numbers into display names, and text back into
 * controllers. Two constant tables indexed by position hold the names, and the views returned
 * point at string literals, so they stay valid for the whole run. The noexcept functions report a
 * bad controller through their return value, while the others hand a bad position to
 * throwArraySubscript. ctrlIndex and checkedCtrl work as a pair: the first turns an unknown
 * controller into the table's size, which the second refuses.
 */
#include <kvplug/midi/controllers.h>

#include "names/stdtexts.h"

#include <array>
#include <cctype>
#include <iomanip>
#include <ostream>
#include <stdexcept>

namespace Midi {

namespace {

// Positions count from 0 while the names count from 1: position 0 is "1", 15 is "16", and 16
// stands for all channels.
constexpr std::array<std::string_view, 17> channelNames = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",   "9",
                                                           "10", "11", "12", "13", "14", "15", "16", "Omni"};

// Numbered as the table always was: controllers 84..90 are "Continuous controller 32".."38",
// 102..119 "39".."56".
constexpr std::array<std::string_view, 128> ctrlNames = {
    "Bank Select", "Modulation wheel", "Breath controller", "Continuous controller 3", "Foot controller",
    "Portamento time", "Data Entry", "Main volume", "Balance", "Continuous controller 9", "Pan position",
    "Expression", "Effect Control 1", "Effect Control 2", "Continuous controller 14", "Continuous controller 15",
    "General Purpose Slider 1", "General Purpose Slider 2", "General Purpose Slider 3", "General Purpose Slider 4",
    "Continuous controller 20", "Continuous controller 21", "Continuous controller 22", "Continuous controller 23",
    "Continuous controller 24", "Continuous controller 25", "Continuous controller 26", "Continuous controller 27",
    "Continuous controller 28", "Continuous controller 29", "Continuous controller 30", "Continuous controller 31",
    "Bank Select fine", "Modulation wheel fine", "Breath control fine", "Continuous controller 3 fine",
    "Foot controller fine", "Portamento time fine", "Data entry fine", "Main volume fine", "Balance fine",
    "Continuous controller 9 fine", "Pan position fine", "Expression fine", "Effect Control 1 fine",
    "Effect Control 2 fine", "Continuous controller 14 fine", "Continuous controller 15 fine",
    "General Purpose Slider 1 fine", "General Purpose Slider 2 fine", "General Purpose Slider 3 fine",
    "General Purpose Slider 4 fine", "Continuous controller 20 fine", "Continuous controller 21 fine",
    "Continuous controller 22 fine", "Continuous controller 23 fine", "Continuous controller 24 fine",
    "Continuous controller 25 fine", "Continuous controller 26 fine", "Continuous controller 27 fine",
    "Continuous controller 28 fine", "Continuous controller 29 fine", "Continuous controller 30 fine",
    "Continuous controller 31 fine", "Damper pedal on/off (sustain)", "Portamento on/off", "Sustenuto on/off",
    "Soft pedal on/off", "Legato pedal on/off", "Hold 2 Pedal on/off", "Sound Variation", "Sound Timbre",
    "Sound Release Time", "Sound Attack Time", "Sound Brightness", "Sound Control 6", "Sound Control 7",
    "Sound Control 8", "Sound Control 9", "Sound Control 10", "General Purpose Button 1", "General Purpose Button 2",
    "General Purpose Button 3", "General Purpose Button 4", "Continuous controller 32", "Continuous controller 33",
    "Continuous controller 34", "Continuous controller 35", "Continuous controller 36", "Continuous controller 37",
    "Continuous controller 38", "Effects Level", "Tremolo Depth", "Chorus Depth", "Celeste (Detune) Depth",
    "Phaser Depth", "Data entry +1", "Data entry -1", "Non-registered Parameter", "Non-registered Parameter fine",
    "Registered Parameter", "Registered Parameter fine", "Continuous controller 39", "Continuous controller 40",
    "Continuous controller 41", "Continuous controller 42", "Continuous controller 43", "Continuous controller 44",
    "Continuous controller 45", "Continuous controller 46", "Continuous controller 47", "Continuous controller 48",
    "Continuous controller 49", "Continuous controller 50", "Continuous controller 51", "Continuous controller 52",
    "Continuous controller 53", "Continuous controller 54", "Continuous controller 55", "Continuous controller 56",
    "All Sound Off", "All Controllers Off", "Local Keyboard on/off", "All notes off",
    "Omni mode off (includes all notes off)", "Omni mode on", "poly mode on/off", "poly mode on",
};

// Gives the position back so that the check can sit directly inside a subscript. The last one
// accepted is 127.
std::size_t checkedCtrl(std::size_t position) {
  if (position >= ctrlNames.size()) KVPlug::detail::throwArraySubscript();
  return position;
}

} // namespace

std::string_view channelName(std::uint8_t position) {
  if (position >= channelNames.size()) KVPlug::detail::throwArraySubscript();
  return channelNames[position];
}

// A byte reaches 255 but the table ends at 127, so the check is needed; 7 gives "Main volume".
std::string_view ctrlName(std::uint8_t position) { return ctrlNames[checkedCtrl(position)]; }

// Returns 128, one past the last position, for a controller outside the table, so callers must
// compare before indexing.
std::size_t ctrlIndex(Ctrl c) noexcept { return std::size_t(c) < ctrlNames.size() ? std::size_t(c) : ctrlNames.size(); }

// The match is exact, letter case included, and c is left untouched when nothing fits. The result
// is the position and not a number found in the name: "Continuous controller 32" gives 84.
bool ctrlFromName(std::string_view text, Ctrl& c) noexcept {
  for (std::size_t i = 0; i < ctrlNames.size(); ++i)
    if (ctrlNames[i] == text) {
      c = Ctrl(i);
      return true;
    }
  return false;
}

// The first character decides: a digit means a number, anything else a name, which is unambiguous
// because no name in the table begins with a digit. "7" gives the main volume and "128" is out of
// range. Empty text and "-5" are looked up as names and end in std::invalid_argument.
Ctrl parseCtrl(const std::string& text) {
  // The cast matters for non-ASCII text, since isdigit is undefined for negative char values.
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    int n = KVPlug::detail::stoi10(text);
    if (n < 0 || n >= int(ctrlNames.size())) KVPlug::detail::throwArraySubscript();
    return Ctrl(n);
  }
  Ctrl c{};
  if (ctrlFromName(text, c)) return c;
  throw std::invalid_argument("Invalid MIDI control: " + text);
}

std::ostream& writeCtrl(std::ostream& out, Ctrl c) {
  // The position is checked before anything is written, so a bad controller leaves no
  // half-finished text in the stream. Controller 7 comes out as "007: Main volume".
  std::size_t i = checkedCtrl(ctrlIndex(c));
  return out << std::setw(3) << std::setfill('0') << i << ": " << ctrlNames[i];
}

} // namespace Midi
