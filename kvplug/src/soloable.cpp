/*
 * Reads and writes the mute state as text: input goes through readName, which accepts a name in
 * either case or a digit, and output looks the name up by index.
 */
#include <kvplug/soloable.h>

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace KVPlug {

std::istream& operator>>(std::istream& in, Soloable::Muted& mute) {
  mute = Soloable::Muted(enum_names<Soloable::Muted>::readName(in));
  return in;
}

std::ostream& operator<<(std::ostream& out, Soloable::Muted mute) {
  const auto i = std::size_t(mute);
  if (i >= enum_names<Soloable::Muted>::names.size()) throw std::runtime_error("Unhandled value");
  return out << enum_names<Soloable::Muted>::names[i];
}

} // namespace KVPlug

std::size_t KVPlug::enum_names<KVPlug::Soloable::Muted>::readName(std::istream& in) {
  std::string word;
  in >> word;
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  static constexpr std::array<std::string_view, 3> digits = {"0", "1", "2"};
  // One index walks both arrays, so names may not hold more entries than digits. The word is
  // already lowercase here, so an entry with capitals would not match.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (word == names[i] || word == digits[i]) return i;
  throw std::invalid_argument(word);
}
