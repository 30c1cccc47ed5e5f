#include <kvplug/midi/keytext.h>

#include <kvplug/midi/note.h>

#include <istream>
#include <ostream>
#include <string>

namespace KVPlug {

KeyDisplaySettings& KeyDisplaySettings::current() noexcept {
  static thread_local constinit KeyDisplaySettings settings{};
  return settings;
}

std::ostream& MidiKeyTraits::write(std::ostream& out, std::int8_t key) {
  const KeyDisplaySettings& s = KeyDisplaySettings::current();
  if (s.keysAsNumbers) return out << int(key);
  return out << Midi::keyName(key, s.octaveOffset);
}

namespace detail {

std::istream& readKeyWord(std::istream& in, const std::string& word, std::int8_t& key) {
  key = Midi::parseKey(word, KeyDisplaySettings::current().octaveOffset);
  // Neither a name nor a number: nothing converted, which the caller must be able to see.
  if (key < 0) in.setstate(std::ios_base::failbit);
  return in;
}

} // namespace detail

std::istream& MidiKeyTraits::read(std::istream& in, std::int8_t& key) {
  std::string word;
  if (!(in >> word)) {
    key = -1;
    return in;
  }
  return detail::readKeyWord(in, word, key);
}

} // namespace KVPlug
