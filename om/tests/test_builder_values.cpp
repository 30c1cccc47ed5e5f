// The value texts documents store: each form against the texts the readers expect.
#include <om/files/builder.h>
#include <om/model/buses.h>

#include <kvplug/midi/keytext.h>
#include <kvplug/param/busnames.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using OM::Builder;

// Compares the texts Builder makes for documents with fixed expected strings, and for bus names
// also reads them back. Most forms are plain conversions checked in one table, followed by key
// names, step lists and a refused mute value. Two tests change state outside themselves, the
// thread's key display and the installed bus layout, and each relies on a scoped object to put it
// in place or restore it.
TEST(BuilderValues, UnitForms) {
  struct Case {
    std::string got, want;
  };
  // The unit is chosen before rounding: 999.6 stays in ms although it reads 1000ms, and 999.9
  // stays in Hz and reads 1e+03Hz. 90000 ms is divided by 60000 to give 1.5m. For levels, 0.5 is
  // 20*log10(0.5), about -6.02, shown as -6 dB; 0.0000005 would be near -126 but stops at -90, and
  // exact zero reads -inf. Alpha 51 of 255 gives 0.2. A start offset's variant index selects its
  // prefix, so it is given explicitly where several alternatives take a float.
  const Case cases[] = {
      {Builder::dbToString(0.0f), "-inf dB"},
      {Builder::dbToString(0.0000005f), "-90 dB"},
      {Builder::dbToString(1.0f), "0 dB"},
      {Builder::dbToString(0.9f), "-0.92 dB"},
      {Builder::dbToString(0.5f), "-6 dB"},
      {Builder::levelToString(0.5f), "50%"},
      {Builder::levelToString(-1.0f), "-100%"},
      {Builder::timeToString(0.0f), "0ms"},
      {Builder::timeToString(12.34f), "12.3ms"},
      {Builder::timeToString(999.6f), "1000ms"},
      {Builder::timeToString(1000.0f), "1s"},
      {Builder::timeToString(60000.0f), "1m"},
      {Builder::timeToString(90000.0f), "1.5m"},
      {Builder::freqToString(440.0f), "440Hz"},
      {Builder::freqToString(999.9f), "1e+03Hz"},
      {Builder::freqToString(1000.0f), "1kHz"},
      {Builder::freqToString(1234.0f), "1.23kHz"},
      {Builder::freqToString(0.5f), "0.5Hz"},
      {Builder::centsToString(15), "15Ct"},
      {Builder::tempoToString(120.0f), "120 BPM"},
      {Builder::float3ToString(3.14159f), "3.14"},
      {Builder::floatToString(0.1234567f), "0.123457"},
      {Builder::signedToString(-5), "-5"},
      {Builder::unsignedToString(44100), "44100"},
      {Builder::boolToString(false), "false"},
      {Builder::midiCCToString(7), "Midi CC 7"},
      {Builder::muteToString(0), "false"},
      {Builder::muteToString(1), "true"},
      {Builder::muteToString(2), "by-solo"},
      {Builder::colorToString(KVUi::Color(255, 0, 0, 51)), "rgba(255,0,0,0.2)"},
      {Builder::colorToString(KVUi::Color(1, 2, 3)), "rgb(1,2,3)"},
      {Builder::idToString(KVLib::UUID::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8")),
       "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {Builder::startToString(KVPlug::StartOffset::Value(std::in_place_index<0>, 12.34f)), "~T;12.3ms"},
      {Builder::startToString(KVPlug::StartOffset::Value(std::in_place_index<1>, 25.0f)), "~%;25%"},
      {Builder::startToString(KVPlug::StartOffset::Value(std::in_place_index<2>, 50.0f)), "~p%;50%"},
      {Builder::startToString(KVPlug::StartOffset::Value(std::in_place_index<3>, 44100u)), "~S;44100"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(BuilderValues, KeysIgnoreTheThreadsDisplaySettings) {
  // Must be a named object, so that the changed display lasts through the checks below.
  KVPlug::KeyDisplayScope shifted(2, true);
  EXPECT_EQ(Builder::keyNameToString(60), "C4");
  EXPECT_EQ(Builder::keyNameToString(0), "C-1");
  EXPECT_EQ(Builder::keyNameToString(127), "G9");
  // A key below the range gets the text of key 0 here, while keyOrEmptyToString turns -1 into an
  // empty text.
  EXPECT_EQ(Builder::keyNameToString(-3), "C-1");
  EXPECT_EQ(Builder::keyOrEmptyToString(-1), "");
  EXPECT_EQ(Builder::keyOrEmptyToString(61), "C#4");
}

TEST(BuilderValues, StepListsEndInAComma) {
  const std::vector<std::int8_t> three{0, 64, -64}, zeros{0, 0, 0}, none;
  EXPECT_EQ(Builder::stepsToString(three), "0,64,-64,");
  // Zeros are written out one by one, so the text keeps the number of steps.
  EXPECT_EQ(Builder::stepsToString(zeros), "0,0,0,");
  EXPECT_EQ(Builder::stepsToString(none), "");
}

TEST(BuilderValues, AMuteByteOutsideItsThreeValuesIsRefused) {
  EXPECT_THROW(Builder::muteToString(3), std::runtime_error);
}

} // namespace

TEST(BuilderValues, BusNamesAreTheProductsWithoutAnInstalledLayout) {
  // Documents are read and written before any instance installs its layout (library scans, the
  // host state of a first instance): their bus names come from the product's table itself.
  // The instances of later tests in this program read the installed layout again.
  struct Restore {
    // Taken before the layout is cleared below; the destructor puts it back however the test ends.
    const KVPlug::BusLayout* previous = &KVPlug::BusSelection::layout();
    ~Restore() { KVPlug::BusSelection::setLayout(previous); }
  } restore;
  KVPlug::BusSelection::setLayout(nullptr);
  const struct {
    std::int32_t send;
    const char* name;
  } sends[] = {{-1, "--"}, {0, "Out 1"}, {3, "Out 4"}, {11, "Out 12"}, {12, "FX 1"}, {17, "FX 6"}};
  // Sends run -1 for none, 0 to 11 for the outputs and 12 to 17 for the FX buses, so 17 is FX 6.
  // Each name must also read back to its number.
  for (const auto& c : sends) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OM::Builder::outputToString(c.send), c.name);
    EXPECT_EQ(OM::readSend(c.name), c.send);
  }
  EXPECT_EQ(OM::Builder::busToString(0), "FX 1");
  // busToString counts FX buses from 0, without the 12 outputs before them: bus 5 and send 17 are
  // both FX 6.
  EXPECT_EQ(OM::Builder::busToString(5), "FX 6");
  EXPECT_EQ(OM::readFxBus("FX 3"), 2);
  EXPECT_EQ(OM::readSend("S 3"), 1) << "older files' short names";
  EXPECT_EQ(OM::readSend("M 1"), 4);
  // Names count from 1 and stop at Out 12 and FX 6; an empty text is refused too, as no send is
  // written "--".
  for (const char* bad : {"Out 13", "FX 7", "Out 0", ""}) EXPECT_THROW(OM::readSend(bad), std::invalid_argument) << bad;
  EXPECT_THROW(OM::Builder::outputToString(18), std::out_of_range);
}
