// The arpeggiator tab over a slot: the field models' limits and texts, the pattern selector
// and the controls that follow the current pattern, gestures and grid edits as single undo
// steps "Arpeggiator settings" that bring back pattern, index and on switch, and the pattern
// presets (save, apply to another pattern, the differs test).
#include "paneltest.h"

#include <om/ui/core/product.h>
#include <om/ui/panels/arp/arp.h>

#include <om/automation/mappingkey.h>

#include <kvlib/text/lexical.h>
#include <kvplug/uix/presetswrapper.h>
#include <kvui/components/events.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textslider.h>


#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using OM::Ui::ArpPanel;
using OM::Ui::State;
using Params = KVPlug::FX::Arpeggiator::Params;

class ArpTab : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    program("P");
    install(build.bank({{"Perf", {{0, "P"}}}}));
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->editedBank().currentPerformance->slots[0]);
    panel = KVLib::makeRef<ArpPanel>(*slot);
  }
  void TearDown() override {
    panel = nullptr;
    slot.reset();
    Fixture::TearDown();
  }
  OM::ProgramSlot& s() { return slot->slot(); }
  KVUi::Undo::Queue& queue() { return editor().undoQueue(); }
  void poll() { editor().pollSource().poll(); }

  std::unique_ptr<OM::Ui::SlotEditor> slot;
  KVLib::Ref<ArpPanel> panel;
};

// What typed text and written numbers store, and how values read as text.
TEST_F(ArpTab, FieldLimitsAndTexts) {
  const struct {
    const char* model;
    const char* text;
    std::int64_t stored;
  } typed[] = {
      {"size", "0", 1},       {"size", "40", 32},       {"size", "", 1},        {"octave", "-1", 0},
      {"octave", "7", 4},     {"length", "50", 5000},   {"length", "0.25", 2500}, {"length", "1.5", 10000},
      {"length", "-0.2", 0},  {"shuffle", "", 10000},   {"strum", "50 %", 5000}, {"rate", "1/16T", 35},
      {"rate", "16/1.", 0},   {"mode", "Poly", 5},      {"mode", "", 0},
  };
  for (const auto& t : typed) {
    OM::Ui::ArpFieldModel& m = panel->model(t.model);
    m.setValue(KVUi::Value(std::string(t.text)));
    EXPECT_EQ(m.number(), t.stored) << t.model << " '" << t.text << "'";
  }
  EXPECT_FLOAT_EQ(panel->pattern().length, 0.0f);
  EXPECT_EQ(panel->pattern().rate, KVPlug::BeatTraits::Length(0));
  // Text that does not read leaves the field as it was.
  panel->model("size").setValue(KVUi::Value(std::string("12")));
  EXPECT_THROW(panel->model("size").setValue(KVUi::Value(std::string("many"))), KVLib::bad_lexical_cast);
  EXPECT_THROW(panel->model("length").setValue(KVUi::Value(std::string("loud"))), KVLib::bad_lexical_cast);
  EXPECT_EQ(panel->pattern().size, 12);
  try {
    panel->model("mode").setValue(KVUi::Value(std::string("Sideways")));
    ADD_FAILURE() << "a mode without a name was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "Could not match input: Sideways");
  }
  // Numbers past an enumeration are refused; past a plain range, clamped.
  EXPECT_THROW(panel->model("mode").storeNumber(6), std::out_of_range);
  EXPECT_THROW(panel->model("rate").storeNumber(45), std::out_of_range);
  panel->model("pattern").storeNumber(9);
  EXPECT_EQ(s().arpPattern, 7);
  // As text: levels as rounded percentages, enumerations by name.
  panel->model("strum").setValue(KVUi::Value(std::string("0.5")));
  EXPECT_EQ(panel->model("strum").value().toString(), "50%");
  EXPECT_EQ(panel->model("rate").valueOf(34).toString(), "1/16");
  // The rate menu: dotted, plain and triplet lengths in three columns of fifteen.
  auto* rate = dynamic_cast<KVUi::Menu*>(panel->control("arp-rate"));
  ASSERT_NE(rate, nullptr);
  ASSERT_EQ(rate->items().size(), 45u);
  const std::pair<std::size_t, const char*> rows[] = {{0, "16/1."}, {14, "1/128."}, {15, "16/1"}, {29, "1/128"}, {30, "16/1T"}, {44, "1/128T"}};
  for (const auto& [i, name] : rows) EXPECT_EQ(rate->items()[i]->caption(), name) << i;
}

// Pattern button 3 makes pattern index 2 current; the controls read pattern 3 from then on.
// The click is one step, and undo takes the index back.
TEST_F(ArpTab, PatternSelectorAndUndo) {
  {
    OM::Ui::ProductLock lock(slot->root());
    s().arpPatterns[2].size = 5;
    s().arpPatterns[2].octave = 3;
  }
  std::vector<KVUi::Button*> buttons;
  std::function<void(KVUi::Component&)> collect = [&](KVUi::Component& c) {
    for (const auto& k : c.children()) {
      if (auto* b = dynamic_cast<KVUi::Button*>(k.get()); b && b->group()) buttons.push_back(b);
      collect(*k);
    }
  };
  collect(*panel);
  ASSERT_EQ(buttons.size(), 8u);
  // A click: press and release over the button.
  KVUi::MouseEvent e;
  e.source = buttons[2];
  e.button = 1;
  e.state = KVUi::ButtonState::Left;
  e.tag = KVUi::MouseEvent::Pressed;
  buttons[2]->mousePressed(e);
  e.state = 0;
  e.tag = KVUi::MouseEvent::Released;
  buttons[2]->mouseReleased(e);
  EXPECT_EQ(s().arpPattern, 2);
  poll();
  EXPECT_EQ(panel->model("size").number(), 5);
  EXPECT_EQ(panel->model("octave").number(), 3);
  ASSERT_EQ(queue().position(), 1u);
  EXPECT_EQ(queue().undoName(), "Arpeggiator settings");
  editor().undo();
  EXPECT_EQ(s().arpPattern, 0);
}

// A length gesture with the arpeggiator switched on in it: one step; undo restores length,
// pattern index and on switch together. A grid edit is a step of its own.
TEST_F(ArpTab, GesturesAreOneStepEach) {
  auto* dial = dynamic_cast<KVUi::Dial*>(panel->control("arp-length"));
  ASSERT_NE(dial, nullptr);
  const Params before = panel->pattern();
  dial->beginEdit();
  dial->model()->setNumber(2500);
  panel->model("on").setNumber(1);
  panel->model("pattern").setNumber(3);
  dial->endEdit();
  EXPECT_FLOAT_EQ(s().arpPatterns[0].length, 0.25f);
  ASSERT_EQ(queue().position(), 1u);
  EXPECT_EQ(queue().undoName(), "Arpeggiator settings");

  Params grid = panel->pattern();
  grid.size = 7;
  grid.steps[1].velocity = 30;
  panel->grid().replacePattern(grid);
  EXPECT_EQ(panel->pattern(), grid);
  EXPECT_EQ(queue().position(), 2u);
  editor().undo();
  EXPECT_EQ(s().arpPatterns[3], Params{});
  editor().undo();
  EXPECT_EQ(s().arpPatterns[0], before);
  EXPECT_EQ(s().arpPattern, 0);
  EXPECT_FALSE(s().arpOn);
}

// Saved while pattern 2 is current, applied to pattern 7: the two are equal, nothing else
// moved, the differs test answers false; after a step edit it answers true; undo brings
// pattern 7 back in one step.
TEST_F(ArpTab, PatternPresets) {
  Params two;
  two.size = 9;
  two.mode = KVPlug::FX::Arpeggiator::Mode::Random;
  two.steps[4].velocity = 12;
  {
    OM::Ui::ProductLock lock(slot->root());
    s().arpPatterns[1] = two;
    s().arpPattern = 1;
  }
  const auto& actions = panel->presetActions();
  const std::size_t rows = editor().presets().get<Params>().size();
  actions.create();
  ASSERT_EQ(editor().presets().get<Params>().size(), rows + 1);
  const std::size_t preset = rows;
  EXPECT_FALSE(actions.modified(preset, true) && !editor().presets().get<Params>()[preset].isModified());
  {
    OM::Ui::ProductLock lock(slot->root());
    s().arpPattern = 6;
  }
  const std::size_t stepsBefore = queue().position();
  actions.load(preset);
  EXPECT_EQ(s().arpPatterns[6], two);
  EXPECT_EQ(s().arpPatterns[1], two);
  for (std::size_t i : {0u, 2u, 3u, 4u, 5u, 7u}) EXPECT_EQ(s().arpPatterns[i], Params{}) << i;
  EXPECT_EQ(s().arpPattern, 6);
  EXPECT_EQ(queue().position(), stepsBefore + 1);
  EXPECT_EQ(queue().undoName(), "Arpeggiator settings");
  // The differs test: only a compare looks at the pattern.
  const bool unsaved = editor().presets().get<Params>()[preset].isModified();
  EXPECT_EQ(actions.modified(preset, true), unsaved);
  Params moved = panel->pattern();
  moved.steps[0].velocity = 1;
  panel->storePattern(moved);
  EXPECT_TRUE(actions.modified(preset, true));
  EXPECT_EQ(actions.modified(preset, false), unsaved);
  editor().undo();
  EXPECT_EQ(s().arpPatterns[6], Params{});
  EXPECT_EQ(s().arpPattern, 6);
}

} // namespace

namespace {

// The frames at which sound starts again after at least `gap` silent frames.
std::vector<int> onsets(const std::vector<float>& out, int gap) {
  std::vector<int> at;
  int silent = gap;
  for (int i = 0; i < int(out.size()); ++i) {
    if (std::fabs(out[std::size_t(i)]) > 1e-4f) {
      if (silent >= gap) at.push_back(i);
      silent = 0;
    } else {
      ++silent;
    }
  }
  return at;
}

// Switched on from the tab's button, with a chord held at 120 beats a minute: the notes start
// every sixteenth (6000 frames at 48 kHz), and undo switches the arpeggiator off again.
TEST_F(ArpTab, OnWithAHeldChordStepsAtTheRate) {
  auto* on = dynamic_cast<KVUi::Button*>(panel->control("arp-on"));
  ASSERT_NE(on, nullptr);
  KVUi::MouseEvent e;
  e.source = on;
  e.button = 1;
  e.state = KVUi::ButtonState::Left;
  e.tag = KVUi::MouseEvent::Pressed;
  on->mousePressed(e);
  e.state = 0;
  e.tag = KVUi::MouseEvent::Released;
  on->mouseReleased(e);
  ASSERT_TRUE(s().arpOn);
  ASSERT_EQ(queue().position(), 1u);
  const auto render = [&] {
    host->transport.tempo = 120;
    host->transport.playing = true;
    std::vector<float> out;
    host->block(256, {KVTest::midi(0x90, 0, 40, 100, 0), KVTest::midi(0x90, 0, 44, 100, 0)});
    for (int frame = 0; frame < 4 * 6000 + 3000; frame += 256) {
      if (frame) host->block(256);
      out.insert(out.end(), host->outputs()[0].begin(), host->outputs()[0].end());
    }
    host->block(256, {KVTest::midi(0x80, 0, 40, 0, 0), KVTest::midi(0x80, 0, 44, 0, 0)});
    for (int i = 0; i < 200; ++i) host->block(256);
    return out;
  };
  const std::vector<int> steps = onsets(render(), 1500);
  ASSERT_GE(steps.size(), 4u);
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_NEAR(steps[i] - steps[i - 1], 6000, 2) << i;
  editor().undo();
  EXPECT_FALSE(s().arpOn);
  EXPECT_EQ(onsets(render(), 1500).size(), 1u) << "the chord sounds once";
}

} // namespace

namespace {

// A host's automation of the size (the parameter its key stands for, written as the host's
// block does, under the plug-in mutex) shows in the size control on the open window's next idle
// tick, with no undo step.
TEST_F(ArpTab, HostAutomationShowsOnTheNextTick) {
  auto* size = dynamic_cast<KVUi::TextSlider*>(panel->control("arp-size"));
  ASSERT_NE(size, nullptr);
  int changes = 0;
  auto seen = size->model()->addChangeListener([&](const KVUi::ValueModelEvent&) { ++changes; });
  const auto parameter = OM::key_to_parameter({&s(), OM::Mapped::ArpSize});
  editor().setActive(true);  // the window is open
  changes = 0;
  {
    std::lock_guard lock(plugin->mutex);
    parameter->set(std::int32_t(5));
  }
  EXPECT_EQ(changes, 0);
  tick(2);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(size->model()->number(), 5);
  EXPECT_EQ(queue().size(), 0u);
}

} // namespace
