// The mute state's text form, as program and performance files store it, and as a parameter.
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/param/typed/vparamimpl.h>
#include <kvplug/soloable.h>

#include <kvlib/text/lexical.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

using KVPlug::Soloable;
using Muted = KVPlug::Soloable::Muted;

TEST(Soloable, Defaults) {
  const Soloable s;
  EXPECT_EQ(s.mute, Muted::False);
  EXPECT_FALSE(s.solo);
  // Checked at compile time: one byte for the mute state and one for solo, so padding or a further
  // field stops the build.
  static_assert(sizeof(Muted) == 1 && sizeof(Soloable) == 2);
}

TEST(Soloable, ReadsOneWordInAnyCase) {
  struct Case {
    const char* text;
    Muted value;
    const char* rest;  // what the reader leaves in the stream
  } cases[] = {
      {"false", Muted::False, ""},   {"0", Muted::False, ""},       {"TRUE", Muted::True, ""},
      {"1", Muted::True, ""},        {"by-solo", Muted::BySolo, ""}, {"BY-SOLO", Muted::BySolo, ""},
      {"2", Muted::BySolo, ""},      {"  True", Muted::True, ""},    {"by-Solo next", Muted::BySolo, " next"},
  };
  // The digits 0, 1 and 2 stand for the three states, leading blanks are skipped, and reading
  // stops at the blank after the word.
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    // Starts from a value other than the expected one, so a reader that leaves m alone cannot
    // pass.
    Muted m = c.value == Muted::True ? Muted::False : Muted::True;
    in >> m;
    EXPECT_EQ(m, c.value) << c.text;
    // Reads the stream buffer directly, so neither the end-of-file flag nor blank skipping
    // interferes: "by-Solo next" must leave " next" with its space.
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  EXPECT_EQ(KVLib::lexical_cast<Muted>("BY-SOLO"), Muted::BySolo);
}

TEST(Soloable, RejectsOtherWordsWithTheWord) {
  // The message is the word as compared: lower-cased, without what follows it.
  const std::pair<const char*, const char*> cases[] = {
      {"yes", "yes"}, {"Muted", "muted"}, {"3", "3"}, {"by solo", "by"}, {"", ""}, {"01", "01"}};
  // Words are compared as text, not as numbers: "1" reads as True but "01" throws. Empty input
  // throws too, with an empty message.
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    Muted m = Muted::True;
    try {
      in >> m;
      ADD_FAILURE() << "read " << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), message) << text;
    }
    // A failed read must leave the target as it was.
    EXPECT_EQ(m, Muted::True) << text;
  }
  // Not turned into a failed conversion on the way.
  EXPECT_THROW(KVLib::lexical_cast<Muted>("on"), std::invalid_argument);
}

TEST(Soloable, WritesItsTexts) {
  const std::pair<Muted, const char*> cases[] = {
      {Muted::False, "false"}, {Muted::True, "true"}, {Muted::BySolo, "by-solo"}};
  for (const auto& [value, text] : cases) {
    std::ostringstream out;
    out << value;
    EXPECT_EQ(out.str(), text);
  }
  std::ostringstream out;
  try {
    // One past BySolo, which is 2; the writer must throw for it.
    out << Muted(3);
    ADD_FAILURE() << "wrote " << out.str();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unhandled value");
  }
}

TEST(Soloable, AsAParameter) {
  using P = KVPlug::ParamTypes::MuteState;
  P mute;
  // Built on a reference to mute, so set() below has to show in mute.value.
  KVPlug::_VParamImpl<P, P&> p(mute, "Mute");
  const auto u8 = [](int v) { return KVPlug::Value(std::in_place_type<std::uint8_t>, std::uint8_t(v)); };
  EXPECT_EQ(p.fromString("BY-SOLO"), u8(2));
  EXPECT_EQ(p.fromString("1"), u8(1));
  EXPECT_EQ(p.toString(u8(2)), "by-solo");
  EXPECT_THROW(p.fromString("yes"), std::invalid_argument);
  p.set(u8(1));
  EXPECT_EQ(mute.value, Muted::True);
  // Counts the states, so it is 3 although the highest value is 2.
  EXPECT_EQ(p.range().steps, 3);
}
