// The sound model's enumerations as typed parameters: ranges, texts, and the automation keys'
// names, which name host parameters and the assignments stored in performances.
#include <om/automation/automationkeys.h>
#include <om/model/groupparams.h>
#include <om/model/mapping.h>
#include <om/params/paramtypes.h>
#include <om/settings/progchangemode.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/param/typed/vparamimpl.h>
#include <kvplug/soloable.h>

#include "valuetest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace KVPlug;
namespace T = OM::ParamTypes;

namespace {

using ValueTest::u8;

// One position and its text, checked in both directions: written from the position and read back
// from the text.
struct TextCase {
  int position;
  const char* text;
};

// Describes one enumeration with its type hidden behind std::function, so that a single loop can
// test parameters of unrelated types. The name serves to label failures.
struct ModelEnum {
  const char* name;
  // Valid positions are 0 to count - 1, and count itself is used as the first bad one.
  int count;
  std::vector<TextCase> texts;
  // What an unknown text throws with.
  const char* unknown;
  // Compared with the whole of what(), so a change of wording in the reader shows up here.
  const char* unknownMessage;
  std::function<Range()> range;
  std::function<Value()> defaultValue;
  std::function<std::string(const Value&)> write;
  std::function<Value(std::string_view)> read;
  std::function<void(const Value&)> set;
};

// Binds the functions of Probe for P to a ModelEnum. The type P is gone from the result, which is
// why the cases below fit in one vector.
template <typename P>
ModelEnum modelEnum(const char* name, std::vector<TextCase> texts, const char* unknown, const char* message) {
  using Probe = ValueTest::Probe<P>;
  // The aggregate is filled by position, so this list has to keep the order in which ModelEnum
  // declares its fields.
  return {name,         int(P::count),       std::move(texts), unknown,
          message,      Probe::range,        Probe::defaultValue,
          Probe::write, Probe::read,         Probe::set};
}

} // namespace

TEST(ModelEnumerations, RangesAndTexts) {
  // The texts are samples rather than full lists. The unknown ones are near misses where possible:
  // underscores in place of blanks, or a lower-case first letter, show that matching is exact for
  // those parameters.
  const std::vector<ModelEnum> cases = {
      modelEnum<T::AutomationKey>("automation key",
                                  {{0, "Volume"}, {8, "Filter 1 Cutoff"}, {142, "Slot Volume"}, {156, "ArpStrum"}},
                                  "Filter_1_Cutoff", "Could not match input: Filter_1_Cutoff"),
      modelEnum<T::Transposer>("transposer", {{0, "Resample"}, {2, "Timestretch"}, {3, "Timeshift"}}, "resample",
                               "Could not match input: resample"),
      modelEnum<T::MappingMode>("mapping mode", {{0, "--"}, {2, "DFD"}, {3, "WT"}}, "Slice",
                                "Could not match input: Slice"),
      modelEnum<T::ProgramChange>("program change", {{0, "Performance"}, {1, "Program"}, {2, "Off"}}, "Bank",
                                  "Could not match input: Bank"),
      // Its own reader: the message is the lower-cased word alone.
      modelEnum<T::MuteState>("mute", {{0, "false"}, {1, "true"}, {2, "by-solo"}}, "Muted", "muted"),
  };
  for (const ModelEnum& c : cases) {
    const Range r = c.range();
    EXPECT_EQ(r.minimum, u8(0)) << c.name;
    // The maximum is a position, not a count: the automation keys number 157 and their maximum is
    // 156.
    EXPECT_EQ(r.maximum, u8(c.count - 1)) << c.name;
    EXPECT_EQ(r.defaultValue, u8(0)) << c.name;
    EXPECT_EQ(c.defaultValue(), u8(0)) << c.name;
    // Steps counts the positions themselves, not the gaps between them, so it is one more than the
    // maximum.
    EXPECT_EQ(r.steps, c.count) << c.name;
    EXPECT_EQ(r.kind, Range::Enumeration) << c.name;
    for (const TextCase& t : c.texts) {
      EXPECT_EQ(c.write(u8(t.position)), t.text) << c.name;
      EXPECT_EQ(c.read(t.text), u8(t.position)) << c.name << ": " << t.text;
    }
    // Written out as a try block because the message is checked too. An exception of another class
    // leaves the block and fails the test.
    try {
      c.read(c.unknown);
      ADD_FAILURE() << c.name << " read " << c.unknown;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.unknownMessage) << c.name;
    }
    EXPECT_THROW(c.read(""), std::invalid_argument) << c.name;
    // A position past the list is neither written nor stored.
    EXPECT_THROW(c.write(u8(c.count)), std::out_of_range) << c.name;
    // Storing checks the position as writing does, so a bad value is refused before it can become
    // an enumerator without a name.
    EXPECT_THROW(c.set(u8(c.count)), std::out_of_range) << c.name;
  }
  // Fixes the storage widths at compile time. The automation key takes four bytes although its
  // values travel here as u8, while transposer, mapping mode and mute take one.
  static_assert(sizeof(OM::Mapped) == 4 && sizeof(OM::ProgChangeMode) == 4);
  static_assert(sizeof(OM::GroupParams::Transposer) == 1 && sizeof(OM::Mapping::Mode) == 1);
  static_assert(sizeof(Soloable::Muted) == 1 && sizeof(T::AutomationKey) == 4);
  // Both names must be one type, so the mute parameter has one reader and one set of texts
  // wherever it is used.
  static_assert(std::is_same_v<T::MuteState, KVPlug::ParamTypes::MuteState>);
}

TEST(ModelEnumerations, NameFunctions) {
  using OM::GroupParams;
  EXPECT_EQ(GroupParams::transposerName(GroupParams::Transposer::Pitchshift), "Pitchshift");
  // The four transposers take positions 0 to 3. The cast is needed to make 4, which has no
  // enumerator.
  EXPECT_THROW(GroupParams::transposerName(GroupParams::Transposer(4)), std::out_of_range);
  EXPECT_EQ(enumName(std::size_t(OM::Mapping::Mode::RAM), enum_names<OM::Mapping::Mode>::names), "RAM");
  EXPECT_EQ(enumName(std::size_t(OM::ProgChangeMode::Off), enum_names<OM::ProgChangeMode>::names), "Off");
}

namespace {

// The key list as the key families describe it, built apart from the stored table.
std::vector<std::string> familyNames() {
  // The place in this vector is the key number, so the order of the blocks matters as much as the
  // names. These eight are keys 0 to 7.
  std::vector<std::string> n = {"Volume", "Pan", "Glide", "Velocity", "VelocityOffset", "Start", "Delay",
                                "Pulse Width"};
  // Two filters of five names give keys 8 to 17, so Filter 1 Cutoff is 8 and Filter 2 Cutoff is
  // 13.
  for (const char* f : {"Filter 1 ", "Filter 2 "})
    for (const char* p : {"Cutoff", "Resonance", "Drive", "Type", "Slope"}) n.push_back(std::string(f) + p);
  // Eleven names, keys 18 to 28.
  for (const char* p : {"Amp", "Attack", "Attack Curve", "Decay 1", "Decay 1 Curve", "Level 1", "Decay 2",
                        "Decay 2 Curve", "Sustain", "Release", "Release Curve"})
    n.push_back(std::string("AEG ") + p);
  // Two envelopes of eleven names, keys 29 to 50.
  for (const char* e : {"Env 1 ", "Env 2 "})
    for (const char* p : {"Amp", "Level 0", "Level 1", "Time 1", "Curve 1", "Level 2", "Time 2", "Curve 2",
                          "Level 3", "Time 3", "Curve 3"})
      n.push_back(std::string(e) + p);
  // Two of eight names, keys 51 to 66.
  for (const char* l : {"Lfo 1 ", "Lfo 2 "})
    for (const char* p : {"Mode", "Rate", "Beat", "Fade In", "Pos", "Sync", "Type", "Amp"})
      n.push_back(std::string(l) + p);
  // Three of nine names, keys 67 to 93. Step Interpolation is the eighth in its row, so for Seq 1
  // it is 67 + 7 = 74, the number used in the display name test.
  for (const char* s : {"Seq 1 ", "Seq 2 ", "Seq 3 "})
    for (const char* p :
         {"Mode", "Rate", "Beat", "Fade In", "Pos", "Sync", "Sync Mode", "Step Interpolation", "Amp"})
      n.push_back(std::string(s) + p);
  // Lo and Hi alternate within a row, giving keys 94 to 125. Row 1 has 94 and 95, row 16 has 124
  // and 125.
  for (int row = 1; row <= 16; ++row) {
    n.push_back("Modulation " + std::to_string(row) + " Lo");
    n.push_back("Modulation " + std::to_string(row) + " Hi");
  }
  // Keys 126 to 131, again in pairs, which puts the three send levels on the odd numbers 127, 129
  // and 131.
  for (int send = 1; send <= 3; ++send) {
    n.push_back("Send Pre Fader " + std::to_string(send));
    n.push_back("Send Level " + std::to_string(send));
  }
  // Keys 132 to 156. Filter Balance is 139 and Transpose, the first slot key, is 140. The send
  // levels appear here a second time, as 144 to 146.
  for (const char* p : {"Insert Param 1", "Insert Param 2", "Unison", "Unison spread", "Unison pan",
                        "Unison start", "Unison depth", "Filter Balance", "Transpose", "Detune", "Slot Volume",
                        "Slot Pan", "Send Level 1", "Send Level 2", "Send Level 3", "ArpOn", "ArpHold",
                        "ArpPattern", "ArpRate", "ArpSize", "ArpMode", "ArpOctave", "ArpLength", "ArpShuffle",
                        "ArpStrum"})
    n.push_back(p);
  return n;
}

} // namespace

TEST(ModelEnumerations, AutomationKeyNames) {
  const std::vector<std::string> expected = familyNames();
  // The loop below indexes the list by key number, so a list of another length has to stop the
  // test.
  ASSERT_EQ(expected.size(), OM::automationKeyCount);

  T::AutomationKey key;
  // The parameter works on key by reference, so what set stores can be read from key.value at the
  // end of the test.
  _VParamImpl<T::AutomationKey, T::AutomationKey&> p(key, "");
  // Filled in rising key order, so the front of each vector is the lowest key with that name.
  std::map<std::string, std::vector<int>> keysByName;
  for (int k = 0; k < int(OM::automationKeyCount); ++k) {
    const auto m = OM::Mapped(k);
    // The name is reached by three routes: the host parameter's name, the key's text and the typed
    // parameter's text. They have to agree for the same key.
    EXPECT_EQ(OM::automationParameterNames(m), expected[std::size_t(k)]) << k;
    EXPECT_EQ(OM::key_text(m), expected[std::size_t(k)]) << k;
    EXPECT_EQ(p.toString(u8(k)), expected[std::size_t(k)]) << k;
    keysByName[expected[std::size_t(k)]].push_back(k);
  }
  // Every name reads back as its key, except that a name given twice reads as its first key:
  // the sound's sends are found, never the slot's.
  const std::map<std::string, std::vector<int>> shared = {
      {"Send Level 1", {127, 144}}, {"Send Level 2", {129, 145}}, {"Send Level 3", {131, 146}}};
  for (const auto& [name, keys] : keysByName) {
    EXPECT_EQ(p.fromString(name), u8(keys.front())) << name;
    // This catches a repeated name that is not listed, and the loop over shared catches a listed
    // one that is no longer repeated or has other keys. Together they fix the exact set of
    // repeated names.
    if (keys.size() > 1) {
      EXPECT_EQ(shared.count(name), 1u) << name << " names more than one key";
    }
  }
  for (const auto& [name, keys] : shared) EXPECT_EQ(keysByName[name], keys) << name;

  // The name checks above go by number alone. These lines tie enumerators to their numbers, so
  // that one inserted midway and shifting the rest is noticed.
  EXPECT_EQ(OM::Mapped::Filter_1_Cutoff, OM::Mapped(8));
  EXPECT_EQ(OM::Mapped::Filter_Balance, OM::Mapped(139));
  EXPECT_EQ(OM::firstSlotKey, OM::Mapped(140));
  EXPECT_EQ(OM::Mapped::Slot_Send_Level_1, OM::Mapped(144));
  EXPECT_EQ(OM::Mapped::ArpStrum, OM::Mapped(156));

  // No key past the table, whatever its low byte says.
  for (int bad : {157, 255, 256, 257, -1}) {
    // Cut to one byte, 256 and 257 would become 0 and 1, the keys of Volume and Pan. The range
    // check therefore has to see the full value.
    EXPECT_THROW(OM::automationParameterNames(OM::Mapped(bad)), std::out_of_range) << bad;
    EXPECT_THROW(OM::key_text(OM::Mapped(bad)), std::out_of_range) << bad;
  }
  EXPECT_THROW(p.set(u8(157)), std::out_of_range);
  // The refused set left the stored key as it was.
  EXPECT_EQ(key.value, OM::Mapped::Volume);
  p.set(u8(142));
  EXPECT_EQ(key.value, OM::Mapped::Slot_Volume);
}

TEST(ModelEnumerations, AutomationDisplayNames) {
  // Underscores become blanks. The text given supplies the name here, while the key number matters
  // for the slot's own level and pan.
  EXPECT_EQ(OM::automationDisplayName(8, "Filter_1_Cutoff"), "Filter 1 Cutoff");
  EXPECT_EQ(OM::automationDisplayName(74, "Seq_1_Step_Interpolation"), "Seq 1 Step Interpolation");
  EXPECT_EQ(OM::automationDisplayName(147, "ArpOn"), "ArpOn");
  EXPECT_EQ(OM::automationDisplayName(0, ""), "");
  // The slot's level and pan have their own names, whatever they are given.
  EXPECT_EQ(OM::automationDisplayName(142, "Volume"), "Slot Volume");
  // The key number is decisive: 143 gives its fixed name and the text passed in has no effect.
  EXPECT_EQ(OM::automationDisplayName(143, "Pan_"), "Slot Pan");
}
