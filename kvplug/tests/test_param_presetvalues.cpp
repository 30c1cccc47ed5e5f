// The typed keys of preset documents: each kind's reading, bounds and text, as tables.
#include <kvplug/param/presetvalues.h>

#include <kvlib/io/bytestream.h>
#include <kvplug/midi/keytext.h>
#include <kvplug/param/typed/beat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

using namespace KVPlug;
using namespace KVPlug::PresetValue;

namespace {

// Writes the text into a new document and reads it back through iniGet, so the key lookup is
// covered too. An empty result means the text did not convert; exceptions from a kind pass
// through.
template <typename Kind>
std::optional<typename Kind::type> read(const std::string& text) {
  KVLib::IniFile doc;
  doc.set("Global", "K", text);
  return iniGet<Kind>(doc, "Global", "K");
}

} // namespace

TEST(PresetValues, NumbersTakeTheirBaseAndAreLimitedBeforeNarrowing) {
  // The prefix sets the base: "0x10" is 16 and "010" is octal 8. Conversion stops at the first
  // character that doesn't fit, so "85%" gives 85. A number too large to convert ends at the upper
  // limit, while text without digits gives no value.
  struct Case {
    const char* text;
    std::optional<int> unsigned32;  // SmallUnsigned<1, 32>
    std::optional<int> unsigned0;   // SmallUnsigned<0, 32>
    std::optional<int> semi;        // SmallSigned<-11, 11>
    std::optional<int> percent;
  } cases[] = {
      {"16", 16, 16, 11, 16},
      {"0x10", 16, 16, 11, 16},
      {"010", 8, 8, 8, 8},
      {"300", 32, 32, 11, 100},   // not 44, its low eight bits
      {"-1", 1, 0, -1, 0},        // not 255
      {"14", 14, 14, 11, 14},
      {"-300", 1, 0, -11, 0},
      {"85%", 32, 32, 11, 85},
      {"  7 rest", 7, 7, 7, 7},
      {"abc", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999999", 32, 32, 11, 100},
  };
  for (const Case& c : cases) {
    auto a = read<SmallUnsigned<1, 32>>(c.text);
    auto b = read<SmallUnsigned<0, 32>>(c.text);
    auto s = read<SmallSigned<-11, 11>>(c.text);
    auto p = read<Percent>(c.text);
    // Widened to optional int so that the one-byte kinds compare with the table and print as
    // numbers.
    EXPECT_EQ(a ? std::optional<int>(*a) : std::nullopt, c.unsigned32) << c.text;
    EXPECT_EQ(b ? std::optional<int>(*b) : std::nullopt, c.unsigned0) << c.text;
    EXPECT_EQ(s ? std::optional<int>(*s) : std::nullopt, c.semi) << c.text;
    EXPECT_EQ(p, c.percent) << c.text;
  }
}

TEST(PresetValues, VelocityBytesReadDecimalAndClampWide) {
  // Unlike the kinds above, "010" is decimal 10 here, and empty text counts as 0, raised to 1
  // where that is the floor. Only text such as "x" gives no value.
  struct Case {
    const char* text;
    std::optional<int> atLeast0, atLeast1;
  } cases[] = {
      {"100", 100, 100}, {"010", 10, 10}, {"200", 127, 127}, {"300", 127, 127},
      {"-5", 0, 1},      {"0", 0, 1},     {"", 0, 1},        {"x", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto a = read<VelocityByte<0>>(c.text);
    auto b = read<VelocityByte<1>>(c.text);
    EXPECT_EQ(a ? std::optional<int>(*a) : std::nullopt, c.atLeast0) << c.text;
    EXPECT_EQ(b ? std::optional<int>(*b) : std::nullopt, c.atLeast1) << c.text;
  }
}

TEST(PresetValues, FlagsLevelsGainsAndTimes) {
  EXPECT_EQ(read<Flag>("true"), true);
  EXPECT_EQ(read<Flag>("0"), false);
  EXPECT_EQ(read<Flag>("maybe"), std::nullopt);
  EXPECT_EQ(read<WordFlag>("1"), true);
  // WordFlag compares exactly, so a capital or a trailing blank is enough to give no value.
  EXPECT_EQ(read<WordFlag>("True"), std::nullopt);
  EXPECT_EQ(read<WordFlag>("false "), std::nullopt);

  EXPECT_FLOAT_EQ(*read<Level>("85%"), 0.85f);
  // A bare 85 means the same as "85%", while 0.5 is taken as a fraction.
  EXPECT_FLOAT_EQ(*read<Level>("85"), 0.85f);
  EXPECT_FLOAT_EQ(*read<Level>("0.5"), 0.5f);
  EXPECT_FLOAT_EQ(*read<Level>("150%"), 1.0f);
  EXPECT_EQ(read<Level>("loud"), std::nullopt);
  EXPECT_EQ(Level::text(0.854f), "85%");

  EXPECT_EQ(*read<Gain<2>>("-inf dB"), 0.0f);
  // 6 dB is 10^(6/20), about 1.995, which just fits under a limit of 2. With the template argument
  // 1 the same text is cut to 1.
  EXPECT_NEAR(*read<Gain<2>>("6 dB"), 1.995f, 0.001f);
  EXPECT_EQ(*read<Gain<1>>("6 dB"), 1.0f);
  EXPECT_EQ(read<Gain<1>>("warm"), std::nullopt);
  EXPECT_EQ(Gain<1>::text(0.0f), "-inf dB");
  EXPECT_EQ(Gain<1>::text(1.0f), "0 dB");

  // Two minutes are 120000 ms, cut to the limit of 100000.
  EXPECT_EQ(*read<Time>("2m"), 100000.0f);
  EXPECT_EQ(*read<Time>("1.5s"), 1500.0f);
  EXPECT_EQ(*read<Time>("250"), 250.0f);
  EXPECT_EQ(read<Time>("soon"), std::nullopt);
  // A number followed by an unknown unit throws, whereas text with no number at all just gives no
  // value. Callers have to handle both.
  EXPECT_THROW(read<Time>("3 days"), std::invalid_argument);
  EXPECT_EQ(Time::text(1500.0f), "1.5s");
}

TEST(PresetValues, MidiKeysFollowTheDisplaySettings) {
  std::string written;
  {
    KeyDisplayScope names(1, false);
    // The string is declared outside the scope so that it can be read later under other settings.
    written = MidiKey::text(60);
  }
  {
    KeyDisplayScope names(0, false);
    EXPECT_EQ(written, "C5");
    // The text does not record the shift it was written with, so the key moves by 72 - 60 = 12
    // semitones.
    EXPECT_EQ(int(*read<MidiKey>(written)), 72);  // written one octave up, read without the shift
  }
  {
    KeyDisplayScope numbers(0, true);
    EXPECT_EQ(MidiKey::text(60), "60");
    // The octave offset has no effect on numbers, so in this mode text can be exchanged between
    // different settings.
    KeyDisplayScope other(2, true);
    EXPECT_EQ(int(*read<MidiKey>("60")), 60);
  }
  // Unreadable text gives key 0, not an empty result, so a fallback would not be used for it.
  EXPECT_EQ(int(*read<MidiKey>("no key")), 0);
}

TEST(PresetValues, ChannelsControllersAndNames) {
  EXPECT_EQ(read<Channel>("Omni"), Midi::Channel::Omni);
  // Channels are written from 1 and held from 0.
  EXPECT_EQ(read<Channel>("3"), Midi::Channel(2));
  try {
    read<Channel>("17");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Could not match input: 17");
  }
  EXPECT_EQ(Channel::text(Midi::Channel(0)), "1");

  EXPECT_EQ(read<Controller>("Main volume"), 7);
  EXPECT_EQ(read<Controller>("7"), 7);
  EXPECT_EQ(Controller::text(7), "Main volume");

  EXPECT_EQ(read<PrefixedController>("Midi CC 7"), 7);
  // Only the low eight bits are kept: 263 - 256 = 7. MidiCCNum::fromText is stricter and throws
  // for numbers above 255.
  EXPECT_EQ(read<PrefixedController>("Midi CC 263"), 7);
  // The prefix is required, and its absence throws where other kinds give an empty result.
  EXPECT_THROW(read<PrefixedController>("7"), std::invalid_argument);
  EXPECT_EQ(PrefixedController::text(128), "Midi CC 128");

  EXPECT_EQ(read<Enum<BeatTraits::Length>>("1/16"), BeatTraits::Length(34));
  EXPECT_THROW(read<Enum<BeatTraits::Length>>("1/17"), std::invalid_argument);
  EXPECT_EQ(Enum<BeatTraits::Length>::text(BeatTraits::Length(34)), "1/16");
  // Unknown text and an unknown value fail with different exception types, so a handler for one
  // doesn't catch the other by name.
  EXPECT_THROW(Enum<BeatTraits::Length>::text(BeatTraits::Length(99)), KVLib::bad_lexical_cast);
}

TEST(PresetValues, IndexedKeysAndFallbacks) {
  const struct {
    const char* name;
    std::int32_t index;
    const char* key;
  } keys[] = {
      {"Token", 0, "Token0"},          {"Token", 5, "Token5"},       {"Token", 10, "Token10"},
      {"Velocity", 31, "Velocity31"},  {"ScaleTo", 15, "ScaleTo15"}, {"Dest", -3, "Dest-3"},
      {"Dest", std::numeric_limits<std::int32_t>::min(), "Dest-2147483648"},
      {"Dest", std::numeric_limits<std::int32_t>::max(), "Dest2147483647"}, {"", 42, "42"},
  };
  for (const auto& k : keys) {
    const std::string name = k.name;
    EXPECT_EQ(indexedKey(name, k.index), k.key) << k.name << " " << k.index;
    // indexedKey must build a new string, as callers reuse the same name for several indexes.
    EXPECT_EQ(name, k.name);
  }
  KVLib::IniFile doc;
  iniSet<Int>(doc, "Global", indexedKey("Token", 7), 3);
  EXPECT_EQ(iniGet<Int>(doc, "Global", "Token7", 9), 3);
  // The fallback applies because "Token10" was not written; "Token7" above returns its stored 3
  // and ignores the 9.
  EXPECT_EQ(iniGet<Int>(doc, "Global", "Token10", 9), 9);
}
