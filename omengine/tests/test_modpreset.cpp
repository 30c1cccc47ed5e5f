// Modulation sources and destinations as text, and the modulation-matrix preset: hand-written
// rows, the older forms of names and amounts, and a round trip witnessed by configparser.
#include <omengine/curvepreset.h>
#include <omengine/modamount.h>
#include <omengine/modpreset.h>

#include <kvlib/text/lexical.h>

#include "presettest.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>

using namespace OMEngine::Modulation;

namespace {

// Runs a reader on text and returns the message of what it throws, so a test can compare the
// wording. If the reader accepts the text the result is "(none)", which makes the comparison fail.
template <typename E>
std::string failure(const std::string& text, E (*read)(const std::string&)) {
  try {
    read(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(none)";
}

// Adds the section header, so tests write only the keys, and loads them through the real preset
// adaptor. The cast demands exactly a Matrix as payload and throws for anything else.
Matrix readMatrix(const std::string& keys) {
  return std::any_cast<Matrix>(KVTest::readPresetBytes(matrixPresetAdaptor(), "[Global]\n" + keys).payload);
}

} // namespace

TEST(ModulationText, SourcesReadTheirOlderFormsAndNumbers) {
  // Numbered names count from the start of their group: Ext Ctrl 3 is 21 + 2 = 23, Midi CC 1 is 37
  // + 1 = 38 and Param 7 is 165 + 7 = 172.
  struct Case {
    const char* text;
    int value;          // -1: refused
    const char* back;   // as written
  } cases[] = {
      {"--", 0, "--"},
      {"LFO1", 4, "LFO1"},
      {"Pressure", 17, "Channel Pressure"},
      {"Ext Ctrl 3", 23, "External Controller 3"},
      {"External Controller 3", 23, "External Controller 3"},
      {"External Controller 17", -1, ""},
      {"Modulation wheel", 38, "Midi CC 1"},
      {"Midi CC 1", 38, "Midi CC 1"},
      {"Param 7", 172, "Param 007"},
      {"Param 007", 172, "Param 007"},
      {"Param 128", -1, ""},
      {"172", 172, "Param 007"},
      {"293", -1, ""},
      {"lfo1", -1, ""},
  };
  for (const Case& c : cases) {
    // Any exception will do here because the refusals differ in type. The continue keeps -1 from
    // being turned into a Source.
    if (c.value < 0) {
      EXPECT_ANY_THROW(sourceFromText(c.text)) << c.text;
      continue;
    }
    EXPECT_EQ(int(sourceFromText(c.text)), c.value) << c.text;
    // However a source was spelled, it is written back in one form only.
    EXPECT_EQ(sourceText(Source(c.value)), c.back) << c.text;
  }
  EXPECT_EQ(failure<Source>("lfo1", sourceFromText), "lfo1");
  EXPECT_THROW(sourceFromText("293"), std::out_of_range);
}

TEST(ModulationText, DestinationsReadTheirOlderNames) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"Send Level 2", 28}, {"Filter Freq", 30}, {"Amp", 3}, {"Wave Start", 23}, {"Pwm", 19},
      {"Pan", 38},          {"38", 38},          {"pan", -1}, {"Send Level 4", -1}, {"Send Level 0", -1},
      {"46", -1},
  };
  for (const Case& c : cases) {
    // Send levels exist neither for 0 nor for 4, and names are matched by case.
    if (c.value < 0) EXPECT_ANY_THROW(destFromText(c.text)) << c.text;
    else EXPECT_EQ(int(destFromText(c.text)), c.value) << c.text;
  }
  EXPECT_EQ(destText(destFromText("Send Level 2")), "Send2 Level");
  EXPECT_EQ(destText(destFromText("Filter Freq")), "Filter 1 Freq");
  // With no number after the prefix, the message comes from the number conversion and not from the
  // rejected text.
  EXPECT_EQ(failure<Dest>("Send Level ", destFromText), "invalid stoi argument");
  EXPECT_EQ(failure<Dest>("pan", destFromText), "pan");
  // This throws another type than destName does for the same value.
  EXPECT_THROW(destText(Dest(46)), KVLib::bad_lexical_cast);
}

TEST(ModulationPresets, HandWrittenRows) {
  // The digit at the end of a key is the row. Row 1 has no destination, so its scale is a plain
  // number.
  const Matrix m = readMatrix(
      "Source0=LFO1\nDest0=Pan\nScale0=50%\nEnabled0=true\n"
      "Source1=Vel\nDest1=--\nScale1=12\nFrozen1=1\nEnabled1=True\n"
      "Dest2=Volume\nScale2=0 dB\nScaleTo2=10+25%\n");
  EXPECT_EQ(int(m[0].source), 4);
  EXPECT_EQ(m[0].destination, Dest::Pan);
  EXPECT_FLOAT_EQ(m[0].amount, readAmount(Dest::Pan, "50%"));
  EXPECT_TRUE(m[0].enabled);
  EXPECT_EQ(m[1].amount, 12.0f);
  EXPECT_TRUE(m[1].frozen);
  EXPECT_FALSE(m[1].enabled);  // only "true" and "1"
  // The part before the plus sign is dropped: "10+25%" loads like "+25%".
  EXPECT_FLOAT_EQ(m[2].amountVia, readAmount(Dest::Volume, "+25%"));
  for (std::size_t i = 3; i < m.size(); ++i) {
    EXPECT_EQ(m[i].destination, Dest::None);
    EXPECT_FALSE(m[i].enabled);  // a file without "Enabled" keys loads every row disabled
  }
  // A bad name or amount fails the whole load instead of skipping the row, even where the row has
  // no destination.
  EXPECT_THROW(readMatrix("Dest4=Wobble\n"), std::invalid_argument);
  EXPECT_THROW(readMatrix("Scale4=lots\n"), KVLib::bad_lexical_cast);
}

TEST(ModulationPresets, RoundTripThroughTheAdaptor) {
  Matrix m;
  const Dest dests[] = {Dest::Pan, Dest::Volume, Dest::Pitch, Dest::Filter1Freq, Dest::None, Dest::Unison};
  for (std::size_t i = 0; i < m.size(); ++i) {
    // The multipliers give each row a different source and via, so rows that were swapped would be
    // noticed.
    m[i].source = Source(i * 17 % sourceCount);
    m[i].via = Source(i * 29 % sourceCount);
    m[i].destination = dests[i % 6];
    // Amounts come from readAmount, so they start as values the destination can hold. Every sixth
    // row, from row 4, has no destination and carries a plain 3.
    m[i].amount = readAmount(m[i].destination, i % 6 == 4 ? "3" : "0");
    // Frozen and enabled follow different patterns, so mixing up the two keys would show.
    m[i].frozen = i % 2 == 0;
    m[i].enabled = i % 3 != 0;
  }
  const auto& adaptor = matrixPresetAdaptor();
  const std::string bytes = KVTest::writePresetBytes(adaptor, std::any(m));
  EXPECT_TRUE(adaptor.equals(KVTest::readPresetBytes(adaptor, bytes).payload, std::any(m)));
  // Sixteen rows of seven keys make 112: every row is written in full, defaults included.
  EXPECT_EQ(KVTest::iniOf(bytes).keys("Global").size(), 16u * 7u);
  KVTest::expectOutsideReaderAgrees(bytes);
}

TEST(CurvePresets, TheOutsideReaderSeesWhatTheWriterWrote) {
  auto curve = KVPlug::IniPreset<KVLib::Ref<OMEngine::ModCurve>>::make();
  // A negative entry, so the sign has to survive writing too.
  curve->values[0] = -64;
  const std::string bytes = KVTest::writePresetBytes(OMEngine::modCurveAdaptor(), std::any(curve));
  // "Steps" ends with a blank, which configparser drops; the numbers read the same.
  KVTest::expectOutsideReaderAgrees(bytes, true);
  auto velocity = KVPlug::IniPreset<KVLib::Ref<OMEngine::VelocityCurve>>::make();
  KVTest::expectOutsideReaderAgrees(KVTest::writePresetBytes(OMEngine::velocityCurveAdaptor(), std::any(velocity)), true);
}
