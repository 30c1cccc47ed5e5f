// Text of MIDI velocities, keys, root keys, notes, bounds, controllers and channels.
#include <kvplug/midi/controllers.h>
#include <kvplug/midi/note.h>
#include <kvplug/param/miditext.h>

#include "valuetest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using namespace KVPlug;

namespace {

// Unit can't be deduced from the argument, so callers name the traits type explicitly.
template <typename Unit>
std::string written(std::int8_t v) {
  std::ostringstream out;
  Unit::write(out, v);
  return out.str();
}

// The value is widened to int so that it compares and prints as a number, not as a character.
struct Read {
  int value;
  bool failed;
};

// The value and the fail flag are both needed: empty velocity text gives 0 without failing, while
// "soft" gives 0 and fails.
template <typename Unit>
Read reading(const std::string& text) {
  std::istringstream in(text);
  std::int8_t v = 99;
  Unit::read(in, v);
  return {v, in.fail()};
}

using ValueTest::message;

} // namespace

TEST(MidiText, Velocity) {
  EXPECT_EQ(written<midi_vel_traits>(100), "100");
  EXPECT_EQ(written<midi_vel_traits>(-50), "-50");
  // Values are limited to a signed byte, so "200" gives 127 and "-200" gives -128. Digits are
  // decimal: "010" is 10, and "0x10" stops at the x with 0. A number too long for the conversion
  // gives the limit and also sets the fail flag.
  struct Case {
    const char* text;
    int value;
    bool failed;
  } cases[] = {
      {"100", 100, false}, {"200", 127, false},  {"-200", -128, false}, {"300", 127, false},
      {"010", 10, false},  {"0x10", 0, false},   {"", 0, false},        {"soft", 0, true},
      {"99999999999", 127, true},
  };
  for (const auto& c : cases) {
    Read r = reading<midi_vel_traits>(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.failed, c.failed) << c.text;
  }
}

TEST(MidiText, KeysFollowTheThreadsDisplaySettings) {
  EXPECT_EQ(written<MidiKeyTraits>(60), "C4");
  EXPECT_EQ(written<MidiKeyTraits>(61), "C#4");
  EXPECT_EQ(written<MidiKeyTraits>(0), "C-1");
  EXPECT_EQ(written<MidiKeyTraits>(127), "G9");
  // Negative keys print like key 0.
  EXPECT_EQ(written<MidiKeyTraits>(-3), "C-1");
  {
    // Writing and reading apply the same shift inside the scope, so "C5" comes back as 60 and not
    // 72.
    KeyDisplayScope scope(1);
    EXPECT_EQ(written<MidiKeyTraits>(60), "C5");
    EXPECT_EQ(reading<MidiKeyTraits>("C5").value, 60);
    // Another thread keeps the initial settings.
    std::string other;
    // The join comes before the string is compared, so the two threads don't touch it at once.
    std::thread([&] { other = written<MidiKeyTraits>(60); }).join();
    EXPECT_EQ(other, "C4");
  }
  EXPECT_EQ(written<MidiKeyTraits>(60), "C4");
  {
    // The second argument switches to numbers for writing only; note names are still read.
    KeyDisplayScope scope(0, true);
    EXPECT_EQ(written<MidiKeyTraits>(60), "60");
    EXPECT_EQ(reading<MidiKeyTraits>("60").value, 60);
    EXPECT_EQ(reading<MidiKeyTraits>("C4").value, 60);
  }
  try {
    // Leaving by exception must restore the settings too, or the checks after the handler would
    // see -2 and true.
    KeyDisplayScope scope(-2, true);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(KeyDisplaySettings::current().octaveOffset, 0);
  EXPECT_FALSE(KeyDisplaySettings::current().keysAsNumbers);

  // Text after a complete key is ignored, and numbers above 127 are limited. Text that is no key
  // gives -1 and sets the fail flag.
  struct Case {
    const char* text;
    int value;
    bool failed;
  } cases[] = {
      {"C4", 60, false}, {"Db4 rest", 61, false}, {"200", 127, false},
      {"", -1, true},    {"H4", -1, true},        {"loud", -1, true},
  };
  for (const auto& c : cases) {
    Read r = reading<MidiKeyTraits>(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.failed, c.failed) << c.text;
  }
}

TEST(MidiText, RootKeys) {
  EXPECT_EQ(written<RootKeyTraits>(-1), "");
  EXPECT_EQ(written<RootKeyTraits>(60), "C4");
  // -1 stands for no root key and is a regular result for "no", empty or blank text. Unknown text
  // gives -1 as well, so only the fail flag tells "no" from "No".
  struct Case {
    const char* text;
    int value;
    bool failed;
  } cases[] = {
      {"no", -1, false}, {"", -1, false}, {"   ", -1, false}, {"A4", 69, false}, {"No", -1, true}, {"X", -1, true},
  };
  for (const auto& c : cases) {
    Read r = reading<RootKeyTraits>(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.failed, c.failed) << c.text;
  }
}

TEST(MidiText, NotesAndBounds) {
  std::ostringstream out;
  out << Midi::Note{60, 100} << " " << Midi::Bounds{{36, 1}, {48, 127}};
  EXPECT_EQ(out.str(), "{C4:100} {{C2:1}, {C3:127}}");
  // Only the key half of a note follows this setting; the velocity is a number either way.
  KeyDisplayScope scope(0, true);
  std::ostringstream numbers;
  numbers << Midi::Note{60, 100};
  EXPECT_EQ(numbers.str(), "{60:100}");
}

TEST(MidiText, Controllers) {
  EXPECT_EQ(Midi::ctrlName(7), "Main volume");
  EXPECT_EQ(Midi::ctrlName(0), "Bank Select");
  EXPECT_EQ(Midi::ctrlName(64), "Damper pedal on/off (sustain)");
  // Controllers without a name of their own share one running count, which does not match their
  // numbers: 102 has 39, so 119 has 39 + 17 = 56.
  EXPECT_EQ(Midi::ctrlName(84), "Continuous controller 32");
  EXPECT_EQ(Midi::ctrlName(102), "Continuous controller 39");
  EXPECT_EQ(Midi::ctrlName(119), "Continuous controller 56");
  EXPECT_EQ(Midi::ctrlName(127), "poly mode on");
  EXPECT_EQ(message<std::out_of_range>([] { Midi::ctrlName(128); }), "invalid array<T, N> subscript");
  // Every name leads back to its controller.
  for (int i = 0; i < 128; ++i) {
    Midi::Ctrl c{};
    // This holds only while all 128 names differ; a repeated name would lead back to just one of
    // its controllers.
    ASSERT_TRUE(Midi::ctrlFromName(Midi::ctrlName(std::uint8_t(i)), c)) << i;
    EXPECT_EQ(int(c), i);
    EXPECT_EQ(Midi::ctrlIndex(Midi::Ctrl(i)), std::size_t(i));
  }
  // ctrlIndex converts without a range check, so the bound is enforced where the name is looked
  // up.
  EXPECT_EQ(Midi::ctrlIndex(Midi::Ctrl(128)), 128u);
  // A failed search must leave the output argument as it was.
  Midi::Ctrl kept = Midi::Ctrl(5);
  EXPECT_FALSE(Midi::ctrlFromName("main volume", kept));
  EXPECT_EQ(int(kept), 5);

  // The padded form is the one writeCtrl prints, and it is read as decimal.
  EXPECT_EQ(int(Midi::parseCtrl("007")), 7);
  EXPECT_EQ(int(Midi::parseCtrl("7")), 7);
  EXPECT_EQ(int(Midi::parseCtrl("Main volume")), 7);
  EXPECT_EQ(int(Midi::parseCtrl("127")), 127);
  EXPECT_EQ(message<std::invalid_argument>([] { Midi::parseCtrl("main volume"); }), "Invalid MIDI control: main volume");
  EXPECT_EQ(message<std::invalid_argument>([] { Midi::parseCtrl(""); }), "Invalid MIDI control: ");
  // 200 converts but has no name, so it fails with the same message as ctrlName(128). The longer
  // number below already fails in the conversion.
  EXPECT_EQ(message<std::out_of_range>([] { Midi::parseCtrl("200"); }), "invalid array<T, N> subscript");
  EXPECT_EQ(message<std::out_of_range>([] { Midi::parseCtrl("99999999999"); }), "stoi argument out of range");

  std::ostringstream out;
  Midi::writeCtrl(out, Midi::Ctrl(7));
  EXPECT_EQ(out.str(), "007: Main volume");
  // The zero fill stays set on the caller's stream and affects later padded output.
  EXPECT_EQ(out.fill(), '0');
  std::ostringstream wide;
  Midi::writeCtrl(wide, Midi::Ctrl(120));
  EXPECT_EQ(wide.str(), "120: All Sound Off");
  EXPECT_THROW(Midi::writeCtrl(wide, Midi::Ctrl(200)), std::out_of_range);
}

TEST(MidiText, ChannelsAndControllerNumbers) {
  EXPECT_EQ(Midi::channelName(0), "1");
  EXPECT_EQ(Midi::channelName(15), "16");
  // Channels count from 0 and print from 1; index 16 is the extra entry for all channels.
  EXPECT_EQ(Midi::channelName(16), "Omni");
  EXPECT_THROW(Midi::channelName(17), std::out_of_range);

  std::ostringstream out;
  MidiCCNum::write(out, {7});
  EXPECT_EQ(out.str(), "Midi CC 7");
  EXPECT_EQ(MidiCCNum::fromText("Midi CC 7"), 7);
  // 255 is the highest number accepted. 300 and -1 are refused with the whole text as the message,
  // while "x" fails in the number conversion with that message.
  EXPECT_EQ(MidiCCNum::fromText("Midi CC 255"), 255);
  std::istringstream in("Midi CC 64\nMidi CC 1");
  MidiCCNum cc;
  MidiCCNum::read(in, cc);
  EXPECT_EQ(cc.number, 64);
  EXPECT_EQ(message<std::invalid_argument>([] { MidiCCNum::fromText("CC 7"); }), "CC 7");
  EXPECT_EQ(message<std::invalid_argument>([] { MidiCCNum::fromText("midi cc 7"); }), "midi cc 7");
  EXPECT_EQ(message<std::invalid_argument>([] { MidiCCNum::fromText("Midi CC x"); }), "invalid stoi argument");
  EXPECT_EQ(message<std::invalid_argument>([] { MidiCCNum::fromText("Midi CC 300"); }), "Midi CC 300");
  EXPECT_EQ(message<std::invalid_argument>([] { MidiCCNum::fromText("Midi CC -1"); }), "Midi CC -1");
}
