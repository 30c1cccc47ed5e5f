/*
 * Checks a MIDI axis value as text, as a parsed setting and behind a model. The controller number
 * counts only for the CC type: equality and text ignore it elsewhere, and several expectations
 * lean on that.
 */
#include <om/sampler/midiaxis.h>

#include <kvlib/text/lexical.h>
#include <kvplug/midi/controllers.h>

#include <gtest/gtest.h>

#include <sstream>

using OM::MidiAxisValue;
using T = MidiAxisValue::Type;

TEST(MidiAxisValue, TextEqualityAndLabel) {
  struct Case {
    MidiAxisValue axis;
    std::string text, label;
  };
  const Case cases[] = {
      {{T::Key, 77}, "Key", "Key"},
      {{T::Vel, 128}, "Vel", "Vel"},
      {{T::None, 5}, "None", "None"},
      {{T::CC, 1}, std::string(Midi::ctrlName(1)), "CC 1"},
      {{T::CC, 74}, std::string(Midi::ctrlName(74)), "CC 74"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toString(c.axis), c.text);
    EXPECT_EQ(midiAxisLabel(c.axis), c.label);
  }
  EXPECT_THROW(OM::toString(MidiAxisValue{T::CC, 128}), std::out_of_range);

  EXPECT_EQ((MidiAxisValue{T::Vel, 3}), (MidiAxisValue{T::Vel, 9}));
  EXPECT_NE((MidiAxisValue{T::CC, 7}), (MidiAxisValue{T::CC, 10}));
  EXPECT_NE((MidiAxisValue{T::Key, 0}), (MidiAxisValue{T::Vel, 0}));
  EXPECT_NE(KVUi::Value(MidiAxisValue{T::Key, 0}), KVUi::Value(std::string("Key")));
  EXPECT_EQ(KVUi::Value(MidiAxisValue{T::Key, 0}), KVUi::Value(MidiAxisValue{T::Key, 99}));
}

TEST(MidiAxisValue, Parsing) {
  struct Case {
    std::string text;
    MidiAxisValue axis;
    std::uint8_t ctrl;
  };
  // The type ends at a newline and the controller follows it as a number or a name. A type without
  // a controller may still carry the newline, as the second case shows.
  const Case cases[] = {
      {"Vel", {T::Vel, 0}, 0},
      {"Key\n", {T::Key, 0}, 0},
      {"None", {T::None, 0}, 0},
      {"CC\n74", {T::CC, 74}, 74},
      {"CC\n" + std::string(Midi::ctrlName(7)), {T::CC, 7}, 7},
  };
  for (const auto& c : cases) {
    const auto a = OM::parseMidiAxis(c.text);
    EXPECT_EQ(a, c.axis) << c.text;
    // Compared on its own because equality skips ctrl for types other than CC.
    EXPECT_EQ(a.ctrl, c.ctrl) << c.text;
  }
  struct Bad {
    std::string text, message;
  };
  for (const Bad& b : {Bad{"cc", "Could not match input: cc"}, Bad{"Key ", "Could not match input: Key "},
                       Bad{"CC\nloud", "Invalid MIDI control: loud"}, Bad{"", "Could not match input: "}}) {
    try {
      OM::parseMidiAxis(b.text);
      ADD_FAILURE() << b.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
  // A number that parses but lies outside 0 to 127 gives out_of_range, not the invalid_argument of
  // an unknown name.
  EXPECT_THROW(OM::parseMidiAxis("CC\n200"), std::out_of_range);
}

TEST(MidiAxisValue, ModelBindsAnAxisOfTheSettings) {
  OM::SamplerPreset settings;
  // The model writes through to settings.axes[0], so settings must outlive it.
  OM::MidiAxisModel model(settings.axes[0]);
  EXPECT_EQ(model.defaultValue().toString(), "None");
  // Proves only that the type starts as Key; equality ignores the 128.
  EXPECT_EQ(model.value(), KVUi::Value(MidiAxisValue{T::Key, 128}));

  model.setValue(KVUi::Value(MidiAxisValue{T::CC, 11}));
  EXPECT_EQ(settings.axes[0].type, T::CC);
  EXPECT_EQ(settings.axes[0].ctrl, 11);
  EXPECT_EQ(settings.axes[0].lo, 24);  // the range stays

  model.setValue(KVUi::Value(std::string("Vel")));
  EXPECT_EQ(settings.axes[0].type, T::Vel);

  EXPECT_THROW(model.setValue(KVUi::Value(std::string("velocity"))), KVLib::bad_lexical_cast);
  // The failed conversion stores nothing, so the axis keeps its last type.
  EXPECT_EQ(settings.axes[0].type, T::Vel);
}
