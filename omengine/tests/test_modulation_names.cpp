// Modulation sources and destinations read from and written to text, the older texts included.
#include <omengine/modulation.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace OMEngine::Modulation;

// The cases mix names with older texts for the same destination: "Send Level 2" and "Send2 Level"
// both give 28. The numbers are spelled out so that a renumbered destination fails here.
TEST(ModulationNames, DestinationsReadByNameAndOlderText) {
  const struct { std::string text; int dest; } cases[] = {
      {"--", 0},           {"AEG Attack", 1},   {"Unison depth", 45}, {"Pan", 38},
      {"Send Level 1", 27}, {"Send Level 2", 28}, {"Send Level 3", 29}, {"Filter Freq", 30},
      {"Filter Res", 31},  {"Filter Drive", 32}, {"Amp", 3},           {"Wave Start", 23},
      {"Pwm", 19},         {"Send2 Level", 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Dest d = readDest(c.text);
    EXPECT_EQ(int(d), c.dest);
    // What is written reads back to the same destination.
    EXPECT_EQ(readDest(std::string(destName(d))), d);
  }
  // Older texts are accepted for reading but not written again, so a text may change in a round
  // trip while the destination stays the same.
  EXPECT_EQ(destName(readDest("Filter Freq")), "Filter 1 Freq");
  EXPECT_EQ(destName(readDest("Send Level 2")), "Send2 Level");
}

TEST(ModulationNames, DestinationFailuresCarryTheText) {
  // Sends run from 1 to 3, so 0 and 4 fail. Matching is exact in case and spacing: "Pan" reads,
  // "pan" and "Pan " do not.
  for (std::string text : {"Send Level 4", "Send Level 0", "pan", "Filter freq", "", "Pan "}) {
    SCOPED_TRACE(text);
    try {
      readDest(text);
      // Reached when the read returns instead of throwing; without it such a case would pass
      // unnoticed.
      ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  // The number itself does not convert: the conversion's own failure, in the texts files have shown.
  try {
    readDest("Send Level x");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    // Standard libraries word this failure of std::stoi differently, so the expected text must not
    // depend on the one in use.
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
}

TEST(ModulationNames, SourcesReadByNameAndOlderText) {
  // Numbered sources are a base plus their number: External Controller n is 20 + n, Midi CC n is
  // 37 + n, Param n is 165 + n. So "Midi CC 255" and "Param 127" both read as 292, and leading
  // zeros change nothing.
  const struct { std::string text; int source; } cases[] = {
      {"--", 0},                       {"BPM/R", 20},
      {"Ext Ctrl 3", 23},              {"External Controller 3", 23},
      {"External Controller 16", 36},  {"External Controller 1", 21},
      {"Modulation wheel", 38},        {"Midi CC 1", 38},
      {"Midi CC 7", 44},               {"Midi CC 255", 292},
      {"Modulation wheel LSB", 70},    {"Modulation wheel fine", 70},
      {"Registered Parameter fine", 37 + 101},
      {"Pressure", 17},                {"Channel Pressure", 17},
      {"Param 7", 172},                {"Param 007", 172},
      {"Param 12", 177},               {"Param 127", 292},
      {"Param 000", 165},              {"poly mode on", 164},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(int(readSource(c.text)), c.source);
  }
}

TEST(ModulationNames, SourcesWrittenAndReadBack) {
  EXPECT_EQ(sourceText(Source(23)), "External Controller 3");
  EXPECT_EQ(sourceText(Source(38)), "Midi CC 1");
  EXPECT_EQ(sourceText(Source(172)), "Param 007");
  EXPECT_EQ(sourceText(Source(17)), "Channel Pressure");
  // Covers every source below the count. Two sources written with the same text would fail here,
  // as one of them would read back as the other.
  for (int v = 0; v < int(sourceCount); ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(int(readSource(sourceText(Source(v)))), v);
  }
}

TEST(ModulationNames, SourceFailures) {
  // Numbers just outside each range must not spill into a neighbour: 20 + 17 would be 37, the
  // place of Midi CC 0.
  for (std::string text : {"External Controller 17", "External Controller 0", "Param 128", "Param -1", "pressure",
                           "Ext Ctrl 17", "", "Midi CC 256"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(readSource(text), std::invalid_argument);
  }
  // Too large for an int, so the conversion throws std::out_of_range. That type does not derive
  // from std::invalid_argument, and a caller that catches just the latter misses it.
  EXPECT_THROW(readSource("Param 99999999999"), std::out_of_range);
}
