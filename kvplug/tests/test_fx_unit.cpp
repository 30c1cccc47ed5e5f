// Effect units: the kinds with their parameter tables and initial values, the factory and the
// shared empty unit, lookup by name, cloning, text parameters and presets; and the effect and
// processor ownership rules.
#include "valuetest.h"

#include <kvplug/fx/delay.h>
#include <kvplug/fx/effects.h>
#include <kvplug/fx/filter.h>
#include <kvplug/fx/unit.h>

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <set>
#include <string>
#include <vector>

using namespace KVPlug;
using namespace KVPlug::FX;
using ValueTest::message;
using ValueTest::u8;

namespace {

// "name=text" of every parameter in order, as the editor shows a new unit.
std::string listing(const Unit& u) {
  // Entries are joined by "; " with none at the ends, so a unit with one parameter beyond Wet and
  // Dry gives "Wet=100%; Dry=100%; Gain=0 dB". The texts come from the current values, so the
  // string also serves as a snapshot for comparing two units, or one unit before and after a
  // change.
  std::string s;
  for (std::size_t i = 0; i < u.paramCount(); ++i) {
    const VParam& p = u.param(i);
    if (i) s += "; ";
    s += std::string(p.name()) + "=" + p.toString(p.get());
  }
  return s;
}

// Starts after Wet and Dry, whose descriptions are checked on their own. An empty description
// still gets its separator, so four undescribed parameters give "|||". One undescribed parameter
// and no parameter at all both give "", so this string alone does not tell how many there are.
std::string descriptions(const Unit& u) {
  std::string s;
  for (std::size_t i = 2; i < u.paramCount(); ++i) {
    if (i > 2) s += "|";
    s += u.paramDescription(i);
  }
  return s;
}

// The tests take the kind from the row and not from its position, both to create the unit and to
// label a failure.
struct KindRow {
  std::uint32_t kind;
  const char* name;
  const char* params;        // a new unit's values as texts
  const char* descriptions;  // from index 2
};

// Names are not unique: kinds 3 and 21 both report "Params>" and differ in the slope they start
// with, 24dB against 12dB, so a row is identified by its kind. A new kind needs a row here, an
// entry in declaredDefaults and a change wherever a test spells out 24 as the limit.
const KindRow kinds[] = {
    {0, "AlienWah", "Wet=100%; Dry=100%; Phase=0%; Delay=5.0ms; Feedback=50%; Rate=0.5Hz", "|||"},
    {1, "AutoPan", "Wet=100%; Dry=100%; Rate=4Hz; Width=100%", "|"},
    {2, "ParamsBase>", "Wet=100%; Dry=100%; Cutoff=20kHz; Resonance=0%", "Cutoff Frequency|Resonance"},
    {3, "Params>", "Wet=100%; Dry=100%; Type=Off; Cutoff=20kHz; Resonance=0%; Drive=0%; Slope=24dB",
     "Filter type|Cutoff Frequency|Resonance||Filter slope"},
    {4, "Bitcrusher", "Wet=100%; Dry=0%; Bits=16; Rate=50%", "|"},
    {5, "Chorus", "Wet=100%; Dry=100%; Rate=0.1Hz; Width=50%; Delay=10%", "||"},
    {6, "Compressor", "Wet=100%; Dry=100%; Threshold=0 dB; Slope=100%; Attack=0.1ms; Release=300ms; Window=1.0ms; Gain=0 dB",
     "||||Window size|Output gain"},
    {7, "Delay",
     "Wet=100%; Dry=100%; Sync=None; Mode=Mono; Delay (L)=1s; Delay (R)=1s; Beat (L)=1/16; Beat (R)=1/16; "
     "Feedback=50%; Spread=0%; Split=false; Low cut=20Hz; High cut=20kHz",
     "|||||||||Low frequency cut|High frequency cut"},
    {8, "Distortion", "Wet=100%; Dry=100%; Threshold=-6 dB; Feedback=0%", "|"},
    {9, "Equalizer", "Wet=100%; Dry=0%; Low gain=0 dB; Low cut=880Hz; Mid gain=0 dB; High cut=5kHz; High gain=0 dB",
     "|Low frequency cutoff||High frequency cutoff|"},
    {10, "Flanger", "Wet=100%; Dry=100%; Rate=0.1Hz; Feedback=50%; Width=50%; Delay=10%", "|||"},
    {11, "Gloubi", "Wet=100%; Dry=100%; Gain=0 dB", ""},
    {12, "Reverb", "Wet=100%; Dry=100%; Width=100%; Damp=50%; Roomsize=50%; Predelay=0ms; Low cut=20Hz; High cut=20kHz",
     "Stereo width of reflections|Dampening|||Low frequency cutoff|High frequency cutoff"},
    {13, "Reverb2", "Wet=100%; Dry=100%; Width=100%; Damp=50%; Roomsize=50%; Predelay=0ms; Low cut=20Hz; High cut=20kHz",
     "Stereo width of reflections|Dampening|Reverb room size|Pre delay|Low frequency cut|High frequency cut"},
    {14, "Reverb3",
     "Wet=100%; Dry=100%; Size=100%; Pre delay=0ms; Decay=50%; Density=50%; Damping=0%; Low cut=20Hz; Bandwidth=100%; "
     "Early mix=75%",
     "Room size|Pre delay||||Low Cut||Early Mix"},
    {15, "ConvolutionReverb",
     "Wet=100%; Dry=100%; Width=100%; Gain=-6 dB; Predelay=0ms; Low cut=20Hz; High cut=20kHz; Length=1",
     "Stereo width of reflections|Impulse gain|Pre delay|Low frequency cut|High frequency cut|Impulse length"},
    {16, "Phaser", "Wet=100%; Dry=100%; Rate=0.5Hz; Spread=50%; Feedback=50%", "||"},
    {17, "Saturation", "Wet=100%; Dry=100%; Threshold=50%; Gain=0 dB", "|"},
    {18, "Shine", "Wet=100%; Dry=100%; Level=0", ""},
    {19, "SoftSaturation", "Wet=100%; Dry=100%; Drive=100%", ""},
    {20, "StereoEnhancer", "Wet=100%; Dry=100%; Width=0%; Delay=100%", "|"},
    {21, "Params>", "Wet=100%; Dry=100%; Type=Off; Cutoff=20kHz; Resonance=0%; Drive=0%; Slope=12dB",
     "Filter type|Cutoff Frequency|Resonance||Filter slope"},
    {22, "Tremolo", "Wet=100%; Dry=100%; Rate=0.5Hz; Depth=-6 dB", "|"},
    {23, "Empty", "Wet=100%; Dry=100%", ""},
};

TEST(FxUnit, EveryKindHasItsTableAndInitialValues) {
  for (const KindRow& row : kinds) {
    // The strings compared below do not say which kind they belong to, and "Params>" occurs twice,
    // so the trace adds the kind to each failure.
    SCOPED_TRACE(row.kind);
    const auto u = Unit::create(row.kind);
    EXPECT_EQ(u->kind(), std::int32_t(row.kind));
    EXPECT_EQ(u->name(), row.name);
    EXPECT_EQ(listing(*u), row.params);
    EXPECT_EQ(descriptions(*u), row.descriptions);
    EXPECT_EQ(u->paramDescription(0), "Wet mix");
    EXPECT_EQ(u->paramDescription(1), "Dry mix");
    // Text parameters are counted apart from paramCount(), which is why the file name of kind 15
    // does not show up in its listing.
    EXPECT_EQ(u->numTextParams(), row.kind == 15 ? 1u : 0u);
  }
}

// What each parameter reports as its default, which need not be where a new unit starts.
const char* const declaredDefaults[] = {
    "Phase=0%; Delay=5.0ms; Feedback=50%; Rate=5Hz",
    "Rate=500Hz; Width=100%",
    "Cutoff=20kHz; Resonance=0%",
    "Type=Off; Cutoff=20kHz; Resonance=0%; Drive=0%; Slope=24dB",
    "Bits=1; Rate=100%",
    "Rate=0.1Hz; Width=100%; Delay=100%",
    "Threshold=0 dB; Slope=100%; Attack=0ms; Release=0ms; Window=0ms; Gain=0 dB",
    ("Sync=None; Mode=Mono; Delay (L)=0ms; Delay (R)=0ms; Beat (L)=--; Beat (R)=--; Feedback=100%; Spread=0%; "
     "Split=true; Low cut=20kHz; High cut=20kHz"),
    "Threshold=0 dB; Feedback=100%",
    "Low gain=0 dB; Low cut=20kHz; Mid gain=0 dB; High cut=20kHz; High gain=0 dB",
    "Rate=0.1Hz; Feedback=100%; Width=100%; Delay=100%",
    "Gain=0 dB",
    "Width=0%; Damp=100%; Roomsize=100%; Predelay=0ms; Low cut=20kHz; High cut=20kHz",
    "Width=0%; Damp=100%; Roomsize=100%; Predelay=0ms; Low cut=20kHz; High cut=20kHz",
    "Size=100%; Pre delay=0ms; Decay=100%; Density=100%; Damping=100%; Low cut=20kHz; Bandwidth=100%; Early mix=100%",
    "Width=100%; Gain=0 dB; Predelay=0ms; Low cut=20kHz; High cut=20kHz; Length=1",
    "Rate=500Hz; Spread=100%; Feedback=100%",
    "Threshold=100%; Gain=0 dB",
    "Level=0",
    "Drive=100%",
    "Width=0%; Delay=100%",
    "Type=Off; Cutoff=20kHz; Resonance=0%; Drive=0%; Slope=6dB",
    "Rate=500Hz; Depth=0 dB",
    "",
};

// The array is indexed by kind, so its order and its 24 entries must match this loop. Kind 4 shows
// why there are two tables: a new unit starts with Bits=16 and Rate=50%, while the declared
// defaults are Bits=1 and Rate=100%.
TEST(FxUnit, EveryParameterDeclaresItsDefault) {
  for (std::uint32_t kind = 0; kind < 24; ++kind) {
    const auto u = Unit::create(kind);
    std::string s;
    for (std::size_t i = 0; i < u->paramCount(); ++i) {
      const VParam& p = u->param(i);
      // Wet and Dry declare 100% even for kinds 4 and 9, which start with Dry at 0%. As they are
      // the same for all kinds, they are checked here and left out of the strings.
      if (i < 2) {
        EXPECT_EQ(p.toString(p.defaultValue()), "100%");
        continue;
      }
      if (i > 2) s += "; ";
      s += std::string(p.name()) + "=" + p.toString(p.defaultValue());
    }
    EXPECT_EQ(s, declaredDefaults[kind]) << kind;
  }
}

// Goes from value to text to value to text and compares the two texts, not the values. Texts are
// rounded, as when a cutoff of 2518 prints as "2.52kHz", so the value read back may differ while
// its text must not.
TEST(FxUnit, EveryParameterReadsBackItsOwnText) {
  for (const KindRow& row : kinds) {
    const auto u = Unit::create(row.kind);
    for (std::size_t i = 0; i < u->paramCount(); ++i) {
      VParam& p = u->param(i);
      SCOPED_TRACE(std::to_string(row.kind) + " " + std::string(p.name()));
      // The declared default and the top of the range, as texts and back.
      for (const Value& v : {p.defaultValue(), p.range().maximum, p.range().minimum}) {
        const std::string text = p.toString(v);
        EXPECT_EQ(p.toString(p.fromString(text)), text);
      }
    }
  }
}

TEST(FxUnit, FactoryAndIndexErrors) {
  // Kinds run from 0 to 23, so 24 is the first number the factory refuses.
  EXPECT_EQ(message<std::runtime_error>([] { Unit::create(24); }), "No such effect type");
  const auto delay = Unit::create(7);
  // With 13 parameters, 12 is the last valid index and 13 the first bad one.
  EXPECT_EQ(delay->paramCount(), 13u);
  EXPECT_EQ(delay->param(12).name(), "High cut");
  EXPECT_EQ(message<std::invalid_argument>([&] { delay->param(13); }), "No such param: #13");
  // The same bad index raises a different type here than in param(): runtime_error against
  // invalid_argument. Neither derives from the other, so a handler for one misses the other.
  EXPECT_EQ(message<std::runtime_error>([&] { delay->paramDescription(13); }), "Bad param index");
  EXPECT_EQ(message<std::invalid_argument>([] { Unit::create(23)->param(2); }), "No such param: #2");

  const auto reverb = Unit::create(15);
  // Text parameters have a numbering of their own that starts at 0, independent of the eight
  // ordinary parameters of this unit.
  EXPECT_EQ(reverb->textParamName(0), "Filename");
  EXPECT_EQ(reverb->textParamType(0), 0);
  EXPECT_EQ(message<std::out_of_range>([&] { reverb->textParamName(1); }), "No such param");
  const auto pan = Unit::create(1);
  // A kind without text parameters throws for index 0 already, on reading and on writing alike.
  EXPECT_EQ(message<std::out_of_range>([&] { pan->textParam(0); }), "No such param");
  EXPECT_EQ(message<std::out_of_range>([&] { pan->setTextParam(0, "x"); }), "No such param");
  EXPECT_EQ(pan->firstParam().name(), "Wet");
  EXPECT_EQ(pan->secondParam().name(), "Dry");
}

// The preset name of a kind is not the name() of its unit: kind 2 is "Bassline" here and
// "ParamsBase>" there. Kind 21 gets a name of its own, "SVF", although its unit shares "Params>"
// with kind 3.
TEST(FxUnit, KindNamesForPresets) {
  EXPECT_EQ(Unit::kindName(2), "Bassline");
  EXPECT_EQ(Unit::kindName(21), "SVF");
  EXPECT_EQ(Unit::kindName(23), "<none>");
  EXPECT_EQ(Unit::kindOf("ConvolutionReverb"), 15);
  // Kind names are matched with their case, unlike parameter names, so "svf" does not find "SVF".
  EXPECT_EQ(message<std::invalid_argument>([] { Unit::kindOf("svf"); }), "Could not match input: svf");
}

TEST(FxUnit, TheSharedEmptyUnitTakesNoWrites) {
  const auto a = Unit::create(23), b = Unit::create(23);
  // Both holders point to one object, so whatever one of them managed to write would show up in
  // the other.
  EXPECT_EQ(a.get(), b.get());
  // Both temporaries live until the comparison is done, so the second unit cannot reuse the
  // address of the first and the inequality really means two objects.
  EXPECT_NE(Unit::create(22).get(), Unit::create(22).get());
  // A send slot's Dry 0, a preset or a clone must not reach the other holders.
  a->secondParam().set(0.0f);
  // The preset names a real parameter with a value in range, so it is the shared unit that turns
  // it down and not a failed lookup.
  a->applyPreset([] {
    Unit::Preset p;
    p.values["Wet"] = 0.25f;
    return p;
  }());
  EXPECT_EQ(listing(*b), "Wet=100%; Dry=100%");
  // Cloning hands back the same object. That works because the unit cannot be changed, so no
  // holder needs a copy of its own.
  EXPECT_EQ(a->clone().get(), a.get());
  // Looks at the effect behind the parameters as well: the 0 written to Dry must not have reached
  // it, even if the parameter still showed 100%.
  EXPECT_EQ(a->effect().dry, 1.0f);
}

TEST(FxUnit, CloneCopiesValuesNotTextParameters) {
  const auto chorus = Unit::create(5);
  chorus->param("Rate").set(3.0f);
  const auto copy = chorus->clone();
  EXPECT_EQ(ValueTest::text(copy->param("Rate").get()), ValueTest::text(Value(3.0f)));
  // Changes the copy after checking it and then reads the source again, which proves that the two
  // do not share their values.
  copy->param("Rate").set(5.0f);
  EXPECT_EQ(ValueTest::text(chorus->param("Rate").get()), ValueTest::text(Value(3.0f)));

  const auto reverb = Unit::create(15);
  reverb->setTextParam(0, "/impulses/hall.wav");
  reverb->param("Predelay").set(120.0f);
  const auto twin = reverb->clone();
  // The ordinary values match, 120 for Predelay included, but the file name does not come along:
  // the twin's text parameter is empty. Code that clones this kind has to set the file name itself
  // if it wants the same one.
  EXPECT_EQ(listing(*twin), listing(*reverb));
  EXPECT_EQ(twin->textParam(0), "");
  EXPECT_EQ(reverb->textParam(0), "/impulses/hall.wav");
}

TEST(FxUnit, NamesMatchInEitherCaseOnly) {
  const auto biquad = Unit::create(3);
  // Comparing addresses shows that each spelling finds the very parameter at index 3, after Wet,
  // Dry and Type, and not one that merely looks the same.
  for (const char* name : {"Cutoff", "cutoff", "CUTOFF"}) EXPECT_EQ(biquad->findParam(name), &biquad->param(3));
  // A beginning of a name is not enough. findParam() reports the miss with a null pointer, while
  // param() throws for the same name.
  EXPECT_EQ(biquad->findParam("Cutof"), nullptr);
  EXPECT_EQ(message<std::invalid_argument>([&] { biquad->param("Cutof"); }), "No such param: Cutof");
  const auto delay = Unit::create(7);
  EXPECT_EQ(delay->findParam("delay (l)"), &delay->param(4));
  EXPECT_EQ(delay->findParam("Delay (R)"), &delay->param(5));
  // The whole string counts, so a trailing space makes it a different name.
  EXPECT_EQ(delay->findParam("Delay (R) "), nullptr);
}

// A Turkish locale's lowering: "I" becomes the dotless i (0xFD in ISO 8859-9).
struct TurkishCtype : std::ctype<char> {
  // Covers the one letter that matters here and leaves the rest to the base class.
  char do_tolower(char c) const override { return c == 'I' ? char(0xFD) : std::ctype<char>::do_tolower(c); }
  // The standard facet has a second virtual for whole ranges. It goes through the single-character
  // version so that both give the same result, and returns the end pointer as the base class does.
  const char* do_tolower(char* b, const char* e) const override {
    for (; b != e; ++b) *b = do_tolower(*b);
    return e;
  }
};

// The global locale belongs to the whole process, so the old one is kept and put back at the end.
// The checks are EXPECT and not ASSERT, which would return on a mismatch and leave the Turkish
// lowering in force for later tests.
TEST(FxUnit, AUsersLocaleDoesNotChangeNameMatching) {
  // The locale takes ownership of the facet, as its reference count starts at 0, so there is no
  // delete for the new.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new TurkishCtype));
  // The user's lowering would not match.
  EXPECT_NE(std::tolower('I', std::locale()), 'i');
  const auto delay = Unit::create(7);
  EXPECT_EQ(delay->findParam("SPLIT"), &delay->param(10));
  EXPECT_EQ(delay->findParam("split"), &delay->param(10));
  EXPECT_EQ(delay->findParam("MODE"), &delay->param(3));
  std::locale::global(saved);
}

TEST(FxUnit, ApplyPresetSkipsWhatDoesNotFit) {
  const auto delay = Unit::create(7);
  const std::string before = listing(*delay);
  Unit::Preset p;
  p.values["wet"] = 0.5f;
  p.values["Nothing"] = 1.0f;
  // Mode takes 0 to 2. Setting 7 directly would throw, but a preset passes over the entry, just as
  // it does over the unknown name above, and still applies the rest.
  p.values["Mode"] = u8(7);
  delay->applyPreset(p);
  std::string expected = before;
  // The first eight characters are "Wet=100%", and the lower-case key "wet" is expected to have
  // changed exactly that part of the listing.
  expected.replace(0, 8, "Wet=50%");
  EXPECT_EQ(listing(*delay), expected);

  const auto reverb = Unit::create(15);
  Unit::Preset q;
  q.texts["Filename"] = "/impulses/room.wav";
  reverb->applyPreset(q);
  EXPECT_EQ(reverb->textParam(0), "/impulses/room.wav");
}

// toTexts() works from the parameters of the preset's kind and looks up a value for each of them,
// so a preset must hold a value for every parameter before it is written out.
TEST(FxUnit, PresetTextsPassEveryValueThroughItsParameter) {
  Unit::Preset p;
  p = Unit::Preset(22, {});
  // The preset stores the value as the parameter takes it from outside, before remapping. Half of
  // 500 cubed down gives 500 * 0.5^3 = 62.5, and the text shows this result.
  p.values["Rate"] = 250.0f;  // remapped: 62.5 Hz
  p.values["Depth"] = 0.0f;
  Unit::Preset::Texts out;
  p.toTexts(out);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out["Rate"], "62.5Hz");
  // Depth is held as a factor and shown in decibels, so 0 has no finite text.
  EXPECT_EQ(out["Depth"], "-inf dB");
  p.values.erase("Depth");
  Unit::Preset::Texts partial;
  EXPECT_EQ(message<std::out_of_range>([&] { p.toTexts(partial); }), "invalid unordered_map<K, T> key");
  // Wet, Dry and Rate were already written when the missing Depth threw. The output is not rolled
  // back, so a caller that catches the exception is left with a partly filled map.
  EXPECT_EQ(partial.size(), 3u);
}

TEST(FxUnit, PresetFromTextsNamesEveryParameterOfItsKind) {
  const Unit::Preset p(0, {{"wet", "50%"}, {"Unknown", "3"}});
  EXPECT_EQ(p.kind(), 0);
  // All six parameters of kind 0 get a value although the texts name just one of them, which is
  // what lets toTexts() find each one later. The unknown name is dropped without an error.
  EXPECT_EQ(p.values.size(), 6u);
  EXPECT_EQ(ValueTest::text(p.values.at("Wet")), ValueTest::text(Value(0.5f)));
  EXPECT_EQ(p.values.count("Unknown"), 0u);
  // The key is stored under the parameter's own name, so "wet" and "Wet" make equal presets, and
  // the dropped entry leaves no trace.
  EXPECT_EQ(p, Unit::Preset(0, {{"Wet", "50%"}}));
  EXPECT_FALSE(p == Unit::Preset(0, {}));
  // An unknown name is skipped, but a known name with a text that cannot be read throws, and so
  // does an unknown kind.
  EXPECT_EQ(message<std::invalid_argument>([] { Unit::Preset(7, {{"Mode", "pingpong"}}); }),
            "Could not match input: pingpong");
  EXPECT_EQ(message<std::runtime_error>([] { Unit::Preset(30, {}); }), "No such effect type");
  EXPECT_EQ(Unit::Preset(), Unit::Preset());
}

TEST(FxUnit, EveryKindsPresetRoundTripsThroughItsTexts) {
  for (const KindRow& row : kinds) {
    SCOPED_TRACE(row.kind);
    const auto u = Unit::create(row.kind == 23 ? 23 : row.kind);
    if (row.kind == 15) u->setTextParam(0, "/impulses/plate.wav");
    const Unit::Preset snapshot(*u);
    Unit::Preset::Texts texts;
    snapshot.toTexts(texts);
    // Ordinary and text parameters go into the same map: kind 15 has eight of the one and one of
    // the other, which makes nine.
    EXPECT_EQ(texts.size(), u->paramCount() + u->numTextParams());
    const Unit::Preset back(std::int32_t(row.kind), texts);
    Unit::Preset::Texts again;
    back.toTexts(again);
    // Compares texts with texts, since the first conversion may round a value. From then on
    // nothing more may change.
    EXPECT_EQ(again, texts);
    if (row.kind == 15) {
      EXPECT_EQ(back.texts.at("Filename"), "/impulses/plate.wav");
    }
  }
  // A "<none>" preset keeps its own values although the shared empty unit takes none.
  const Unit::Preset none(23, {{"Dry", "0%"}});
  Unit::Preset::Texts texts;
  none.toTexts(texts);
  EXPECT_EQ(texts.at("Dry"), "0%");
}

TEST(FxUnit, RemappedCutoffFollowsTheCube) {
  const auto biquad = Unit::create(3);
  VParam& cutoff = biquad->param("Cutoff");
  // Reads the effect's own member, past the parameter, so that the value the effect works with can
  // be told from the value the parameter reports.
  auto stored = [&] { return static_cast<const FX::BiquadFilter&>(biquad->effect()).cutoff; };
  // The outer scale is linear over 20 to 20000: 20 + 0.5 * 19980 = 10010.
  const auto outer = cutoff.fromNormalized(0.5);
  EXPECT_EQ(ValueTest::text(outer), ValueTest::text(Value(std::int32_t(10010))));
  cutoff.set(outer);
  // The stored value follows the cube of the position: 20 + 0.5^3 * 19980 = 2517.5, rounded to
  // 2518.
  EXPECT_EQ(stored(), 2518);
  // Reading back undoes the cube from the rounded 2518, which gives about 10010.7 and so 10011. A
  // set followed by a get may therefore be off by one, and code must not expect the exact number
  // back.
  EXPECT_EQ(ValueTest::text(cutoff.get()), ValueTest::text(Value(std::int32_t(10011))));
  EXPECT_EQ(cutoff.toString(outer), "2.52kHz");
  cutoff.setNormalized(0.0);
  EXPECT_EQ(stored(), 20);
  cutoff.setNormalized(1.0);
  EXPECT_EQ(stored(), 20000);
  const auto pan = Unit::create(1);
  pan->param("Rate").setNormalized(0.1);
  // The same curve over 500: 0.1^3 * 500 = 0.5.
  EXPECT_FLOAT_EQ(static_cast<const AutoPan&>(pan->effect()).rate, 0.5f);
}

// --- effects and processors -------------------------------------------------------------------

struct Counted : Processor {
  explicit Counted(Effect* e, int* gone) : effect(e), gone(gone) {}
  // Counts deletions in an int that belongs to somebody else, since the object itself is gone when
  // the test looks.
  ~Counted() override { ++*gone; }
  Effect* params() noexcept override { return effect; }
  void process(float* const*, float* const*, std::size_t, std::size_t, std::size_t, std::uint8_t, const float*,
               const float*) noexcept override {}
  // Two, so that an effect holding this processor can be told from one without, which reports 1.
  std::uint8_t channels() const noexcept override { return 2; }
  Effect* effect;
  int* gone;
};

struct Owner : Effect {
  // Each call makes a new processor that reports its end to this owner's counter.
  ProcessorPtr createProcessor(double) override { return ProcessorPtr(new Counted(this, &gone)); }
  int gone = 0;
};

TEST(FxEffect, ProcessorsAreDeletedOnceAndSelfProcessorsNever) {
  Owner e;
  e.prepare(48000);
  EXPECT_EQ(e.channels(), 2);
  e.prepare(48000);
  // The second prepare() replaced the first processor and deleted it once; release() below then
  // deletes the second, which makes two.
  EXPECT_EQ(e.gone, 1);
  e.release();
  EXPECT_EQ(e.gone, 2);
  EXPECT_EQ(e.channels(), 1);
  Effect::destroy(nullptr);

  // The empty effect acts as its own processor. Deleting it through a ProcessorPtr would destroy
  // an effect that the shared unit still holds, so the pointer must leave it alone, both here and
  // in release().
  const auto empty = Unit::create(23);
  Effect& self = empty->effect();
  self.prepare(48000);
  EXPECT_EQ(self.processor(), &self);
  ProcessorPtr p = self.createProcessor(44100);
  EXPECT_EQ(p.get(), &self);
  p.reset();  // the effect stays alive
  EXPECT_EQ(self.params(), &self);
  self.release();
}

// A copy takes the settings and starts without a processor, so two effects never hold the same
// one. A move hands the processor over and leaves the source with null, which is why the
// moved-from object is read here on purpose.
TEST(FxEffect, CopiesKeepSettingsNotProcessors) {
  Owner a;
  a.wet = 0.25f;
  a.prepare(44100);
  Owner b(a);
  EXPECT_EQ(b.wet, 0.25f);
  EXPECT_EQ(b.processor(), nullptr);
  Owner c(std::move(a));
  EXPECT_NE(c.processor(), nullptr);
  EXPECT_EQ(a.processor(), nullptr);
}

TEST(FxEffect, EveryKindMakesAProcessor) {
  for (std::uint32_t kind = 0; kind < 24; ++kind) {
    SCOPED_TRACE(kind);
    const auto u = Unit::create(kind);
    // The returned processor is dropped at the end of the statement, so its deletion is exercised
    // along with its creation.
    EXPECT_NO_THROW(u->effect().createProcessor(44100));
  }
}

} // namespace

namespace {

// Values, positions and texts of the units' parameter types, each through a real unit.
TEST(FxUnit, ParameterTypesThroughTheirUnits) {
  const auto delay = Unit::create(7);
  VParam& mode = delay->param("Mode");
  mode.set(u8(2));
  EXPECT_EQ(ValueTest::text(mode.get()), ValueTest::text(u8(2)));
  EXPECT_EQ(mode.toString(mode.get()), "PingPong");
  // A whole-number index outside the three modes throws and leaves the old mode in place, as the
  // next check shows.
  EXPECT_EQ(message<std::out_of_range>([&] { mode.set(u8(3)); }), "invalid array<T, N> subscript");
  EXPECT_EQ(mode.toString(mode.get()), "PingPong");
  // A float is cut down to its whole part, so 2.7 selects 2 and does not round up to the invalid
  // 3.
  mode.set(2.7f);
  EXPECT_EQ(ValueTest::text(mode.get()), ValueTest::text(u8(2)));

  VParam& beat = delay->param("Beat (L)");
  EXPECT_EQ(ValueTest::text(beat.get()), ValueTest::text(u8(11)));  // "1/16", value 34
  beat.set(beat.fromNormalized(1.0));
  EXPECT_EQ(beat.toString(beat.get()), "16/1.");
  // The parameter's value is an index into the list of beat lengths, while the effect stores the
  // length's own number: index 0 becomes 45, as index 11 stands for 34.
  beat.set(u8(0));
  EXPECT_EQ(static_cast<const Delay&>(delay->effect()).beatL, BeatTraits::Length(45));
  EXPECT_EQ(delay->param("Delay (L)").toString(2500.0f), "2.5s");
  EXPECT_EQ(ValueTest::text(delay->param("Delay (L)").fromString("4m")), ValueTest::text(Value(3000.0f)));

  const auto wah = Unit::create(0);
  VParam& feedback = wah->param("Feedback");
  // Percentages are limited and not refused: 150.7 ends at 100% and -3 at 0%, and the value may
  // arrive as a float or as a 16-bit integer.
  feedback.set(150.7f);
  EXPECT_EQ(feedback.toString(feedback.get()), "100%");
  feedback.set(std::int16_t(-3));
  EXPECT_EQ(feedback.toString(feedback.get()), "0%");
  feedback.setNormalized(0.333);
  EXPECT_EQ(feedback.toString(feedback.get()), "33%");
  wah->param("Rate").set(wah->param("Rate").defaultValue());
  EXPECT_EQ(static_cast<const AlienWah&>(wah->effect()).rate, 5.0f);

  const auto bits = Unit::create(4);
  const Range r = bits->param("Bits").range();
  EXPECT_EQ(ValueTest::text(r.minimum), ValueTest::text(Value(std::int32_t(1))));
  EXPECT_EQ(ValueTest::text(r.defaultValue), ValueTest::text(Value(std::int32_t(1))));
  EXPECT_EQ(r.steps, 31);
  // The lowest allowed value is 1, so 0 is raised to it.
  bits->param("Bits").set(0);
  EXPECT_EQ(static_cast<const Bitcrusher&>(bits->effect()).bits, 1);

  const auto conv = Unit::create(15);
  VParam& length = conv->param("Length");
  // The value is an exponent of two: 0 shows as "1", 1 as "2" and 2 as "4". Reading "8" would need
  // 3 and is held at the maximum of 2.
  EXPECT_EQ(length.toString(1.0f), "2");
  EXPECT_EQ(ValueTest::text(length.fromString("4")), ValueTest::text(Value(2.0f)));
  EXPECT_EQ(ValueTest::text(length.fromString("8")), ValueTest::text(Value(2.0f)));
  // A new unit starts at -6 dB, a factor of about 0.5, and the cube root of 0.5 is 0.794.
  EXPECT_NEAR(conv->param("Gain").getNormalized(), 0.794, 0.001);

  const auto chorus = Unit::create(5);
  EXPECT_EQ(chorus->param("Rate").toNormalized(0.1f), 0.0);
  EXPECT_EQ(chorus->param("Rate").toNormalized(10.0f), 1.0);
  // The range starts at 0.1, so a rate of 0 is lifted to that and never reaches the effect.
  chorus->param("Rate").set(0.0f);
  EXPECT_FLOAT_EQ(static_cast<const Chorus&>(chorus->effect()).rate, 0.1f);

  const auto eq = Unit::create(9);
  // 880 Hz lies at (880 - 20) / 19980 = 0.043 of the range, and its cube root is 0.350.
  EXPECT_NEAR(eq->param("Low cut").getNormalized(), 0.350, 0.001);
  const auto pan = Unit::create(1);
  // 4 Hz of 500 is 0.008, with a cube root of 0.2. The text below still says 4Hz, as it shows the
  // remapped rate and not the outer value.
  EXPECT_NEAR(pan->param("Rate").getNormalized(), 0.2, 0.001);
  EXPECT_EQ(pan->param("Rate").toString(pan->param("Rate").get()), "4Hz");
}

} // namespace

namespace {

TEST(FxUnit, TheConvolutionReverbIsANotificationSource) {
  ConvolutionReverb a;
  int heard = 0;
  // The first listener gets id 1. It captures the counter by reference, so the calls can be
  // counted from outside.
  const auto added = a.changes.bind([&](const ConvolutionReverb&) { ++heard; });
  EXPECT_EQ(added.id, 1u);
  a.changes.notify(a);
  EXPECT_EQ(heard, 1);
  a.setFilename(KVLib::FS::Filename("/impulses/a.wav"));
  a.predelay = 12;
  // Copying the effect itself keeps the file name, unlike Unit::clone(), which leaves the text
  // parameter empty.
  const ConvolutionReverb b(a);
  EXPECT_EQ(b.filename().str(), "/impulses/a.wav");
  EXPECT_EQ(b.predelay, 12.0f);
  // Still one: setting the file name, writing a field and copying do not call the listener by
  // themselves. A change is announced by calling notify().
  EXPECT_EQ(heard, 1);
}

} // namespace
