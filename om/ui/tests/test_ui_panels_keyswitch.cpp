// The key-switch controls over the selected groups: typed text read per field type, the number
// views, a key switch made at the first write with a new switch's values and only the edited
// field written, "Remove" as one undo step, and the controls enabled while the lead group's
// switch is on.
#include "paneltest.h"
#include "soundvoices.h"

#include <om/ui/panels/grouplist/keyswitch.h>

#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

using namespace EditorTest;
using OM::Ui::KeySwitchEditor;
using OM::Ui::KeySwitchModels;
using OM::Ui::SlotEditor;
using KS = OMEngine::KeySwitch;

namespace {

class KeySwitches : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S", {{"a"}}}, {"G1", "S", {{"b"}}}, {"G2", "S", {{"c"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    editor().setActive(true);
    models = std::make_unique<KeySwitchModels>(*se);
  }
  void TearDown() override {
    models.reset();
    se.reset();
    PanelFixture::TearDown();
  }
  // The lead is the last given.
  void select(const std::vector<std::size_t>& indices) {
    se->groups().clearAndNotify();
    for (std::size_t i : indices) se->groups().selectAndNotify(i, false);
  }
  OM::Group& group(std::size_t i) { return *p->groups.at(i); }
  KS& giveSwitch(std::size_t i) {
    group(i).setKeySwitch(std::make_unique<KS>());
    return *group(i).switcher();
  }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<SlotEditor> se;
  std::unique_ptr<KeySwitchModels> models;
};

struct TextCase {
  const char* field;
  std::shared_ptr<KVUi::NumberModel> KeySwitchModels::* model;
  std::function<double(const KS&)> read;
  std::string text;
  std::optional<double> stored;  // none: refused, nothing written
};

TEST_F(KeySwitches, TypedTextIsReadAsTheFieldsTypeReadsIt) {
  auto seq = [](const KS& k) { return double(k.seqPos); };
  auto bpm = [](const KS& k) { return double(k.bpmLo); };
  auto key = [](const KS& k) { return double(k.keyLo); };
  auto rr = [](const KS& k) { return double(k.roundRobinSource); };
  auto rand = [](const KS& k) { return double(k.randHi); };
  auto range = [](const KS& k) { return double(k.rangeHi); };
  auto on = [](const KS& k) { return double(k.enabled); };
  const TextCase cases[] = {
      {"seq-pos", &KeySwitchModels::seqPos, seq, "0x20", 32},
      {"seq-pos", &KeySwitchModels::seqPos, seq, "010", 8},
      {"seq-pos", &KeySwitchModels::seqPos, seq, "300", 100},
      {"seq-pos", &KeySwitchModels::seqPos, seq, "", 0},
      {"bpm-lo", &KeySwitchModels::bpmLo, bpm, "600", 500},
      {"bpm-lo", &KeySwitchModels::bpmLo, bpm, "-3", 0},
      {"bpm-lo", &KeySwitchModels::bpmLo, bpm, "90.5", 90.5},
      {"bpm-lo", &KeySwitchModels::bpmLo, bpm, "fast", std::nullopt},
      {"key-lo", &KeySwitchModels::keyLo, key, "no", -1},
      {"key-lo", &KeySwitchModels::keyLo, key, "", -1},
      {"key-lo", &KeySwitchModels::keyLo, key, "60", 60},
      {"round-robin-source", &KeySwitchModels::roundRobinSource, rr, "R", 1},
      {"round-robin-source", &KeySwitchModels::roundRobinSource, rr, "Region", 1},
      {"round-robin-source", &KeySwitchModels::roundRobinSource, rr, "MIDI", 4},
      {"round-robin-source", &KeySwitchModels::roundRobinSource, rr, "region", std::nullopt},
      {"rand-hi", &KeySwitchModels::randHi, rand, "0.25", 0.25},
      {"rand-hi", &KeySwitchModels::randHi, rand, "7", 1},
      {"range-hi", &KeySwitchModels::rangeHi, range, "100", 100},
      {"enabled", &KeySwitchModels::enabled, on, "true", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
    KS& k = giveSwitch(0);
    k.seqPos = 5, k.bpmLo = 33, k.keyLo = 12, k.roundRobinSource = OMEngine::RRSource::Group, k.randHi = 0.5f;
    k.rangeHi = 9;
    const double before = c.read(k);
    select({0});
    KVUi::NumberModel& m = *((*models).*c.model);
    if (c.stored) {
      m.setValue(KVUi::Value(c.text));
      EXPECT_NEAR(c.read(*group(0).keySwitch()), *c.stored, 1e-6);
    } else {
      EXPECT_ANY_THROW(m.setValue(KVUi::Value(c.text)));
      EXPECT_EQ(c.read(*group(0).keySwitch()), before);
    }
  }
}

struct ViewCase {
  const char* field;
  std::shared_ptr<KVUi::NumberModel> KeySwitchModels::* model;
  std::int64_t minimum, maximum, stepMode;
  std::int64_t stepped;  // one step up from 0
};

TEST_F(KeySwitches, NumberViewsOfTheFields) {
  const ViewCase cases[] = {
      {"rand-lo", &KeySwitchModels::randLo, 0, 10000, 1, 100},   // 0.01
      {"bpm-lo", &KeySwitchModels::bpmLo, 0, 50000, 1, 500},     // 5 beats per minute
      {"seq-pos", &KeySwitchModels::seqPos, 0, 100, 0, 1},
      {"round-robin-source", &KeySwitchModels::roundRobinSource, 0, 4, 2, 1},
      {"source", &KeySwitchModels::source, 0, 292, 2, 1},
      {"key-lo", &KeySwitchModels::keyLo, -1, 127, 0, 0},
      {"range-lo", &KeySwitchModels::rangeLo, 0, 127, 0, 1},
  };
  select({0});
  giveSwitch(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    KVUi::NumberModel& m = *((*models).*c.model);
    EXPECT_EQ(m.minimum(), c.minimum);
    EXPECT_EQ(m.maximum(), c.maximum);
    EXPECT_EQ(m.stepping().mode, c.stepMode);
    if (c.minimum == 0) {
      m.setNumber(0);
      EXPECT_EQ(m.stepBy(m.stepping(), 1), c.stepped);
    }
  }
  // Truncated, not rounded.
  group(0).switcher()->randLo = 0.99999f;
  EXPECT_EQ(models->randLo->number(), 9999);
  models->bpmLo->setNumber(12345);
  EXPECT_FLOAT_EQ(group(0).keySwitch()->bpmLo, 123.45f);
}

TEST_F(KeySwitches, TheFirstWriteGivesASwitchWithNewValuesAndOnlyTheEditedFieldChanges) {
  KS& own = giveSwitch(0);
  own.keyLo = 10, own.bpmHi = 120, own.enabled = true;
  select({1, 2, 0});
  models->bpmLo->setValue(KVUi::Value(std::string("90")));
  for (std::size_t i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    ASSERT_NE(group(i).keySwitch(), nullptr);
    EXPECT_FLOAT_EQ(group(i).keySwitch()->bpmLo, 90.0f);
  }
  EXPECT_EQ(group(0).keySwitch()->keyLo, 10);
  EXPECT_FLOAT_EQ(group(0).keySwitch()->bpmHi, 120.0f);
  EXPECT_TRUE(group(0).keySwitch()->enabled);
  for (std::size_t i : {1, 2}) {
    KS expected;
    expected.bpmLo = 90;
    EXPECT_TRUE(*group(i).keySwitch() == expected) << i;
  }
  EXPECT_TRUE(p->isModified());
}

TEST_F(KeySwitches, NoGroupSelectedShowsANewSwitchAndWritesNothing) {
  giveSwitch(0).keyLo = 40;
  select({});
  EXPECT_EQ(models->keyLo->number(), -1);
  models->keyLo->setNumber(50);
  EXPECT_EQ(group(0).keySwitch()->keyLo, 40);
  EXPECT_EQ(group(1).keySwitch(), nullptr);
}

TEST_F(KeySwitches, RemoveTakesEverySelectedSwitchInOneUndoStep) {
  giveSwitch(0).keyLo = 20;
  giveSwitch(2).seqPos = 3;
  select({0, 1, 2});
  const std::size_t steps = editor().undoQueue().size();
  OM::Ui::removeKeySwitches(*se);
  for (std::size_t i : {0, 1, 2}) EXPECT_EQ(group(i).keySwitch(), nullptr) << i;
  EXPECT_EQ(editor().undoQueue().size(), steps + 1);
  editor().undo();
  ASSERT_NE(group(0).keySwitch(), nullptr);
  EXPECT_EQ(group(0).keySwitch()->keyLo, 20);
  EXPECT_EQ(group(1).keySwitch(), nullptr);
  ASSERT_NE(group(2).keySwitch(), nullptr);
  EXPECT_EQ(group(2).keySwitch()->seqPos, 3);
}

// The editor's controls in the order they were added; labels left out.
std::vector<KVUi::Component*> controls(KeySwitchEditor& e) {
  std::vector<KVUi::Component*> out;
  for (const auto& c : e.children())
    if (!std::holds_alternative<std::monostate>(c->tooltipValue())) out.push_back(c.get());
  return out;
}
std::size_t enabledCount(const std::vector<KVUi::Component*>& cs) {
  std::size_t n = 0;
  for (auto* c : cs) n += c->isEnabled();
  return n;
}

TEST_F(KeySwitches, ControlsFollowTheLeadGroupsSwitchAtItsThreeTriggers) {
  giveSwitch(0).enabled = true;
  giveSwitch(1);
  select({0});
  auto panel = KVLib::makeRef<KeySwitchEditor>(*se);
  auto cs = controls(*panel);
  ASSERT_EQ(cs.size(), 20u);
  EXPECT_EQ(enabledCount(cs), 20u);
  // The group selection: the lead's switch is off.
  select({1});
  EXPECT_EQ(enabledCount(cs), 1u);
  EXPECT_TRUE(cs[0]->isEnabled());  // "Enabled" stays usable
  // The check box's gesture end.
  auto* box = dynamic_cast<KVUi::Checkbox*>(cs[0]);
  ASSERT_NE(box, nullptr);
  box->beginEdit();
  box->model()->setValue(KVUi::Value(true));
  box->endEdit();
  EXPECT_EQ(enabledCount(cs), 20u);
  // An edit elsewhere: the editor's change event.
  {
    OM::Ui::Editor::Edit edit(*se, OM::Ui::State::KeySwitch);
    group(1).switcher()->enabled = false;
  }
  EXPECT_EQ(enabledCount(cs), 1u);
  // Nothing selected: the default group has no switch.
  select({});
  EXPECT_EQ(enabledCount(cs), 1u);
}

TEST_F(KeySwitches, TooltipsAreTheTenTextsLineByLine) {
  const auto& t = KeySwitchEditor::tooltips;
  const std::size_t lines[] = {4, 3, 2, 2, 1, 1, 1, 1, 1, 1};
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(std::size_t(std::count(t[i].begin(), t[i].end(), '\n')) + 1, lines[i]) << i;
    EXPECT_NE(t[i].back(), '\n') << i;
  }
  EXPECT_EQ(t[0].substr(0, t[0].find('\n')), "Switch source - modulator or external control / automation.\"");
  EXPECT_NE(t[1].find("'low' treshold"), std::string::npos);
  EXPECT_EQ(t[2].substr(t[2].rfind('\'')), "'position");
}

} // namespace

namespace {

TEST_F(KeySwitches, CheckingEnabledGivesEverySelectedGroupAnEnabledSwitch) {
  giveSwitch(0).seqPos = 9;
  select({1, 0});
  auto panel = KVLib::makeRef<KeySwitchEditor>(*se);
  auto cs = controls(*panel);
  EXPECT_EQ(enabledCount(cs), 1u);
  auto* box = dynamic_cast<KVUi::Checkbox*>(cs[0]);
  ASSERT_NE(box, nullptr);
  box->beginEdit();
  box->model()->setValue(KVUi::Value(true));
  box->endEdit();
  EXPECT_EQ(enabledCount(cs), 20u);
  ASSERT_NE(group(1).keySwitch(), nullptr);
  KS expected;
  expected.enabled = true;
  EXPECT_TRUE(*group(1).keySwitch() == expected);
  EXPECT_EQ(group(0).keySwitch()->seqPos, 9);
  EXPECT_TRUE(group(0).keySwitch()->enabled);
  // Unchecked: the values stay, the controls are off at the gesture's end.
  box->beginEdit();
  box->model()->setValue(KVUi::Value(false));
  box->endEdit();
  EXPECT_EQ(enabledCount(cs), 1u);
  EXPECT_EQ(models->seqPos->number(), 9);
}

TEST_F(KeySwitches, AnEmptiedSelectionIsShownAtTheNextPollOnly) {
  giveSwitch(0).keyLo = 40;
  select({0});
  int told = 0;
  auto r = models->keyLo->addChangeListener([&](const KVUi::ValueModelEvent&) { ++told; });
  se->groups().clearAndNotify();
  EXPECT_EQ(told, 0);
  editor().pollSource().poll();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(models->keyLo->number(), -1);
}

} // namespace

namespace {

// Through the engine: G1 plays only while key 25 is held once its switch says so.
TEST_F(KeySwitches, ASwitchSetOnAGroupDecidesFromTheNextNote) {
  p = build.program({"Q", {{"A", "SA", {{"a:48000"}}}, {"B", "SB", {{"b:48000"}}}}});
  install(build.bank({{"Perf", {{0, "Q"}}}}));
  models.reset();
  se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
  models = std::make_unique<KeySwitchModels>(*se);
  const auto* soundB = p->groups.at(1)->soundParameters();
  select({1});
  models->keyLo->setNumber(20);
  models->keyHi->setNumber(30);
  models->keyDown->setNumber(25);
  models->enabled->setNumber(1);
  ASSERT_NE(p->groups.at(1)->keySwitch(), nullptr);
  EXPECT_EQ(p->groups.at(0)->keySwitch(), nullptr);
  host->block(256, {KVTest::midi(0x90, 0, 60, 100, 0)});
  EXPECT_GT(voicesOf(*plugin, p->groups.at(0)->soundParameters()), 0);
  EXPECT_EQ(voicesOf(*plugin, soundB), 0);
  host->block(256, {KVTest::midi(0x90, 0, 25, 100, 0)});
  const int held = voicesOf(*plugin, soundB);
  host->block(256, {KVTest::midi(0x90, 0, 64, 100, 0)});
  EXPECT_EQ(voicesOf(*plugin, soundB), held + 1);
}

} // namespace

namespace {

TEST_F(KeySwitches, AGestureOnAControlIsOneUndoStepOfEverySelectedSwitch) {
  giveSwitch(0).enabled = true;
  giveSwitch(1).bpmHi = 200;
  select({1, 0});
  auto panel = KVLib::makeRef<KeySwitchEditor>(*se);
  auto cs = controls(*panel);
  // The tempo low slider, the eleventh control.
  auto* bpm = dynamic_cast<KVUi::TextSlider*>(cs[10]);
  ASSERT_NE(bpm, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(bpm->tooltipValue()));
  EXPECT_EQ(std::get<std::string>(bpm->tooltipValue()), KeySwitchEditor::tooltips[3]);
  const std::size_t before = editor().undoQueue().position();
  bpm->beginEdit();
  bpm->model()->setNumber(6000);
  bpm->model()->setNumber(9000);
  bpm->endEdit();
  EXPECT_FLOAT_EQ(group(0).keySwitch()->bpmLo, 90.0f);
  EXPECT_FLOAT_EQ(group(1).keySwitch()->bpmLo, 90.0f);
  EXPECT_EQ(editor().undoQueue().position(), before + 1);
  editor().undo();
  EXPECT_FLOAT_EQ(group(0).keySwitch()->bpmLo, 0.0f);
  EXPECT_FLOAT_EQ(group(1).keySwitch()->bpmLo, 0.0f);
  EXPECT_FLOAT_EQ(group(1).keySwitch()->bpmHi, 200.0f);
}

// A gesture over three selected groups that changes the switch of one marks only that group
// modified; a gesture that changes none is no step and marks none, and one that ends where it
// began is no step.
TEST_F(KeySwitches, AGestureMarksOnlyTheGroupsItChangedAndOneThatChangesNoneIsNoStep) {
  for (std::size_t i : {0, 1, 2}) giveSwitch(i).bpmLo = i == 1 ? 0.0f : 90.0f;
  select({0, 2, 1});
  auto panel = KVLib::makeRef<KeySwitchEditor>(*se);
  auto* bpm = dynamic_cast<KVUi::TextSlider*>(controls(*panel)[10]);
  ASSERT_NE(bpm, nullptr);
  auto unmark = [&] {
    for (std::size_t i : {0, 1, 2}) {
      group(i).setCounts(0, 0);
      group(i).switcher()->setCounts(0, 0);
      for (const auto& r : group(i).regions) r->setCounts(0, 0);
    }
  };
  unmark();
  const std::size_t before = editor().undoQueue().position();
  bpm->beginEdit();
  bpm->model()->setNumber(9000);
  bpm->endEdit();
  ASSERT_EQ(editor().undoQueue().position(), before + 1);
  for (std::size_t i : {0, 1, 2}) {
    EXPECT_FLOAT_EQ(group(i).keySwitch()->bpmLo, 90.0f) << i;
    EXPECT_EQ(group(i).isModified(), i == 1) << i;
  }

  unmark();
  bpm->beginEdit();
  bpm->model()->setNumber(9000);
  bpm->endEdit();
  EXPECT_EQ(editor().undoQueue().position(), before + 1) << "what every switch holds: no step";
  for (std::size_t i : {0, 1, 2}) EXPECT_FALSE(group(i).isModified()) << i;
  bpm->beginEdit();
  bpm->model()->setNumber(6000);
  bpm->model()->setNumber(9000);
  bpm->endEdit();
  EXPECT_EQ(editor().undoQueue().position(), before + 1) << "back where it began: no step";
}

} // namespace
