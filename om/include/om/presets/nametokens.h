// The character the token tools put between the tokens of a wave's name when they join some of
// them into a new name.
#pragma once

#include <om/settings/enumnames.h>

#include <kvlib/core/enumindex.h>

#include <kvplug/param/enumtext.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace OM {

// Held as the character itself; None joins the tokens without one.
enum class NameTokenSeparator : char { Space = ' ', Underscore = '_', Dash = '-', None = '\0' };
using NameTokenSeparatorIndex = KVLib::enum_index<NameTokenSeparator, NameTokenSeparator::Space,
                                                  NameTokenSeparator::Underscore, NameTokenSeparator::Dash,
                                                  NameTokenSeparator::None>;

// A separator from a raw character; std::out_of_range "invalid array<T, N> subscript" for any
// other character.
inline NameTokenSeparator makeNameTokenSeparator(char raw) {
  return NameTokenSeparatorIndex::value(NameTokenSeparatorIndex::index(NameTokenSeparator(raw)));
}

// The tokens of a wave's name: the pieces between runs of "_", "-" and white space, in order.
// With note detection, note names (C3, F#3, Db-1) are cut out as tokens of their own wherever
// they stand, also inside a word.
std::vector<std::string> tokenizeName(std::string_view name, bool detectNoteNames);

// Whether the whole token is a note name of the MIDI keys' octaves (C-1 to G9): a letter, an
// optional sharp or flat, an octave of -1 or one digit. Pad101's "d101" is a note name to the
// tokenizer, not a key.
bool isMidiNoteName(std::string_view token);

} // namespace OM

template <>
struct KVPlug::enum_names<OM::NameTokenSeparator> : OM::ListedNames<KVPlug::enum_names<OM::NameTokenSeparator>> {
  using E = OM::NameTokenSeparator;
  static constexpr std::array<E, 4> values = {E::Space, E::Underscore, E::Dash, E::None};
  static constexpr std::array<std::string_view, 4> texts = {"Space", "Underscore", "Dash", "None"};
};
