// The preset documents of the editor tools' options: the Parts' hand-written files as case
// tables, the limits, the errors that end a read, and round trips witnessed by configparser.
#include <om/files/builder.h>
#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>
#include <om/presets/samplerpreset.h>
#include <om/presets/splicemap.h>
#include <om/presets/wavesort.h>

#include <kvplug/core/audioplugin.h>
#include <kvplug/midi/keytext.h>
#include <kvplug/param/busnames.h>

#include "modeltest.h"
#include "presettest.h"

#include <gtest/gtest.h>

#include <functional>

#include <any>
#include <stdexcept>
#include <string>

using namespace OM;
using TA = AutoMapperOptions::TokenAction;
using MA = MatrixGenOptions::TokenAction;

namespace {

// The keys land under [Global] because the header is put in front of them. Exceptions of the read
// pass through to the caller, which the EXPECT_THROW and message() checks need; a payload of
// another type than T throws std::bad_any_cast.
template <typename T>
T readAs(const KVPlug::DataAdaptor& adaptor, const std::string& globalKeys) {
  return std::any_cast<T>(KVTest::readPresetBytes(adaptor, "[Global]\n" + globalKeys).payload);
}

// Returns what was read back, for the fields a record's equality leaves out.
template <typename T>
T roundTrip(const KVPlug::DataAdaptor& adaptor, const T& value) {
  // The name travels beside the value, not inside it, so it is checked on its own after the read.
  const std::string bytes = KVTest::writePresetBytes(adaptor, std::any(value), "Mine");
  const auto back = KVTest::readPresetBytes(adaptor, bytes);
  EXPECT_EQ(back.name, "Mine");
  EXPECT_EQ(std::any_cast<const T&>(back.payload), value);
  KVTest::expectOutsideReaderAgrees(bytes);
  return std::any_cast<const T&>(back.payload);
}

using ModelTest::ProductBuses;

// Gives the text of the exception f throws. A call that throws nothing gives "(none)", so an
// expected error that does not come fails the comparison instead of passing unnoticed.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(none)";
}

} // namespace

TEST(ToolPresets, AutoMapperTokens) {
  const auto& a = autoMapperPresetAdaptor();
  // Tokens sets how many actions there are, and a TokenN that is absent reads as Ignore: a count
  // of 3 with only Token0 and Token2 gives three actions with Ignore in the middle. An action can
  // be written as its label or its number, so "4" and "Set high key" read the same. A negative or
  // non-numeric count gives no actions and no error, even when Token0 is present.
  struct Case {
    const char* keys;
    std::vector<TA> tokens;
  } cases[] = {
      {"Tokens=3\nToken0=Set root key\nToken2=7\n", {TA::SetRootKey, TA::Ignore, TA::SetName}},
      {"Tokens=2\nToken1=4\n", {TA::Ignore, TA::SetHighKey}},
      {"Tokens=2\nToken1=Set high key\n", {TA::Ignore, TA::SetHighKey}},
      {"Tokens=-2\nToken0=1\n", {}},
      {"Tokens=many\nToken0=1\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(readAs<AutoMapperOptions>(a, c.keys).tokenActions, c.tokens) << c.keys;

  // A count from a file is capped: a huge one reads 256 actions, not billions.
  EXPECT_EQ(readAs<AutoMapperOptions>(a, "Tokens=4000000000\n").tokenActions.size(), AutoMapperOptions::maxTokens);
  // A number beyond the actions ends the read instead of falling back to Ignore.
  EXPECT_THROW(readAs<AutoMapperOptions>(a, "Tokens=2\nToken1=9\n"), std::out_of_range);
  // For an unknown label the exception's text is the label itself.
  EXPECT_EQ(message([&] { readAs<AutoMapperOptions>(a, "Tokens=1\nToken0=Set pitch\n"); }), "Set pitch");

  // Absent keys: stored presets' defaults, not a new record's (both sets: ToolOptions tests).
  const auto defaults = readAs<AutoMapperOptions>(a, "");
  EXPECT_FALSE(defaults.useWaveRoot);
  EXPECT_TRUE(defaults.fillKeyRange);
  EXPECT_EQ(defaults.separator, NameTokenSeparator::Space);
  // None is a separator of its own and has to be spelled out, since an absent key reads as Space.
  EXPECT_EQ(readAs<AutoMapperOptions>(a, "NameTokenSeparator=None\n").separator, NameTokenSeparator::None);

  // removeOverlaps, detectMidiNoteNames and separator are set to values a keyless preset does not
  // read as, so a key lost in writing shows. Equality leaves these three and fillKeyRange out,
  // which is why they are checked one by one on the returned record.
  AutoMapperOptions o;
  o.tokenActions = {TA::SetName, TA::SetLowVel, TA::Ignore};
  o.useWaveRoot = false;
  o.fillKeyRange = true;
  o.removeOverlaps = false;
  o.detectMidiNoteNames = false;
  o.separator = NameTokenSeparator::Dash;
  const AutoMapperOptions back = roundTrip(a, o);
  EXPECT_TRUE(back.fillKeyRange);
  EXPECT_FALSE(back.removeOverlaps);
  EXPECT_FALSE(back.detectMidiNoteNames);
  EXPECT_EQ(back.separator, NameTokenSeparator::Dash);
}

TEST(ToolPresets, MatrixGeneratorTokens) {
  const auto& a = matrixGenPresetAdaptor();
  // Labels and numbers mix here too: "X Axis" and 1 (Matrix) stand in one document, and the
  // missing Token1 becomes Ignore.
  EXPECT_EQ(readAs<MatrixGenOptions>(a, "Tokens=3\nToken0=X Axis\nToken2=1\n").tokenActions,
            (std::vector<MA>{MA::XAxis, MA::Ignore, MA::Matrix}));
  // Each tool has its own range of actions: 4 is an action in the AutoMapper but out of range
  // here.
  EXPECT_THROW(readAs<MatrixGenOptions>(a, "Tokens=1\nToken0=4\n"), std::out_of_range);
  // The value is the opposite of what a preset without the key reads as, so the result can only
  // come from the key.
  EXPECT_EQ(readAs<MatrixGenOptions>(a, "UseTemplateMatrix=false\n").useTemplateMatrix, false);
  MatrixGenOptions o;
  o.tokenActions = {MA::YAxis, MA::Matrix};
  o.detectMidiNoteNames = false;
  o.separator = NameTokenSeparator::Underscore;
  // Equality inside roundTrip covers the actions, the template switch and the note name switch;
  // the separator is not part of it and needs its own check.
  EXPECT_EQ(roundTrip(a, o).separator, NameTokenSeparator::Underscore);
}

TEST(ToolPresets, WaveSorts) {
  const auto& a = waveSortPresetAdaptor();
  using S = WaveSort;
  // NumOrdering says how many OrderN keys count, up to the three slots. With 1, Order1 is ignored;
  // with 9, Order3 has no slot and is dropped; without the key no order is read, even if Order0 is
  // there. A counted slot whose key is missing reads as None.
  struct Case {
    const char* keys;
    std::array<S, 3> order;
  } cases[] = {
      {"NumOrdering=1\nOrder0=Peak\nOrder1=RMS\n", {S::Peak, S::None, S::None}},
      {"NumOrdering=2\nOrder1=RMS (inverse)\n", {S::None, S::RMSInverse, S::None}},
      {"NumOrdering=9\nOrder0=Root\nOrder1=Peak\nOrder2=RMS\nOrder3=Root\n", {S::Root, S::Peak, S::RMS}},
      {"Order0=Peak\n", {S::None, S::None, S::None}},
  };
  for (const Case& c : cases) EXPECT_EQ(readAs<WaveSorts>(a, c.keys).order, c.order) << c.keys;
  // Labels match by exact case, so "peak" is not Peak, and the message quotes the text that
  // failed.
  EXPECT_EQ(message([&] { readAs<WaveSorts>(a, "NumOrdering=1\nOrder0=peak\n"); }), "Could not match input: peak");
  WaveSorts w;
  w.order = {S::PeakInverse, S::Root, S::None};
  roundTrip(a, w);
  // The writer counts all three slots, even though the last one is None.
  EXPECT_EQ(KVTest::iniOf(KVTest::writePresetBytes(a, std::any(w))).get("Global", "NumOrdering"), "3");
}

TEST(ToolPresets, SamplerKeepsWhatAFileDoesNotSay) {
  ProductBuses buses;
  const auto& a = samplerPresetAdaptor();
  SamplerPreset expected;
  expected.mode = SamplerPreset::Mode::Resample;
  // Fields without a key keep a new SamplerPreset's values as far as equality looks, unlike the
  // AutoMapper, whose keyless defaults differ from a new record's.
  EXPECT_EQ(readAs<SamplerPreset>(a, "Mode=Resample\n"), expected);

  // Numbers outside a field's range are pulled to its limit, not refused: 3 channels become 2,
  // 120% becomes 100, Lo1=200 becomes 127, and 3m, which is 180000 ms, becomes 100000. A
  // controller reads from its numbered form or from its name, as "Midi CC 7" and "Main volume"
  // both give 7.
  const auto p = readAs<SamplerPreset>(a, "NumChannels=3\nVelocity=120%\nHold=3m\nCtrl0=Midi CC 7\nLo1=200\n"
                                          "Channel=Omni\nMidiCC=Main volume\nThreshold=-inf dB\n");
  EXPECT_EQ(p.numChannels, 2);
  EXPECT_EQ(p.velocity, 100);
  EXPECT_EQ(p.hold, 100000.0f);
  EXPECT_EQ(p.axes[0].ctrl, 7);
  EXPECT_EQ(p.axes[1].lo, 127);
  EXPECT_EQ(p.channel, Midi::Channel::Omni);
  EXPECT_EQ(p.midiCC, 7);
  // Minus infinity decibels is the text for an amplitude of zero.
  EXPECT_EQ(p.threshold, 0.0f);
  // Texts that cannot be matched do throw: a bare 7 is not a controller's text, and Bank is not a
  // destination.
  EXPECT_THROW(readAs<SamplerPreset>(a, "Ctrl0=7\n"), std::invalid_argument);
  EXPECT_THROW(readAs<SamplerPreset>(a, "Destination=Bank\n"), std::invalid_argument);

  SamplerPreset s;
  s.numChannels = 1;
  s.threshold = 0.5f;
  s.channel = Midi::Channel(9);
  s.midiCC = 64;
  s.midiKey = 61;
  s.bus = 13;
  s.velocity = 40;
  s.axes[2] = {SamplerPreset::MidiAxis::Type::CC, 11, 10, 100, 5};
  s.hold = 2500;
  s.release = 12.5f;
  s.gap = 0;
  s.latency = -64;
  s.mode = SamplerPreset::Mode::MidiGen;
  // The equals sign, the spaces and the braces check that a value comes back whole from a
  // key=value line.
  s.nameTemplate = "Take {R} = ok";
  s.layout = s.extend = true;
  s.destination = SamplerPreset::Dest::Program;
  const std::string bytes = KVTest::writePresetBytes(a, std::any(s));
  const auto back = std::any_cast<SamplerPreset>(KVTest::readPresetBytes(a, bytes).payload);
  EXPECT_NEAR(back.threshold, 0.5f, 0.01f);  // dB text keeps two digits
  // With two digits 0.5 is written as -6 dB, which reads back as about 0.501. Taking over the
  // value read lets the equality below compare the remaining fields exactly.
  s.threshold = back.threshold;
  EXPECT_EQ(back, s);
  // The bus is stored by its name, not its number: bus 13 appears as "FX 2".
  EXPECT_EQ(KVTest::iniOf(bytes).get("Global", "Bus"), "FX 2");
  KVTest::expectOutsideReaderAgrees(bytes);
}

TEST(ToolPresets, SpliceMapperReplacesItsOptionsOnlyWhenTheReadSucceeds) {
  const auto& a = spliceMapPresetAdaptor();
  const SpliceMapOptions d;
  EXPECT_EQ(d.source, SpliceMapOptions::Source::SelectedWaves);
  EXPECT_EQ(d.secondName, "{B}_{K}");
  // The control keys 24 to 35 end right below the mapped keys 36 to 127. The extra parentheses
  // keep the preprocessor from splitting the arrays at their commas.
  EXPECT_EQ((std::array<int, 4>{d.mapLo, d.mapHi, d.controlLo, d.controlHi}), (std::array<int, 4>{36, 127, 24, 35}));

  // A document with one key at its default value gives a whole default record, so the absent keys
  // fall back to a new record's values.
  EXPECT_EQ(readAs<SpliceMapOptions>(a, "SingleKey=0\n"), d);
  EXPECT_EQ(readAs<SpliceMapOptions>(a, "Source=Slices\n").source, SpliceMapOptions::Source::Slices);
  EXPECT_EQ(message([&] { readAs<SpliceMapOptions>(a, "Source=slices\n"); }), "Could not match input: slices");

  // Reading replaces the whole record instead of merging into it: trim was switched on, the
  // document does not mention it, and it ends up off.
  SpliceMapOptions edited;
  edited.unstored = true;
  edited.secondName = "mine";
  edited.trim = true;
  KVLib::IniFile doc;
  doc.set("Global", "Crossfade", "50%");
  edited.readPreset(doc);
  EXPECT_FALSE(edited.unstored);  // the fields presets do not keep take their defaults
  EXPECT_EQ(edited.secondName, "{B}_{K}");
  EXPECT_FALSE(edited.trim);
  EXPECT_FLOAT_EQ(edited.crossfade, 0.5f);

  // Trim=false is valid by itself, but the X-axis text is not. Since trim is still true after the
  // throw, nothing of a failed read may reach the record, so values have to be collected aside and
  // taken over at the end.
  SpliceMapOptions kept;
  kept.trim = true;
  KVLib::IniFile bad;
  bad.set("Global", "Trim", "false");
  bad.set("Global", "X-axis", "Nowhere");
  EXPECT_THROW(kept.readPreset(bad), std::invalid_argument);
  EXPECT_TRUE(kept.trim);

  SpliceMapOptions o;
  o.source = SpliceMapOptions::Source::Split;
  o.pitch = o.loop = true;
  o.resultType = SpliceMapOptions::ResultType::KeyswitchRoundRobin;
  // Source 38 is written as "Midi CC 1", so the stored text carries the controller's number and
  // not the source's.
  o.xAxis = OMEngine::Modulation::Source(38);
  o.mapLo = 0;
  o.controlHi = 100;
  o.sampleName = "{B}-{V}";
  o.crossfade = 0.25f;
  o.variations = 4;
  o.levels = 3;
  o.singleKey = 60;
  const std::string bytes = KVTest::writePresetBytes(a, std::any(o));
  auto back = std::any_cast<SpliceMapOptions>(KVTest::readPresetBytes(a, bytes).payload);
  EXPECT_NEAR(back.threshold, o.threshold, 0.001f);
  // The threshold does not survive its text form exactly, so it is compared with a tolerance and
  // then set back before the exact comparison of the rest.
  back.threshold = o.threshold;
  EXPECT_EQ(back, o);
  EXPECT_EQ(KVTest::iniOf(bytes).get("Global", "X-axis"), "Midi CC 1");
  KVTest::expectOutsideReaderAgrees(bytes);
}

// Fields that presets do not store must stay out of equality. If they counted, a preset just read,
// which has them at their defaults, would differ from the record it was written from.
TEST(ToolPresets, SpliceMapperEqualityIgnoresWhatPresetsDoNotKeep) {
  SpliceMapOptions x, y;
  y.unstored = true;
  y.secondName = "{B}";
  EXPECT_EQ(x, y) << "a preset does not read as modified";
  // Each change touches one stored field and moves it off its default, so a field dropped from the
  // comparison shows up by its index. A field newly stored in presets needs an entry here.
  const std::vector<std::function<void(SpliceMapOptions&)>> stored = {
      [](SpliceMapOptions& o) { o.trim = true; },         [](SpliceMapOptions& o) { o.loop = true; },
      [](SpliceMapOptions& o) { o.threshold = 0.5f; },    [](SpliceMapOptions& o) { o.mapHiSecond = 1; },
      [](SpliceMapOptions& o) { o.controlLo = 1; },       [](SpliceMapOptions& o) { o.groupName = "x"; },
      [](SpliceMapOptions& o) { o.singleKey = 3; },       [](SpliceMapOptions& o) { o.levels = 2; },
      [](SpliceMapOptions& o) { o.xAxis = OMEngine::Modulation::Source(3); },
  };
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SpliceMapOptions changed;
    stored[i](changed);
    EXPECT_NE(changed, x) << i;
  }
}

TEST(ToolPresets, SamplerEqualityLooksAtThePresetFieldsOnly) {
  using Axis = SamplerPreset::MidiAxis;
  // equal says whether the two records still compare equal after the change. The rows marked true
  // name fields that equality passes over, although some of them, such as velocity, are read from
  // presets.
  struct Case {
    const char* what;
    std::function<void(SamplerPreset&)> change;
    bool equal;
  } cases[] = {
      {"velocity", [](SamplerPreset& s) { s.velocity = 10; }, true},
      {"root from key", [](SamplerPreset& s) { s.rootFromKey = !s.rootFromKey; }, true},
      {"extend", [](SamplerPreset& s) { s.extend = !s.extend; }, true},
      {"loop crossfade", [](SamplerPreset& s) { s.loopCrossfade = 0.5f; }, true},
      {"map area", [](SamplerPreset& s) { s.mapArea = {{10, 0}, {20, 127}}; }, true},
      {"destination", [](SamplerPreset& s) { s.destination = SamplerPreset::Dest::Program; }, true},
      {"key axis controller", [](SamplerPreset& s) { s.axes[0].ctrl = 7; }, true},
      {"CC axis controller",
       [](SamplerPreset& s) {
         // The controller number counts once the axis is of type CC; the row above changes only
         // the number on the key axis and stays equal.
         s.axes[2].type = Axis::Type::CC;
         s.axes[2].ctrl = 7;
       },
       false},
      {"channels", [](SamplerPreset& s) { s.numChannels = 1; }, false},
      {"threshold", [](SamplerPreset& s) { s.threshold = 0.5f; }, false},
      {"bus", [](SamplerPreset& s) { s.bus = 3; }, false},
      {"channel", [](SamplerPreset& s) { s.channel = Midi::Channel(4); }, false},
      {"MIDI CC", [](SamplerPreset& s) { s.midiCC = 64; }, false},
      {"MIDI key", [](SamplerPreset& s) { s.midiKey = 60; }, false},
      {"axis type", [](SamplerPreset& s) { s.axes[1].type = Axis::Type::None; }, false},
      {"axis low", [](SamplerPreset& s) { s.axes[0].lo = 30; }, false},
      {"axis high", [](SamplerPreset& s) { s.axes[1].hi = 100; }, false},
      {"axis step", [](SamplerPreset& s) { s.axes[2].step = 4; }, false},
      {"hold", [](SamplerPreset& s) { s.hold = 1; }, false},
      {"release", [](SamplerPreset& s) { s.release = 1; }, false},
      {"gap", [](SamplerPreset& s) { s.gap = 1; }, false},
      {"latency", [](SamplerPreset& s) { s.latency = 12; }, false},
      {"mode", [](SamplerPreset& s) { s.mode = SamplerPreset::Mode::Resample; }, false},
      {"name template", [](SamplerPreset& s) { s.nameTemplate = "x"; }, false},
      {"layout", [](SamplerPreset& s) { s.layout = !s.layout; }, false},
      {"pitch detect", [](SamplerPreset& s) { s.pitchDetect = !s.pitchDetect; }, false},
      {"loop detect", [](SamplerPreset& s) { s.loopDetect = !s.loopDetect; }, false},
      {"trim", [](SamplerPreset& s) { s.trim = !s.trim; }, false},
  };
  for (const Case& c : cases) {
    // Both records are new in each round, so exactly one row's change separates them.
    const SamplerPreset base;
    SamplerPreset changed;
    c.change(changed);
    EXPECT_EQ(base == changed, c.equal) << c.what;
    EXPECT_EQ(base != changed, !c.equal) << c.what;
    // The comparison is also made with the sides swapped, as it must not depend on which record
    // stands on the left.
    EXPECT_EQ(changed == base, c.equal) << c.what;
  }
}

// Keys are stored as the text the current display setting gives them, so the setting at reading
// time matters too.
TEST(ToolPresets, KeysWrittenUnderOneOctaveOffsetShiftUnderAnother) {
  const auto& a = spliceMapPresetAdaptor();
  SpliceMapOptions o;
  o.mapLo = 48;
  std::string bytes;
  {
    // The inner block ends this setting before the read. Under an octave offset of 1, key 48 is
    // written with a name one octave higher, and without the offset that name means 60.
    KVPlug::KeyDisplayScope shown(1, false);
    bytes = KVTest::writePresetBytes(a, std::any(o));
  }
  EXPECT_EQ(std::any_cast<SpliceMapOptions>(KVTest::readPresetBytes(a, bytes).payload).mapLo, 60);
  {
    // Keys written as numbers carry no octave, so 48 stays 48 even when read under an offset of 2.
    KVPlug::KeyDisplayScope numbers(0, true);
    bytes = KVTest::writePresetBytes(a, std::any(o));
  }
  KVPlug::KeyDisplayScope other(2, false);
  EXPECT_EQ(std::any_cast<SpliceMapOptions>(KVTest::readPresetBytes(a, bytes).payload).mapLo, 48);
}

TEST(ToolPresets, BuilderValueTexts) {
  EXPECT_EQ(Builder::boolToString(true), "true");
  EXPECT_EQ(Builder::dbToString(0.0f), "-inf dB");
  // 20 * log10(0.5) is about -6.02, and the two digits kept make it -6.
  EXPECT_EQ(Builder::dbToString(0.5f), "-6 dB");
  EXPECT_EQ(Builder::levelToString(0.5f), "50%");
  // Times are in milliseconds: 90000 / 60000 gives 1.5 minutes.
  EXPECT_EQ(Builder::timeToString(90000.0f), "1.5m");
  EXPECT_EQ(Builder::keyToString(60), "C4");
  EXPECT_EQ(Builder::channelToString(Midi::Channel::Omni), "Omni");
  EXPECT_EQ(Builder::controllerToString(1), "Modulation wheel");
  // Controllers have two text forms, the name given by controllerToString and the numbered form
  // given here.
  EXPECT_EQ(Builder::midiCCToString(7), "Midi CC 7");
  EXPECT_EQ(Builder::sourceToString(OMEngine::Modulation::Source(23)), "External Controller 3");
  EXPECT_EQ(Builder::enumToString(WaveSort::RMSInverse), "RMS (inverse)");
  // A value without a label throws, so no text is made up that a later read could not match.
  EXPECT_THROW(Builder::enumToString(WaveSort(9)), KVLib::bad_lexical_cast);
}

TEST(ToolPresets, SeparatorsFromRawCharacters) {
  EXPECT_EQ(makeNameTokenSeparator('_'), NameTokenSeparator::Underscore);
  // The null character stands for no separator, while a character that is not a known separator
  // throws instead of being taken as None.
  EXPECT_EQ(makeNameTokenSeparator('\0'), NameTokenSeparator::None);
  EXPECT_THROW(makeNameTokenSeparator('x'), std::out_of_range);
}
