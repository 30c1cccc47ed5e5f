#include <kvplug/param/miditext.h>

#include <kvplug/midi/note.h>

#include "names/stdtexts.h"

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KVPlug {

std::ostream& midi_vel_traits::write(std::ostream& out, std::int8_t v) { return out << int(v); }

std::istream& midi_vel_traits::read(std::istream& in, std::int8_t& v) {
  if (in.peek() == std::istream::traits_type::eof()) {
    v = 0;
    return in;
  }
  std::int32_t x = 0;
  in >> std::dec >> x;
  // Limited before narrowing: 200 must read as 127, not as its low eight bits.
  v = std::int8_t(x < -128 ? -128 : x > 127 ? 127 : x);
  return in;
}

std::ostream& RootKeyTraits::write(std::ostream& out, std::int8_t key) {
  if (key < 0) return out;
  return MidiKeyTraits::write(out, key);
}

std::istream& RootKeyTraits::read(std::istream& in, std::int8_t& key) {
  key = -1;
  if ((in >> std::ws).eof()) return in;
  std::string word;
  in >> word;
  if (word.empty() || word == "no") return in;
  return detail::readKeyWord(in, word, key);
}

std::ostream& MidiCCNum::write(std::ostream& out, MidiCCNum cc) { return out << "Midi CC " << int(cc.number); }
std::ostream& operator<<(std::ostream& out, MidiCCNum cc) { return MidiCCNum::write(out, cc); }

std::istream& MidiCCNum::read(std::istream& in, MidiCCNum& cc) {
  std::string line;
  std::getline(in, line);
  cc.number = fromText(line);
  return in;
}

std::uint8_t MidiCCNum::fromText(const std::string& text) {
  constexpr std::string_view prefix = "Midi CC ";
  if (text.compare(0, prefix.size(), prefix) != 0) throw std::invalid_argument(text);
  int n = detail::stoi10(text.substr(prefix.size()));
  // Wrapping through eight bits would turn a typo into another controller.
  if (n < 0 || n > 255) throw std::invalid_argument(text);
  return std::uint8_t(n);
}

std::ostream& pfx_midi_cc::write(std::ostream& out, Midi::Ctrl c) { return Midi::writeCtrl(out, c); }

std::istream& pfx_midi_cc::read(std::istream& in, Midi::Ctrl& c) {
  std::string line;
  std::getline(in, line);
  c = Midi::parseCtrl(line);
  return in;
}

} // namespace KVPlug
