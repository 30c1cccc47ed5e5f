// The preset documents of the arpeggiator's pattern and of effect units: hand-written files,
// the bounds of every key, round trips through the adaptors, and configparser as a witness.
#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/unit.h>

#include "presettest.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

using KVPlug::FX::Arpeggiator;
using KVPlug::FX::Unit;

namespace {

Arpeggiator::Params readArp(const std::string& globalKeys) {
  auto r = KVTest::readPresetBytes(KVPlug::FX::arpeggiatorPresetAdaptor(), "[Global]\n" + globalKeys);
  return std::any_cast<Arpeggiator::Params>(r.payload);
}

} // namespace

TEST(ArpeggiatorPresets, MissingKeysTakeTheDefaults) {
  const Arpeggiator::Params p = readArp("Size=8\n");
  EXPECT_EQ(p.size, 8);
  EXPECT_EQ(p.rate, KVPlug::BeatTraits::lengthFromFraction(1, 16, 1));
  EXPECT_EQ(p.mode, Arpeggiator::Mode::Up);
  EXPECT_EQ(p.length, 1.0f);
  EXPECT_EQ(p.strum, 0.0f);
  EXPECT_EQ(p.restartStep, 0);
  for (const auto& s : p.steps) EXPECT_EQ(s, (Arpeggiator::Step{1, 0, 0, 4, 100}));
}

TEST(ArpeggiatorPresets, ValuesAreLimitedNotRefused) {
  struct Case {
    const char* keys;
    int size, loop, octave, stepOctave, semi, length, velocity;
  } cases[] = {
      {"Semi3=14\nOctave3=-5\nLength3=0\nLoop=40\n", 16, 32, 0, -2, 11, 1, 100},
      {"Semi3=-14\nOctave3=5\nLength3=300\nVelocity3=200\n", 16, 0, 0, 2, -11, 128, 127},
      {"Loop=-1\nSize=0\nVelocity3=-3\nOctave=9\n", 1, 0, 4, 0, 0, 4, 0},
      {"Size=0x10\nLength3=010\nVelocity3=010\nOctave=-1\n", 16, 0, 0, 0, 0, 8, 10},
      {"Size=many\nSemi3=up\n", 16, 0, 0, 0, 0, 4, 100},
  };
  for (const Case& c : cases) {
    const Arpeggiator::Params p = readArp(c.keys);
    const auto& s = p.steps[3];
    EXPECT_EQ(p.size, c.size) << c.keys;
    EXPECT_EQ(p.restartStep, c.loop) << c.keys;
    EXPECT_EQ(p.octave, c.octave) << c.keys;
    EXPECT_EQ(s.octave, c.stepOctave) << c.keys;
    EXPECT_EQ(s.semi, c.semi) << c.keys;
    EXPECT_EQ(s.length, c.length) << c.keys;
    EXPECT_EQ(s.velocity, c.velocity) << c.keys;
  }
}

TEST(ArpeggiatorPresets, UnknownNamesEndTheRead) {
  try {
    readArp("Mode=Sideways\n");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Could not match input: Sideways");
  }
  EXPECT_THROW(readArp("Rate=1/17\n"), std::invalid_argument);
}

TEST(ArpeggiatorPresets, RoundTripThroughTheAdaptor) {
  Arpeggiator::Params p;
  p.size = 12;
  p.restartStep = 3;
  p.rate = KVPlug::BeatTraits::lengthFromFraction(1, 8, 2);
  p.shuffle = 0.25f;
  p.mode = Arpeggiator::Mode::Poly;
  p.length = 0.5f;
  p.octave = 2;
  p.strum = 0.75f;
  for (std::size_t i = 0; i < p.steps.size(); ++i)
    p.steps[i] = {std::uint8_t(i % 3 != 0), std::int8_t(int(i % 5) - 2), std::int8_t(int(i % 23) - 11),
                  std::uint8_t(1 + i * 4), std::uint8_t(i * 4)};
  const auto& adaptor = KVPlug::FX::arpeggiatorPresetAdaptor();
  const std::string bytes = KVTest::writePresetBytes(adaptor, std::any(p), "Climb");
  const auto back = KVTest::readPresetBytes(adaptor, bytes);
  EXPECT_EQ(back.name, "Climb");
  EXPECT_TRUE(adaptor.equals(back.payload, std::any(p)));

  const KVLib::IniFile doc = KVTest::iniOf(bytes);
  EXPECT_EQ(doc.get("Global", "Octave"), "2");
  EXPECT_EQ(doc.get("Global", "Octave0"), "-2");
  EXPECT_EQ(doc.get("Global", "Rate"), "1/8T");
  EXPECT_EQ(doc.get("Global", "Shuffle"), "25%");
  EXPECT_EQ(doc.get("Global", "On0"), "false");
  EXPECT_EQ(doc.keys("Global").size(), 8u + 32u * 5u);
  KVTest::expectOutsideReaderAgrees(bytes);
}

TEST(EffectPresets, TypeAndParametersRoundTrip) {
  const auto& adaptor = KVPlug::FX::unitPresetAdaptor();
  for (std::int32_t kind : Unit::KindList::values) {
    const Unit::Preset p(kind, {});
    const std::string bytes = KVTest::writePresetBytes(adaptor, std::any(p));
    const auto back = KVTest::readPresetBytes(adaptor, bytes);
    // Texts are the stored form: read back they write the same document.
    EXPECT_EQ(std::any_cast<const Unit::Preset&>(back.payload).kind(), kind);
    EXPECT_EQ(KVTest::writePresetBytes(adaptor, back.payload), bytes) << kind;
    EXPECT_EQ(KVTest::iniOf(bytes).get("Global", "Type"), std::string(Unit::kindName(kind)));
    if (kind == 7 || kind == Unit::emptyKind) KVTest::expectOutsideReaderAgrees(bytes);
  }
}

TEST(EffectPresets, HandEditedFiles) {
  const auto& adaptor = KVPlug::FX::unitPresetAdaptor();
  // No "Parameters": a delay built from an empty map.
  auto r = KVTest::readPresetBytes(adaptor, "[Global]\nType=Delay\n");
  EXPECT_EQ(std::any_cast<const Unit::Preset&>(r.payload), Unit::Preset(7, {}));

  // A key the type does not know survives a read and a write.
  const std::string edited = KVTest::writePresetBytes(adaptor, std::any(Unit::Preset(0, {}))) ;
  KVLib::IniFile doc = KVTest::iniOf(edited);
  doc.set("Parameters", "Sparkle", "11");
  KVLib::IO::ByteStream out;
  doc.write(out);
  const std::string withExtra(out.data().begin(), out.data().end());
  const auto read = KVTest::readPresetBytes(adaptor, withExtra);
  const std::string again = KVTest::writePresetBytes(adaptor, read.payload);
  EXPECT_EQ(KVTest::iniOf(again).get("Parameters", "Sparkle"), "11");
  EXPECT_EQ(KVTest::entriesOf(KVTest::iniOf(again)), KVTest::entriesOf(KVTest::iniOf(withExtra)));

  // An unknown type ends the read; assigned payloads are replaced only as a whole.
  Unit::Preset kept(7, {});
  KVLib::IniFile bad;
  bad.set("Global", "Type", "Wobble");
  try {
    kept.readPreset(bad);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Could not match input: Wobble");
  }
  EXPECT_EQ(kept, Unit::Preset(7, {}));
  KVLib::IniFile none;
  kept.readPreset(none);
  EXPECT_EQ(kept.kind(), Unit::emptyKind);
}

// Every parameter of every kind, from the texts a preset file may hold: the parameter's own
// text at a few positions, and hand-written texts finer than its text form shows. Saved and
// read back, the preset equals itself parameter by parameter, those not named included, and a
// second save writes the same file.
TEST(EffectPresets, EveryParameterReadsBackAsSaved) {
  const auto& adaptor = KVPlug::FX::unitPresetAdaptor();
  const char* const handWritten[] = {"0.123456", "12.5%",   "-3.47 dB", "3.47 dB", "-40.04 dB",
                                     "1234.5 Hz", "2.5 kHz", "7.77ms",   "1.25",    "-0.3"};
  for (std::int32_t kind : Unit::KindList::values) {
    const auto unit = Unit::create(std::uint32_t(kind));
    for (std::size_t i = 0; i < unit->paramCount(); ++i) {
      const KVPlug::VParam& p = unit->param(i);
      const std::string name(p.name());
      std::vector<std::string> texts;
      for (double x : {0.0, 0.013, 0.25, 0.5, 0.777, 1.0}) texts.push_back(p.toString(p.fromNormalized(x)));
      for (const char* t : handWritten) {
        try {
          p.fromString(t);
          texts.emplace_back(t);
        } catch (const std::exception&) {
          // Not a text this parameter reads.
        }
      }
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::string(Unit::kindName(kind)) + " " + name + "=" + text);
        const Unit::Preset first(kind, {{name, text}});
        const std::string bytes = KVTest::writePresetBytes(adaptor, std::any(first));
        const auto back = KVTest::readPresetBytes(adaptor, bytes);
        const auto& second = std::any_cast<const Unit::Preset&>(back.payload);
        ASSERT_EQ(second.values.size(), first.values.size());
        for (const auto& [key, value] : first.values) EXPECT_EQ(second.values.at(key), value) << key;
        EXPECT_EQ(KVTest::writePresetBytes(adaptor, back.payload), bytes);
      }
    }
  }
}

// A parameter named in another letter case, or in several, is read from its own key when there
// is one, else from the first spelling in sorted order, and written back under its own key only.
TEST(EffectPresets, EachParameterIsWrittenUnderItsOwnKeyOnly) {
  const struct {
    Unit::Preset::Texts texts;
    const char* wet;
  } cases[] = {
      {{{"wet", "50%"}}, "50%"},
      {{{"wet", "20%"}, {"Wet", "50%"}, {"WET", "70%"}}, "50%"},
      {{{"wet", "20%"}, {"WET", "70%"}}, "70%"},
      {{{"WET", "70%"}, {"dRY", "10%"}}, "70%"},
  };
  const std::size_t count = Unit::create(0)->paramCount();
  for (const auto& c : cases) {
    const Unit::Preset p(0, c.texts);
    Unit::Preset::Texts out;
    p.toTexts(out);
    EXPECT_EQ(out.size(), count);
    EXPECT_EQ(out.at("Wet"), c.wet);
    for (const char* other : {"wet", "WET", "dRY"}) EXPECT_EQ(out.count(other), 0u) << other;
  }
  // In a file: read under one spelling, saved under the parameter's own.
  const auto& adaptor = KVPlug::FX::unitPresetAdaptor();
  const auto read = KVTest::readPresetBytes(adaptor, "[Global]\nType=AlienWah\n[Parameters]\nwet=50%\nDELAY=7ms\n");
  const KVLib::IniFile saved = KVTest::iniOf(KVTest::writePresetBytes(adaptor, read.payload));
  const auto entries = saved.entries("Parameters");
  EXPECT_EQ(entries.size(), count);
  for (const auto& [key, value] : entries) {
    if (key == "Wet") {
      EXPECT_EQ(value, "50%");
    }
    if (key == "Delay") {
      EXPECT_EQ(value, "7.0ms");
    }
    EXPECT_NE(key, "wet");
    EXPECT_NE(key, "DELAY");
  }
}

TEST(ArpeggiatorPresets, ModesFromRawValues) {
  EXPECT_EQ(Arpeggiator::makeMode(5), Arpeggiator::Mode::Poly);
  EXPECT_THROW(Arpeggiator::makeMode(6), std::out_of_range);
  EXPECT_THROW(Arpeggiator::makeMode(-1), std::out_of_range);
}
