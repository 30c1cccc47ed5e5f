// The settings controls' value models over a real settings object: the text each kind shows and
// reads back, the integer view and its clamps, the reset on empty text, the errors that leave the
// setting alone, and 'VALUCHNG' once per real change, whether made through the model or behind it.
#include <om/ui/core/settingmodels.h>

#include <om/settings/settings.h>

#include "editortest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace EditorTest;
using namespace OM::Ui::SettingParams;
using OM::Ui::SettingModel;
using OM::Ui::SettingTextModel;

// Every test starts with an editor already built by make(), and settings() is the object that
// editor works on. The tests bind a model to one field of it, change that field through the model
// or directly, and compare what is shown, stored and announced. A direct write raises no event by
// itself, so an event or a poll has to follow before the model can announce it.
class SettingModels : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
  OM::Settings& settings() { return editor().settings(); }
};

// What typing a text does: the text then shown, or the error raised ('i' invalid_argument,
// 'b' bad_lexical_cast) with the setting unchanged.
struct Typed {
  // The shown text stays empty in rows that expect an error, because the loop then compares with
  // the text from before the attempt. An error of 0 means the text is accepted.
  std::string text;
  std::string shown;
  char error = 0;
};
// One row for each kind of model. The factory hides the concrete SettingModel type, so enums,
// bytes and switches all fit in one table and run through the same loop.
struct Kind {
  const char* name;
  std::function<std::shared_ptr<KVUi::NumberModel>(const Editor&, OM::Settings&)> make;
  std::int64_t minimum, maximum;
  std::string reset;  // shown after empty text
  std::vector<Typed> typed;
  // Applied in order on the one model, after the typed texts, so a row starts from what the row
  // before it stored.
  std::vector<std::pair<std::int64_t, std::string>> integers;  // setNumber, then shown
};

// Names a settings field before any model exists: P is given, S is deduced from the member
// pointer, and the field is only picked when the factory runs. The model then works on the field
// of the live settings object, the same one a test can write directly.
template <class P, class S> auto model(S OM::SettingsBase::*member) {
  return [member](const Editor& e, OM::Settings& s) -> std::shared_ptr<KVUi::NumberModel> {
    return std::make_shared<SettingModel<P, S>>(e, s.*member);
  };
}

std::string shown(const KVUi::NumberModel& m) { return m.value().toString(); }

// Each kind goes through bounds, empty text, typed texts and integers on a single model. Empty
// text comes first so that the typed rows start from the reset value and not from whatever the
// settings held at construction.
TEST_F(SettingModels, EveryKindShowsReadsAndClampsItsSetting) {
  using B = OM::SettingsBase;
  // List kinds want the exact name, so "yes" and " No" throw, though quality also reads "Sinc32"
  // and shows it as "Higher". Number kinds clamp what they can read: "300" becomes 127 for a byte
  // and "12abc" is read as 12. The undo queue reads C prefixes, so "0x10" is 16 and "010" is 8.
  const std::vector<Kind> kinds = {
      {"load existing", model<LoadExisting>(&B::loadExistingWaves), 0, 2, "Ask",
       {{"Yes", "Yes"}, {"yes", "", 'i'}, {" No", "", 'i'}, {"No", "No"}},
       {{1, "Yes"}, {-4, "Ask"}, {9, "No"}}},
      {"load outputs", model<LoadOutputs>(&B::loadOutputs), 0, 2, "Never",
       {{"Projects and files", "Projects and files"}, {"projects", "", 'i'}}, {{1, "Project only"}}},
      {"MIDI edit", model<MidiEdit>(&B::midiEditMode), 0, 2, "Never", {{"Always", "Always"}}, {{1, "On active or MIDI select"}}},
      {"peaks", model<PeaksInFolder>(&B::peaksInFolder), 0, 2, "Never",
       {{"When write protected", "When write protected"}}, {{2, "Always"}}},
      {"program change", model<ProgramChange>(&B::programChangeMode), 0, 2, "Performance", {{"Off", "Off"}}, {{1, "Program"}}},
      {"sample folder", model<SampleFolder>(&B::sampleFolder), 0, 2, "./ (Same Folder)",
       {{"./Samples/", "./Samples/"}, {".\\Samples\\", "", 'i'}, {"Samples", "", 'i'}}, {{2, "./<Program Name>_Samples/"}}},
      {"sample format", model<SampleFormat>(&B::sampleFormat), 0, 4, "16 bit pcm", {{"24 bit flac", "24 bit flac"}}, {{2, "32 bit float"}}},
      {"UI size", model<UiSize>(&B::uiSize), 0, 5, "1024x768", {{"1280x1024", "1280x1024"}, {"1280X1024", "", 'i'}},
       {{5, "1920x1080"}, {2, "1280x1024"}}},
      {"voices", model<VoiceCount>(&B::numVoices), 0, 7, "128", {{"1536", "1536"}, {"1000", "", 'i'}}, {{100, "4096"}}},
      {"knob", model<Knob>(&B::knobMode), 0, 2, "Host", {{"Linear", "Linear"}}, {{1, "Circular"}}},
      {"quality", model<Quality>(&B::quality), 0, 6, "Default",
       {{"Sinc32", "Higher"}, {"Offline 2", "Offline 2"}, {"Best", "", 'i'}}, {{3, "High"}}},
      {"key", model<Key>(&B::autoMapLowKey), 0, 127, "C-1", {{"60", "C4"}, {"c#4", "C#4"}, {"200", "G9"}, {"zz", "", 'b'}},
       {{300, "G9"}, {-1, "C-1"}}},
      {"8-bit number", model<Byte>(&B::fixedKeyRange), 0, 127, "0", {{"300", "127"}, {"-5", "0"}, {"12abc", "12"}, {"x", "", 'b'}},
       {{128, "127"}}},
      {"octave offset", model<OctaveOffset>(&B::octaveOffset), -3, 6, "0", {{"-9", "-3"}, {"4", "4"}, {"q", "", 'b'}},
       {{7, "6"}, {-4, "-3"}}},
      {"undo queue", model<UndoQueueSize>(&B::undoQueueSize), 0, 100, "0",
       {{"0x10", "16"}, {"010", "8"}, {"150", "100"}, {"-1", "0"}}, {{101, "100"}}},
      {"switch", model<Switch>(&B::cacheUi), 0, 1, "false",
       {{"true", "true"}, {"0", "false"}, {"1", "true"}, {"false", "false"}, {"TRUE", "", 'b'}, {"yes", "", 'b'}},
       {{5, "true"}, {0, "false"}}},
  };
  for (const Kind& k : kinds) {
    // The same assertions serve all kinds, so a failure needs the kind's name to be traced to its
    // row.
    SCOPED_TRACE(k.name);
    auto m = k.make(editor(), settings());
    EXPECT_EQ(m->minimum(), k.minimum);
    EXPECT_EQ(m->maximum(), k.maximum);
    // The default is 0 for every kind, even for the octave offset, whose range starts at -3. For
    // voices 0 is a position, and the text there is "128".
    EXPECT_EQ(m->defaultNumber(), 0);
    m->setValue(KVUi::Value(std::string()));
    EXPECT_EQ(shown(*m), k.reset) << "empty text stores the reset value";
    EXPECT_EQ(m->defaultValue().toString(), k.reset);
    for (const Typed& t : k.typed) {
      // Taken before the attempt so that a throwing row can prove nothing was stored. For the key
      // kind, "200" leaves G9, and the failing "zz" after it must still show G9.
      const std::string before = shown(*m);
      // EXPECT_THROW needs its type at compile time, so the error letter picks a branch. A text
      // that is not in a list raises invalid_argument, while an unreadable number or switch raises
      // bad_lexical_cast.
      if (t.error == 'i') EXPECT_THROW(m->setValue(KVUi::Value(t.text)), std::invalid_argument) << t.text;
      else if (t.error == 'b') EXPECT_THROW(m->setValue(KVUi::Value(t.text)), KVLib::bad_lexical_cast) << t.text;
      else m->setValue(KVUi::Value(t.text));
      EXPECT_EQ(shown(*m), t.error ? before : t.shown) << t.text;
    }
    for (const auto& [n, text] : k.integers) {
      // setNumber clamps and does not throw: a key given 300 stores 127 and shows G9, and -1
      // stores 0 and shows C-1.
      m->setNumber(n);
      EXPECT_EQ(shown(*m), text) << n;
    }
    // Models in this step mode also offer their values as options. Positions count from 0, so a
    // maximum of 2 needs three options, and asking for the value at 3 throws where setNumber(3)
    // would clamp.
    if (m->stepMode() == 2) {
      EXPECT_THROW(m->valueOf(k.maximum + 1), std::out_of_range);
      EXPECT_EQ(m->options(1).size(), std::size_t(k.maximum + 1));
    }
  }
}

TEST_F(SettingModels, AnnouncesOncePerRealChangeThroughTheModelOrBehindIt) {
  auto m = std::make_shared<SettingModel<LoadExisting>>(editor(), settings().loadExistingPrograms);
  // Puts the field and the model at a known Ask before anyone listens. The listener is added after
  // the event, so this change is not among those counted below.
  settings().loadExistingPrograms = OM::SettingsBase::LoadExisting::Ask;
  editor().notifyChanged();
  std::vector<std::pair<std::string, std::string>> seen;  // new, previous
  auto h = m->addChangeListener([&](const KVUi::ValueModelEvent& e) {
    seen.emplace_back(e.value->toString(), e.previous.toString());
  });
  m->setValue(m->valueOf(0));  // already set
  m->setValue(KVUi::Value(std::string("Ask")));
  EXPECT_TRUE(seen.empty());
  m->setValue(m->valueOf(2));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"No", "Ask"}));
  editor().notifyChanged();
  EXPECT_EQ(seen.size(), 1u) << "the next event finds the cache current";

  // The write alone is silent. The model notices the difference when the next edit event arrives,
  // so the step from No to Yes is announced by the notify below.
  settings().loadExistingPrograms = OM::SettingsBase::LoadExisting::Yes;  // another page's change
  EXPECT_EQ(seen.size(), 1u);
  editor().notify(State(32), OM::Ui::EditorTags::editChange);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{"Yes", "No"}));
  // Position 1 is Yes, which the field already holds, so no third event may come.
  m->setNumber(1);
  EXPECT_EQ(seen.size(), 2u);

  // "Never" is no choice of this list, and the throw must come before anything is stored or
  // announced.
  EXPECT_THROW(m->setValue(KVUi::Value(std::string("Never"))), std::invalid_argument);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(settings().loadExistingPrograms, OM::SettingsBase::LoadExisting::Yes);
}

TEST_F(SettingModels, PlainValuesAreCheckedOrClampedByKind) {
  auto octave = std::make_shared<SettingModel<OctaveOffset>>(editor(), settings().octaveOffset);
  octave->setValue(KVUi::Value(std::int32_t(9)));
  EXPECT_EQ(settings().octaveOffset, 6);
  auto key = std::make_shared<SettingModel<Key, std::uint8_t>>(editor(), settings().autoMapHighKey);
  // The clamp has to happen before the value is narrowed to the unsigned field; converting -3
  // directly would store 253.
  key->setValue(KVUi::Value(std::int8_t(-3)));
  EXPECT_EQ(settings().autoMapHighKey, 0);
  auto size = std::make_shared<SettingModel<UiSize>>(editor(), settings().uiSize);
  settings().uiSize = OM::SettingsBase::UiSize::Size1280x1024;
  // No event was sent since the direct write, so number() has to read the field itself and not a
  // cached position.
  EXPECT_EQ(size->number(), 2);
  size->storeNumber(5);
  // The enum value packs the width into the upper 16 bits and the height into the lower ones,
  // which makes 1920x1080 the number 125830200.
  EXPECT_EQ(std::int32_t(settings().uiSize), 1920 * 65536 + 1080);
  // storeNumber is strict where setNumber clamps: position 6 is one past the last, so it throws
  // and the size stays.
  EXPECT_THROW(size->storeNumber(6), std::out_of_range);
  EXPECT_EQ(std::int32_t(settings().uiSize), 1920 * 65536 + 1080);
  settings().uiSize = OM::SettingsBase::UiSize(7);  // not in the list: the list's length
  EXPECT_EQ(size->number(), 6);
  auto position = std::make_shared<SettingModel<SampleFormat>>(editor(), settings().sampleFormat);
  settings().sampleFormat = OM::SettingsBase::SampleFormat::Pcm24;
  // Position 3 would be valid for this list, but a plain integer is turned into text first and no
  // format is named "3".
  EXPECT_THROW(position->setValue(KVUi::Value(std::int64_t(3))), std::invalid_argument) << "read as the name \"3\"";
  EXPECT_EQ(settings().sampleFormat, OM::SettingsBase::SampleFormat::Pcm24);
}

TEST_F(SettingModels, TheTextModelStoresWhatItIsGivenAndFollowsThePolls) {
  settings().peaksFolder = "/a";
  auto m = std::make_shared<SettingTextModel>(editor(), settings().peaksFolder);
  int changes = 0;
  auto h = m->addChangeListener([&](const KVUi::ValueModelEvent&) { ++changes; });
  m->setValue(KVUi::Value(std::string("/b")));
  m->setValue(KVUi::Value(std::string("/b")));
  EXPECT_EQ(settings().peaksFolder, "/b");
  EXPECT_EQ(changes, 1);
  settings().peaksFolder = "/c";
  editor().pollSource().poll();
  EXPECT_EQ(changes, 1) << "no polls while the window is closed";
  // Opening the window polls too, so "/c" may be picked up here or by the explicit poll after it.
  // Either way it counts as one change.
  editor().setActive(true);
  editor().pollSource().poll();
  EXPECT_EQ(changes, 2);
  editor().pollSource().poll();
  EXPECT_EQ(changes, 2);
  // Empty text is stored as it is here, unlike in the setting models, which put a reset value in
  // its place.
  m->setValue(KVUi::Value(std::string()));
  EXPECT_EQ(settings().peaksFolder, "");
  // The poll source must forget the model when it is destroyed, otherwise the poll below would
  // reach a dead object.
  m.reset();
  editor().pollSource().poll();  // unregistered with the model
}

} // namespace
