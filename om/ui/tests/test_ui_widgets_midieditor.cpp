// The MIDI key and velocity field: note names by the user's settings, and the played note that
// enters the field by the setting "midiEditMode".
#include <om/ui/widgets/midieditor.h>

#include <om/ui/core/midiselect.h>

#include <om/settings/settings.h>

#include <kvplug/midi/keytext.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/param/typed/vparamimpl.h>
#include <kvplug/uix/vparammodel.h>
#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>

#include "paneltest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace OM::Ui;
namespace T = KVPlug::ParamTypes;

namespace {

constexpr int NoteOn = 0x90;
using Mode = OM::Settings::MIDIEditMode;

// A key or a velocity held here, edited through a parameter model.
template <class P> struct Held {
  explicit Held(std::int8_t v) : value(v) {}
  P value;
  KVPlug::_VParamImpl<P, P&> param{value, "Field"};
  std::shared_ptr<KVUi::NumberModel> model = std::make_shared<KVPlug::Uix::VParamModelImpl<KVPlug::VParam&>>(param);
  int number() const { return int(value.value); }
};

// The name of a key under an octave offset.
std::string keyName(std::int8_t key, std::int8_t offset) {
  KVPlug::KeyDisplayScope scope(offset, false);
  std::ostringstream out;
  KVPlug::MidiKeyTraits::write(out, key);
  return out.str();
}

class MidiEditorTest : public EditorTest::WidgetFixture {
protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    build.program({"P", {{"G", "S", {{"kick"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    root = KVLib::makeRef<KVUi::Component>();
  }
  void TearDown() override {
    if (root) root->setRootFrame(nullptr);
    root = KVLib::Ref<KVUi::Component>();
    Fixture::TearDown();
  }
  OM::Settings& settings() { return editor().settings(); }
  // A field in an active frame.
  MidiEditor* field(std::shared_ptr<KVUi::NumberModel> model, MidiEditor::Field f = MidiEditor::Field::Key) {
    auto e = KVLib::makeRef<MidiEditor>(editor(), std::move(model), 4, 0, f);
    MidiEditor* p = e.get();
    root->add(KVLib::Ref<KVUi::Component>(std::move(e)));
    root->setRootFrame(&frame);
    frame.setActive(true);
    return p;
  }
  // Takes the fields down while their models' parameters live.
  void done() {
    root->setRootFrame(nullptr);
    root->removeAll();
  }
  void play(int key, int velocity) {
    host->block(64, {KVPlug::MidiEvent(NoteOn, 0, key, velocity)});
    editor().midiSelect().idle();
  }

  KVUi::Frame frame;
  KVLib::Ref<KVUi::Component> root;
};

} // namespace

TEST_F(MidiEditorTest, KeysFollowTheNoteNameSettings) {
  Held<T::Key_0_127> key(60);
  settings().octaveOffset = 0;
  MidiEditor* f = field(key.model);
  EXPECT_EQ(f->text(), keyName(60, 0));
  EXPECT_TRUE(f->hasStyleFlag(KVUi::TextSlider::AlternateDrag));

  settings().octaveOffset = 2;
  KVUi::Graphics g(60, 20, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope draw(g);
    f->paintComponent(g);
  }
  EXPECT_EQ(f->text(), keyName(60, 2)) << "the next paint shows the new octave";
  EXPECT_NE(keyName(60, 2), keyName(60, 0));
  EXPECT_EQ(key.number(), 60);

  // Typed names read in the same numbering; numbers read as well.
  f->commitText(keyName(62, 2));
  EXPECT_EQ(key.number(), 62);
  f->commitText("64");
  EXPECT_EQ(key.number(), 64);

  settings().midiKeysAsNumbers = true;
  EXPECT_EQ(f->displayText(), "64");
  EXPECT_EQ(KVPlug::KeyDisplaySettings::current().octaveOffset, 0) << "the thread's context is restored";
  EXPECT_FALSE(KVPlug::KeyDisplaySettings::current().keysAsNumbers);
  done();
}

// When a played note enters the field, by mode; a velocity field takes the velocity; losing the
// focus always stops listening.
TEST_F(MidiEditorTest, PlayedNotesEnterTheFieldByMode) {
  struct Case {
    const char* name;
    Mode mode;
    bool takes;  // while focused and in text editing
  };
  for (Case c : {Case{"never", Mode::Never, false}, Case{"while active", Mode::OnActiveOrMidiSelect, true},
                 Case{"always", Mode::Always, true}}) {
    SCOPED_TRACE(c.name);
    settings().midiEditMode = c.mode;
    Held<T::Key_0_127> key(60);
    MidiEditor* f = field(key.model);
    int ends = 0;
    auto reg = f->KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>::addListener(
        KVUi::Tags::editEnd, [&](const KVUi::Event::Object<KVUi::Component>&) { ++ends; });
    f->requestFocus();
    ASSERT_TRUE(f->hasFocus());
    EXPECT_EQ(f->listening(), c.takes);
    play(72, 90);
    EXPECT_EQ(key.number(), c.takes ? 72 : 60);
    EXPECT_EQ(ends, c.takes ? 1 : 0) << "one gesture per note";
    f->releaseFocus();
    EXPECT_FALSE(f->listening());
    play(48, 90);
    EXPECT_EQ(key.number(), c.takes ? 72 : 60);
    done();
  }
}

TEST_F(MidiEditorTest, ModeOneListensOnlyWhileEditingOrMidiSelectIsOn) {
  settings().midiEditMode = Mode::OnActiveOrMidiSelect;
  Held<T::Key_0_127> key(60);
  MidiEditor* f = field(key.model);
  f->requestFocus();
  ASSERT_TRUE(f->textEditing());
  f->KVUi::AbstractTextEdit::endEdit();  // the edit is done, the field keeps the focus
  ASSERT_TRUE(f->hasFocus());
  EXPECT_FALSE(f->listening());
  play(70, 90);
  EXPECT_EQ(key.number(), 60);

  editor().midiSelect().setEnabled(true);
  f->KVUi::Widget<KVUi::AbstractTextEdit>::beginEdit();  // a gesture on the field
  f->KVUi::Widget<KVUi::AbstractTextEdit>::endEdit();
  EXPECT_TRUE(f->listening());
  play(71, 90);
  EXPECT_EQ(key.number(), 71);
  editor().midiSelect().setEnabled(false);
  done();
}

TEST_F(MidiEditorTest, AVelocityFieldTakesTheVelocity) {
  settings().midiEditMode = Mode::Always;
  Held<T::Velocity_0_127> vel(100);
  MidiEditor* f = field(vel.model, MidiEditor::Field::Velocity);
  f->requestFocus();
  play(72, 33);
  EXPECT_EQ(vel.number(), 33);
  done();
}
