// The built-in wave table: names, positions, locations and the lookups by name and number.
#include <om/model/wave.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

using OM::Wave;

namespace {

// Kept as given, like the texts documents hold ("<none>" is no URL the parser accepts).
KVLib::URL URL(const char* text) {
  // Inside this function the unqualified name URL means the function itself, so the type has to be
  // written as KVLib::URL.
  const std::string t(text);
  return KVLib::URL(t);
}

TEST(BuiltinWaves, TheTable) {
  // Positions run from 0 to 16. A wrong count ends the test here, before the checks that rely on
  // those positions.
  ASSERT_EQ(Wave::builtinCount(), 17u);
  // Ties a place in the whole table to a kind and an index that starts again at 0 within the kind.
  // Position 13 is (1, 12) and position 14 is (2, 0), so the rows chosen sit on both sides of that
  // change.
  struct Entry {
    std::size_t position;
    const char* name;
    std::uint8_t kind, index;
  };
  const Entry entries[] = {{0, "<none>", 0, 0},        {1, "OSC:Sine", 1, 0},   {7, "OSC:Half Rectified Sine", 1, 6},
                           {13, "OSC:Stairs", 1, 12},   {14, "Noise:White", 2, 0}, {16, "Noise:Blue", 2, 2}};
  for (const Entry& e : entries) {
    const Wave* w = Wave::builtinAt(e.position);
    EXPECT_EQ(w->name(), e.name);
    EXPECT_EQ(w->builtinType(), (Wave::BuiltinType{e.kind, e.index})) << e.name;
    EXPECT_EQ(w->builtinPosition(), e.position) << e.name;
    EXPECT_FALSE(w->isModified());
    EXPECT_FALSE(w->context());
    // The stored root is 255 even for the oscillators. Mapping answers 69 for such a wave, which
    // the mapping tests check.
    EXPECT_EQ(w->info().rootKey, 255);
    EXPECT_EQ(w->info().channels, e.kind == 0 ? 0 : 1);
  }
  EXPECT_EQ(Wave::builtinAt(1)->url().text(), "builtin://#OSC%3aSine");
  EXPECT_TRUE(Wave::none()->url().empty());
  // The count itself is the first position outside the table.
  EXPECT_THROW(Wave::builtinAt(17), std::out_of_range);

  // The placeholder shares the table with the real waves at position 0, so isBuiltin and
  // isBuiltinOrNone give different answers for it.
  EXPECT_FALSE(Wave::none()->isBuiltin());
  EXPECT_TRUE(Wave::none()->isBuiltinOrNone());
  EXPECT_TRUE(Wave::builtinAt(3)->isBuiltin());
  EXPECT_FALSE(Wave::isNotNone(Wave::none()));
  EXPECT_TRUE(Wave::isNotNone(Wave::builtinAt(3)));

  // Touched or not, built-ins are never modified.
  Wave::builtinAt(5)->touch();
  EXPECT_FALSE(Wave::builtinAt(5)->isModified());
  // The entry is one shared object, so the touch is followed by a save to leave its counters
  // settled for later tests.
  Wave::builtinAt(5)->markSaved();
}

TEST(BuiltinWaves, Lookups) {
  struct Case {
    const char* url;
    std::size_t position;
  };
  // The part after # may be a name, escaped or plain, or a position. A number is read from its
  // leading digits, so 14xyz finds position 14.
  const Case found[] = {{"builtin://#OSC%3aSaw", 3}, {"builtin://#OSC:Saw", 3},   {"builtin://#3", 3},
                        {"builtin://#0", 0},         {"<none>", 0},              {"builtin://#Noise:Blue", 16},
                        {"builtin://#16", 16},       {"builtin://#14xyz", 14},
                        {"builtin://#OSC%3aHalf%20Rectified%20Sine", 7}};
  // Compares addresses: a lookup has to hand out the table's own entry, not an equal copy.
  for (const Case& c : found) EXPECT_EQ(Wave::builtin(URL(c.url)).get(), Wave::builtinAt(c.position)) << c.url;
  EXPECT_EQ(Wave::create(URL("builtin://#OSC%3aSaw"), OM::defaultWaveContext()).get(), Wave::builtinAt(3));
  EXPECT_EQ(Wave::create(URL("<none>"), OM::defaultWaveContext()).get(), Wave::none());
  EXPECT_THROW(Wave::create(KVLib::URL(), OM::defaultWaveContext()), std::invalid_argument);

  struct Failure {
    const char* url;
    // std::type_info cannot be copied. The object behind a typeid expression lives until the
    // program ends, so a reference is enough.
    const std::type_info& type;
    const char* message;  // empty: not checked
  };
  // A number past the table and one too large for a 64-bit integer both give out_of_range. A word
  // that is no known name gives invalid_argument, as does a URL of another scheme.
  const Failure failures[] = {{"builtin://#17", typeid(std::out_of_range), ""},
                              {"builtin://#Pad", typeid(std::invalid_argument), ""},
                              {"builtin://#99999999999999999999999", typeid(std::out_of_range), ""},
                              {"file:///s/a.wav", typeid(std::invalid_argument), "No such built-in wave: file:///s/a.wav"}};
  for (const Failure& f : failures) {
    try {
      Wave::builtin(URL(f.url));
      ADD_FAILURE() << f.url;
    } catch (const std::exception& e) {
      // typeid on a reference to a polymorphic class gives the thrown object's own class, so a
      // class derived from the expected one would not pass.
      EXPECT_EQ(typeid(e), f.type) << f.url;
      if (*f.message) {
        EXPECT_STREQ(e.what(), f.message);
      }
    }
  }
}

} // namespace
