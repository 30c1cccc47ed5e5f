// The effects page over a performance whose unit 1 is a chorus: six editors in two columns,
// each header in its order with its own bus greyed, the type switch as one undo step that
// rebuilds the controls and installs the new processor, the switches stored without a step, and
// a parameter gesture with no effect current: it makes its unit current and records one step,
// and without a performance the editors are disabled.
#include "paneltest.h"

#include <om/ui/core/product.h>
#include <om/ui/panels/effects/effects.h>

#include <om/model/performance.h>

#include <omengine/ui/effectcontrols.h>

#include <kvplug/param/busnames.h>
#include <kvplug/uix/presetbrowser.h>
#include <kvui/components/events.h>
#include <kvui/components/frame.h>
#include <kvui/loop/timer.h>
#include <kvui/files/fileselector.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/textfield.h>


#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace {

using OM::Ui::FXEditor;
using OM::Ui::FXPanel;
using OM::Ui::State;
using OMEngine::FxType;
namespace FXIds = OM::Ui::FXIds;

KVUi::Component* child(KVUi::Component& parent, std::int32_t id) {
  for (const auto& c : parent.children())
    if (c->id() == id) return c.get();
  return nullptr;
}

template <class T> T* firstOf(KVUi::Component& root) {
  for (const auto& c : root.children()) {
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
    if (T* t = firstOf<T>(*c)) return t;
  }
  return nullptr;
}

class EffectsPanel : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    program("P");
    auto bank = build.bank({{"Perf", {{0, "P"}}}});
    bank->performances[0]->effects[1].setType(FxType::Chorus);
    install(bank);
    panel = KVLib::makeRef<FXPanel>(editor());
  }
  void TearDown() override {
    panel = nullptr;
    Fixture::TearDown();
  }
  OMEngine::Effect& effect(std::size_t i) { return plugin->currentPerformance()->effects[i]; }
  KVUi::Undo::Queue& queue() { return editor().undoQueue(); }

  KVLib::Ref<FXPanel> panel;
};

TEST_F(EffectsPanel, SixEditorsAndTheirHeaders) {
  ASSERT_EQ(panel->children().size(), 6u);
  auto* grid = dynamic_cast<KVUi::GridBagLayout2*>(panel->layout().get());
  ASSERT_NE(grid, nullptr);
  for (std::size_t i = 0; i < 6; ++i) {
    FXEditor& e = panel->editor(i);
    EXPECT_EQ(e.index(), int(i));
    const KVUi::GridBagContraints* c = grid->constraintsOf(&e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::pair(c->gridx, c->gridy), std::pair(int(i % 2), int(i / 2))) << i;
    EXPECT_EQ(c->weightValues, (std::pair(0.0, -1.0)));
    ASSERT_NE(e.controls(), nullptr) << i;
  }
  // The header of unit 1 in its order; the mix placeholders hold the wet and dry controls.
  FXEditor& e1 = panel->editor(1);
  std::vector<std::int32_t> ids;
  for (const auto& c : e1.header().children()) ids.push_back(c->id());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{FXIds::bypass, FXIds::mute, 0, 0, FXIds::output, 0, FXIds::presetToggle, 0,
                                             FXIds::wet, 0, FXIds::dry}));
  EXPECT_NE(dynamic_cast<KVUi::Dial*>(child(e1.header(), FXIds::wet)), nullptr);
  // Only the unit's own effect bus is greyed in its destination menu.
  const auto outputs = std::int32_t(KVPlug::BusSelection::layout().outputs.size());
  for (std::size_t i : {0u, 2u}) {
    std::vector<int> greyed;
    for (const auto& item : panel->editor(i).outputMenu().items())
      if (item->has(KVUi::Menu::Item::Grayed)) greyed.push_back(item->id - 1);
    EXPECT_EQ(greyed, std::vector<int>{outputs + int(i)}) << i;
  }
  // Presets: two tabs; disabled for an empty unit.
  EXPECT_EQ(e1.tabs().tabCount(), 2u);
  EXPECT_TRUE(e1.tabs().page(1)->isEnabled());
  EXPECT_FALSE(panel->editor(0).tabs().page(1)->isEnabled());
}

// Chorus to Delay: one step "FX type"; wet, dry and the switches carry over, the destination
// goes to 0; the controls are rebuilt, the presets tab shown off; undo brings back the chorus
// object itself with its destination. The same type again is no step; another unit's switch
// rebuilds nothing here.
TEST_F(EffectsPanel, TypeSwitchIsOneUndoStep) {
  {
    OM::Ui::ProductLock lock(editor().root());
    effect(1).param(0).set(effect(1).param(0).fromString("0.25"));
    effect(1).bypass = true;
    effect(1).output = 2;
  }
  const auto chorus = effect(1).unit();
  const std::string wet = effect(1).param(0).toString(effect(1).param(0).get());
  FXEditor& e = panel->editor(1);
  KVUi::Component* before = e.controls();
  KVUi::Component* otherBefore = panel->editor(3).controls();
  e.presetToggle().setSelected(true);
  EXPECT_EQ(e.tabs().selectedIndex(), 1u);

  e.typeMenu().model()->setValue(KVUi::Value(std::string("Delay")));
  EXPECT_EQ(effect(1).type(), FxType::Delay);
  EXPECT_EQ(queue().position(), 1u);
  EXPECT_EQ(queue().undoName(), "FX type");
  EXPECT_EQ(effect(1).param(0).toString(effect(1).param(0).get()), wet);
  EXPECT_TRUE(effect(1).bypass);
  EXPECT_EQ(effect(1).output, 0);
  EXPECT_TRUE(plugin->hasSendProcessor(1));
  EXPECT_NE(e.controls(), before);
  EXPECT_EQ(panel->editor(3).controls(), otherBefore);
  EXPECT_FALSE(e.presetToggle().isSelected());
  EXPECT_EQ(e.tabs().selectedIndex(), 0u);
  EXPECT_EQ(e.typeMenu().model()->value().toString(), "Delay");

  e.typeMenu().model()->setValue(KVUi::Value(std::string("Delay")));
  EXPECT_EQ(queue().position(), 1u);

  editor().undo();
  EXPECT_EQ(effect(1).type(), FxType::Chorus);
  EXPECT_EQ(effect(1).unit(), chorus);
  EXPECT_EQ(effect(1).output, 2);
  EXPECT_EQ(e.typeMenu().model()->value().toString(), "Chorus");
  editor().redo();
  EXPECT_EQ(effect(1).type(), FxType::Delay);
  // To none: the processor goes.
  e.typeMenu().model()->setValue(KVUi::Value(std::string("<none>")));
  EXPECT_FALSE(plugin->hasSendProcessor(1));
  EXPECT_FALSE(e.tabs().page(1)->isEnabled());
}

// Bypass and mute change their flags at once and make no undo step.
TEST_F(EffectsPanel, SwitchesStoreWithoutAStep) {
  FXEditor& e = panel->editor(1);
  for (std::int32_t id : {FXIds::bypass, FXIds::mute}) {
    auto* b = dynamic_cast<KVUi::Button*>(child(e.header(), id));
    ASSERT_NE(b, nullptr);
    b->setSelected(true);
  }
  EXPECT_TRUE(effect(1).bypass);
  EXPECT_TRUE(effect(1).mute);
  EXPECT_EQ(queue().position(), 0u);
}

// A parameter gesture while no effect is current: the unit becomes current and the gesture one
// step of the effect parameters (it used to fail on the missing selection).
TEST_F(EffectsPanel, ParameterGestureWithNothingSelected) {
  sharedState(editor()).effectSelection().clearAndNotify();
  FXEditor& e = panel->editor(1);
  auto* dial = firstOf<KVUi::Dial>(*e.controls());
  ASSERT_NE(dial, nullptr);
  const std::int64_t start = dial->model()->number();
  dial->beginEdit();
  dial->model()->setNumber(start == dial->model()->minimum() ? dial->model()->maximum() : dial->model()->minimum());
  dial->endEdit();
  EXPECT_EQ(sharedState(editor()).effectSelection().lead(), 1u);
  EXPECT_EQ(queue().position(), 1u);
  EXPECT_EQ(queue().undoName(), "Effect parameters");
  editor().undo();
  EXPECT_EQ(dial->model()->number(), start);

  // The wet dial in the header is one of them: one step, and automatable.
  auto* wet = dynamic_cast<KVUi::Dial*>(child(e.header(), FXIds::wet));
  ASSERT_NE(wet, nullptr);
  sharedState(editor()).effectSelection().clearAndNotify();
  const std::int64_t dry = wet->model()->number();
  wet->beginEdit();
  wet->model()->setNumber(dry == wet->model()->minimum() ? wet->model()->maximum() : wet->model()->minimum());
  wet->endEdit();
  EXPECT_EQ(queue().position(), 1u);
  editor().undo();
  EXPECT_EQ(wet->model()->number(), dry);

  // A text typed for a parameter is one step too.
  e.setParameterText(*effect(1).unit(), 0, "0.5");
  EXPECT_EQ(queue().position(), 1u);
}

// The convolution's impulse file chosen through its field, twice: each choice one step of the
// effect parameters; undo gives the file before back and redo the new one again.
TEST_F(EffectsPanel, AnImpulseFileChosenOnThePageIsUndoneAndRedone) {
  for (const char* name : {"hall.wav", "room.wav"}) ModelTest::soxSine(path(name), 200);
  FXEditor& e = panel->editor(1);
  e.typeMenu().model()->setValue(KVUi::Value(std::string("CVerb")));
  ASSERT_EQ(effect(1).type(), FxType::CVerb);
  queue().clear();
  sharedState(editor()).effectSelection().clearAndNotify();
  KVUi::TextField* field = nullptr;
  std::function<void(KVUi::Component&)> walk = [&](KVUi::Component& c) {
    for (const auto& child : c.children()) {
      if (auto* t = dynamic_cast<KVUi::TextField*>(child.get()); t && !field) field = t;
      walk(*child);
    }
  };
  walk(*e.controls());
  ASSERT_NE(field, nullptr) << "the impulse file's field";
  std::string answer;
  KVUi::FileSelector::setScriptedAnswer([&](KVUi::FileSelector::Options&, KVUi::FileSelectCallbacks*) {
    return std::optional<std::vector<std::string>>(std::vector<std::string>{answer});
  });
  auto choose = [&](const char* name) {
    answer = path(name);
    KVUi::MouseEvent click;
    click.source = field;
    click.tag = KVUi::MouseEvent::Clicked;
    click.button = 1;
    field->processMouseEvent(click);
  };
  auto file = [&] { return std::string(effect(1).unit()->textParam(0)); };
  choose("hall.wav");
  EXPECT_EQ(file(), path("hall.wav"));
  EXPECT_EQ(sharedState(editor()).effectSelection().lead(), 1u) << "the unit became current";
  choose("room.wav");
  EXPECT_EQ(file(), path("room.wav"));
  EXPECT_EQ(queue().position(), 2u);
  EXPECT_EQ(queue().undoName(), "Effect parameters");
  editor().undo();
  EXPECT_EQ(file(), path("hall.wav"));
  editor().undo();
  EXPECT_EQ(file(), "");
  editor().redo();
  EXPECT_EQ(file(), path("hall.wav"));
  editor().redo();
  EXPECT_EQ(file(), path("room.wav")) << "redo brings the new file back";
  KVUi::FileSelector::setScriptedAnswer({});
}

// Without a performance there is no effect to edit: the editors are disabled and a gesture on
// a control left from before opens no edit.
TEST_F(EffectsPanel, NoPerformanceDisablesTheEditors) {
  FXEditor& e = panel->editor(1);
  auto* dial = firstOf<KVUi::Dial>(*e.controls());
  ASSERT_NE(dial, nullptr);
  plugin->editedBank().currentPerformance = nullptr;
  editor().notify(State::ActivePerformance, OM::Ui::EditorTags::editChange);
  EXPECT_FALSE(e.isEnabled());
  sharedState(editor()).effectSelection().clearAndNotify();
  dial->beginEdit();
  dial->endEdit();
  EXPECT_FALSE(e.editing().isEditing());
  EXPECT_EQ(queue().position(), 0u);
}

} // namespace

namespace {

// Wheel notches on a parameter dial of unit 4 through a frame's dispatch, with unit 2 the
// current effect: unit 4 becomes the lead without dropping 2, and the burst is one step of
// unit 4's parameters once 800 ms pass.
TEST_F(EffectsPanel, WheelBurstOnADialOfAnotherUnit) {
  {
    OM::Ui::ProductLock lock(editor().root());
    effect(4).setType(FxType::Chorus);
  }
  editor().notify(State::ActivePerformance, OM::Ui::EditorTags::editChange);
  sharedState(editor()).effectSelection().selectAndNotify(2, true);
  auto frame = KVLib::makeRef<KVUi::Frame>();
  frame->add(KVLib::Ref<KVUi::Component>(panel.get()));
  frame->setBounds({0, 0, 2000, 1500});
  // Laid out from the top down, as the first paint would.
  std::function<void(KVUi::Component&)> packAll = [&](KVUi::Component& c) {
    c.pack();
    for (const auto& k : c.children()) packAll(*k);
  };
  packAll(*frame);
  auto* dial = firstOf<KVUi::Dial>(*panel->editor(4).controls());
  ASSERT_NE(dial, nullptr);
  ASSERT_TRUE(dial->isAttached());
  const std::int64_t start = dial->model()->number();
  // Without a skin a dial has no size: it gets one in a corner that nothing else covers, and
  // its containers reach it.
  dial->setBounds({3900, 2900, 3940, 2940});
  for (KVUi::Component* c = dial->parent(); c && c != frame.get(); c = c->parent()) c->setBounds({0, 0, 4000, 3000});
  frame->setBounds({0, 0, 4000, 3000});
  const KVUi::Point at{3920, 2920};
  ASSERT_EQ(frame->componentAt(at), dial);
  for (int i = 0; i < 3; ++i) {
    KVUi::MouseWheelEvent e;
    e.tag = KVUi::MouseWheelEvent::Vertical;
    e.delta = start > dial->model()->minimum() ? -1 : 1;
    e.point = at;
    frame->dispatchMouseWheelEvent(e);
    KVUi::Timer::advanceClock(300);
  }
  ASSERT_NE(dial->model()->number(), start) << "the notches reached the dial";
  const auto& selection = sharedState(editor()).effectSelection();
  EXPECT_EQ(selection.lead(), 4u);
  EXPECT_TRUE(selection.contains(2));
  EXPECT_EQ(queue().position(), 0u);
  KVUi::Timer::advanceClock(600);
  EXPECT_EQ(queue().position(), 1u);
  editor().undo();
  EXPECT_EQ(dial->model()->number(), start);
  frame->removeAll();
}

} // namespace

namespace {

// The slot sends to FX 1, whose unit is switched to "Delay" on the page: a short note comes
// back after it ended, as an echo; undo gives the empty unit back and the tail is silent again.
TEST_F(EffectsPanel, ADelayChosenOnThePageEchoesAndUndoSilencesIt) {
  OM::Performance& perf = *plugin->currentPerformance();
  {
    OM::Ui::ProductLock lock(editor().root());
    perf.slots[0]->sends[0].dest = plugin->outputBusCount();
    perf.slots[0]->sends[0].level = 1.0f;
    effect(0).output = 0;
  }
  // The energy of the main output from 100 ms after a 20 ms note to one second.
  const auto tail = [&] {
    host->block(256, {KVTest::midi(0x90, 0, 40, 127, 0)});
    double energy = 0;
    for (int frame = 256, n = 0; frame < 48000; frame += 256, ++n) {
      if (frame == 1024) host->block(256, {KVTest::midi(0x80, 0, 40, 0, 0)});
      else host->block(256);
      if (frame >= 4800 + 960)
        for (const auto& channel : host->outputs()) for (float v : channel) energy += double(v) * v;
    }
    return energy;
  };
  const double none = tail();
  panel->editor(0).typeMenu().model()->setValue(KVUi::Value(std::string("Delay")));
  ASSERT_EQ(effect(0).type(), FxType::Delay);
  const double echoed = tail();
  editor().undo();
  ASSERT_EQ(effect(0).type(), FxType::None);
  const double after = tail();
  EXPECT_GT(echoed, 100 * (none + 1e-9)) << none << " " << echoed;
  EXPECT_LT(after, 1e-6 + 2 * none) << after;
}

} // namespace

namespace {

// Focus entering unit 3's editor makes 3 the current and only selected effect; a pick in its
// destination menu with nothing selected makes it current too and throws nothing.
TEST_F(EffectsPanel, FocusAndDestinationPicksMakeTheUnitCurrent) {
  auto& selection = sharedState(editor()).effectSelection();
  selection.selectAndNotify(1, true);
  selection.selectAndNotify(2, false);
  KVUi::Event::Object<KVUi::Component> focus;
  focus.source = &panel->editor(3).header();
  focus.tag = KVUi::Tags::focusGained;
  panel->editor(3).notify(focus);
  EXPECT_EQ(selection.lead(), 3u);
  EXPECT_EQ(selection.size(), 1u);

  selection.clearAndNotify();
  KVUi::Menu& out = panel->editor(2).outputMenu();
  out.beginEdit();
  EXPECT_NO_THROW(out.model()->setValue(out.items()[2]->value));
  out.endEdit();
  EXPECT_EQ(selection.lead(), 2u);
  EXPECT_EQ(effect(2).output, 1);
  // Its own bus is refused.
  const auto own = std::int32_t(KVPlug::BusSelection::layout().outputs.size()) + 2;
  out.model()->setValue(out.items()[std::size_t(own + 1)]->value);
  EXPECT_EQ(effect(2).output, 1);
}

} // namespace

namespace {

// A preset of the chorus unit saved, the unit changed, the preset picked in its browser: the unit
// takes the preset's settings in one step "FX params", and undo gives the changed unit back.
TEST_F(EffectsPanel, APresetPickedIsOneStepAndUndoGivesTheUnitBack) {
  OM::Ui::FXEditor& fx = panel->editor(1);
  ASSERT_GE(fx.tabs().tabCount(), 2u);
  auto* browser = dynamic_cast<KVPlug::Uix::PresetBrowser*>(fx.tabs().page(1).get());
  ASSERT_NE(browser, nullptr);
  KVPlug::FX::Unit& unit = *effect(1).unit();
  ASSERT_GE(unit.paramCount(), 3u);
  const auto saved = unit.clone();
  const std::size_t row = browser->wrapper()->presets().size();
  browser->wrapper()->newPreset(std::any(KVPlug::FX::Unit::Preset(unit)), std::nullopt);
  ASSERT_EQ(browser->wrapper()->presets().size(), row + 1);
  // Every parameter but wet and dry moved off the saved settings.
  for (std::size_t i = 2; i < unit.paramCount(); ++i) {
    const std::string before = unit.param(i).toString(unit.param(i).get());
    fx.setParameterText(unit, i, before == "0" ? "1" : "0");
  }
  ASSERT_FALSE(unit == *saved) << "the settings changed";
  const auto changed = unit.clone();
  queue().clear();
  browser->selection().select(row, KVUi::ListSelectionModel::Replace);
  EXPECT_TRUE(*effect(1).unit() == *saved) << "the preset's settings";
  EXPECT_EQ(queue().position(), 1u);
  editor().undo();
  EXPECT_TRUE(*effect(1).unit() == *changed) << "undo gives the changed settings back";
  editor().redo();
  EXPECT_TRUE(*effect(1).unit() == *saved);
}

} // namespace
