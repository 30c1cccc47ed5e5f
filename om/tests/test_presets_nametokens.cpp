#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>
#include <om/presets/nametokens.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tokens = std::vector<std::string>;

TEST(NameTokens, SplitsWithAndWithoutNoteNames) {
  struct Case {
    std::string name;
    Tokens plain, notes;
  };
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
