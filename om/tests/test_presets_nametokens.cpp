/*
 * Pins how OM::tokenizeName cuts a sample name into tokens, with and without note names becoming
 * tokens of their own. A hand-written table gives the expected cuts, and the tool options are
 * checked to pass on their own detectMidiNoteNames switch. A reference built from two regular
 * expressions then has to agree with the tokenizer on 20000 generated names.
 */
#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>
#include <om/presets/nametokens.h>

#include <gtest/gtest.h>

#include <regex>

#include <string>
#include <vector>

using Tokens = std::vector<std::string>;

TEST(NameTokens, SplitsWithAndWithoutNoteNames) {
  struct Case {
    std::string name;
    Tokens plain, notes;
  };
  // In "cb3" the c is followed by neither a digit nor a listed flat (only d, e, g, a and b take
  // one), so the search moves on and finds b3.
  const Case cases[] = {
      {"Piano_C3_soft", {"Piano", "C3", "soft"}, {"Piano", "C3", "soft"}},
      {"PianoF#3soft", {"PianoF#3soft"}, {"Piano", "F#3", "soft"}},
      {"Db-1", {"Db", "1"}, {"Db-1"}},
      {"Pad101", {"Pad101"}, {"Pa", "d101"}},
      {"Violin2", {"Violin2"}, {"Violin2"}},
      {"cb3", {"cb3"}, {"c", "b3"}},
      {"__x--y  ", {"x", "y"}, {"x", "y"}},
      {"", {}, {}},
      {" _-\t", {}, {}},
      {"Bass C-1 A#10 eb2", {"Bass", "C", "1", "A#10", "eb2"}, {"Bass", "C-1", "A#10", "eb2"}},
      {"E3G4", {"E3G4"}, {"E3", "G4"}},
      {"Hb3", {"Hb3"}, {"H", "b3"}},  // no H in any pattern; the b alone is a note letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OM::tokenizeName(c.name, false), c.plain) << c.name;
    EXPECT_EQ(OM::tokenizeName(c.name, true), c.notes) << c.name;
  }
}

TEST(NameTokens, OptionsTokenizeWithTheirOwnSwitch) {
  OM::AutoMapperOptions a;
  OM::MatrixGenOptions m;
  EXPECT_EQ(a.tokenize("PianoF#3"), (Tokens{"Piano", "F#3"}));
  a.detectMidiNoteNames = false;
  m.detectMidiNoteNames = false;
  EXPECT_EQ(a.tokenize("PianoF#3"), (Tokens{"PianoF#3"}));
  EXPECT_EQ(m.tokenize("PianoF#3"), (Tokens{"PianoF#3"}));
}

// The tokenizer against the two regular expressions it stands for, over many names made of the
// characters that matter to them.
namespace {

// Notes are searched before separators are applied, so the dash in "Db-1" is the octave's sign;
// with notes off it splits the name.
std::vector<std::string> byRegex(const std::string& name, bool notes) {
  static const std::regex separators(R"([_\-\s]+)");
  static const std::regex note(R"([a-gA-G]\-?\d+|[cdfgaCDFGA]#\-?\d+|[degabDEGAB]b\-?\d+)");
  std::vector<std::string> out;
  auto plain = [&](const std::string& text) {
    for (std::sregex_token_iterator it(text.begin(), text.end(), separators, -1), end; it != end; ++it)
      if (it->length() > 0) out.push_back(*it);
  };
  if (!notes) {
    plain(name);
    return out;
  }
  std::string rest = name;
  std::smatch m;
  while (std::regex_search(rest, m, note)) {
    plain(m.prefix());
    out.push_back(m[0]);
    // m points into rest, so the prefix and the match have to be copied out before rest is
    // overwritten.
    rest = m.suffix();
  }
  plain(rest);
  return out;
}

} // namespace

TEST(NameTokens, SameAsTheRegularExpressions) {
  const std::string alphabet = "aAbBcCdDeEfFgGhHxX#-_ \t\n\v\f\r0123456789";
  std::uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    // Unsigned arithmetic wraps, so the fixed seed gives the same names on each run. The first
    // step yields 87628868, whose top byte is 5: a name of five characters.
    seed = seed * 1664525u + 1013904223u;
    const std::size_t length = (seed >> 24) % 12;
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1664525u + 1013904223u;
      name += alphabet[(seed >> 16) % alphabet.size()];
    }
    for (bool notes : {false, true}) ASSERT_EQ(OM::tokenizeName(name, notes), byRegex(name, notes)) << '"' << name << '"' << notes;
  }
}
