// The head panel's models and its performance selector, without a window: the meters' scale over
// the plug-in's levels, the read-only load and voice count, the editor size and MIDI select
// switches, the quality, and the selector's list, selection, marks and in-place rename.
#include <om/ui/panels/head/models.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/perfselector.h>

#include <om/ui/core/loading.h>
#include <om/ui/core/midiselect.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>

#include <om/settings/settings.h>

#include "paneltest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace OM::Ui;

namespace {

struct Count {
  template <class M> explicit Count(M& m) : reg(m.addChangeListener([this](const KVUi::ValueModelEvent&) { ++n; })) {}
  int n = 0;
  KVUi::Event::Registration reg;
};

class HeadModels : public EditorTest::WidgetFixture {
protected:
  void SetUp() override {
    WidgetFixture::SetUp();
  }
  void setLevel(std::size_t i, float g) { const_cast<std::vector<KVPlug::PeakMeter>&>(plugin->meters()).at(i).level = g; }
  void pollPlugin() { static_cast<KVPlug::BasicPollSource&>(*plugin).poll(); }
  void threePerformances() {
    build.program({"P", {{"G", "S", {{"kick"}}}}});
    install(build.bank({{"A", {{0, "P"}}}, {"B", {{0, "P"}}}, {"C", {{0, "P"}}}}));
  }
  Editor::Impl::PerformanceSelection& selection() { return sharedState(editor()).performanceSelection(); }
};

} // namespace

TEST_F(HeadModels, LevelsShowOnTheDecibelScaleAndPollOnlyOnChange) {
  ASSERT_GE(plugin->meters().size(), 2u);
  auto meter = makeLevelModel(editor(), 1);
  Count events(*meter);
  struct Case {
    float gain;
    std::int64_t view;
  };
  for (Case c : {Case{1.0f, 90909}, Case{0.0f, 0}, Case{0.0000005f, 0}, Case{2.0f, 100000}, Case{3.0f, 100000}}) {
    setLevel(1, c.gain);
    pollPlugin();
    EXPECT_EQ(meter->number(), c.view) << c.gain;
  }
  const int seen = events.n;
  pollPlugin();
  EXPECT_EQ(events.n, seen) << "an unchanged level fires nothing";
  EXPECT_EQ(makeLevelModel(editor(), 100000)->number(), 0) << "a channel past the meters";
}

TEST_F(HeadModels, LoadAndVoicesAreReadOnly) {
  auto load = makeLoadModel(editor());
  auto voices = makeVoiceModel(editor());
  EXPECT_EQ(load->maximum(), 10000);
  EXPECT_EQ(voices->maximum(), 0x7FFFFFFF);
  EXPECT_EQ(voices->defaultNumber(), 0x3FFFFFFF);
  plugin->cpuMeter.load.store(50.25f);
  plugin->activeVoices.store(3, std::memory_order_relaxed);
  Count loads(*load), counts(*voices);
  pollPlugin();
  EXPECT_EQ(load->number(), 5025);
  EXPECT_NE(load->value().toString().find("50.2"), std::string::npos) << load->value().toString();
  EXPECT_EQ(voices->number(), 3);
  EXPECT_EQ(loads.n, 1);
  EXPECT_EQ(counts.n, 1);
  plugin->cpuMeter.load.store(250.0f);
  EXPECT_EQ(load->number(), 10000) << "limited to 100 %";

  for (KVUi::NumberModel* m : {static_cast<KVUi::NumberModel*>(load.get()), static_cast<KVUi::NumberModel*>(voices.get())}) {
    try {
      m->setNumber(1);
      ADD_FAILURE() << "a write went through";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "read-only value");
    }
    EXPECT_THROW(m->setValue(KVUi::Value(std::string("12"))), std::runtime_error);
    EXPECT_THROW(m->step(1), std::runtime_error);
  }
  EXPECT_EQ(voices->number(), 3);
}

TEST_F(HeadModels, EditorSizeButtonsFollowTheSettingOnEditorEvents) {
  ParamTypes::EditorSize size{Dimensions::Minimal};
  EditorSizeModel medium(editor(), size, Dimensions::Medium);
  EditorSizeModel minimal(editor(), size, Dimensions::Minimal);
  Count events(medium);
  EXPECT_FALSE(medium.value().as<bool>());
  EXPECT_TRUE(minimal.value().as<bool>());
  size.value = Dimensions::Medium;
  EXPECT_EQ(events.n, 0) << "not before an editor event";
  editor().notify(State::Settings, EditorTags::editChange);
  EXPECT_EQ(events.n, 1);
  EXPECT_TRUE(medium.value().as<bool>());

  medium.setValue(KVUi::Value(false));
  EXPECT_EQ(size.value, Dimensions::Medium) << "false stores nothing";
  minimal.setValue(KVUi::Value(true));
  EXPECT_EQ(size.value, Dimensions::Minimal);
}

TEST_F(HeadModels, MidiSelectAndQuality) {
  auto midi = makeMidiSelectModel(editor().midiSelect());
  EXPECT_EQ(midi->number(), 0);
  midi->setNumber(1);
  EXPECT_TRUE(editor().midiSelect().enabled());
  midi->setNumber(0);
  EXPECT_FALSE(editor().midiSelect().enabled());

  auto quality = makeQualityModel(editor());
  EXPECT_EQ(quality->number(), 0);
  EXPECT_EQ(quality->maximum(), 6);
  // The menu's items write straight into the bank.
  auto menu = KVLib::makeRef<QualityMenu>(quality, editor(), 0);
  quality->setValue(menu->items()[6]->value);
  EXPECT_EQ(editor().bank().quality, OMEngine::Quality::Offline2);
  EXPECT_EQ(quality->value().toString(), "Offline 2");
  EXPECT_EQ(menu->findByValue(quality->value()), menu->items()[6].get()) << "the item is found by its value";
}

TEST_F(HeadModels, AnEmptyBankSelectsNothing) {
  install(build.bank({}));
  PerformanceListModel list(editor());
  PerformanceSelectionModel sel(editor());
  EXPECT_EQ(list.size(), 0u);
  EXPECT_THROW(list.valueAt(0), std::out_of_range);
  EXPECT_TRUE(sel.isEmpty());
  EXPECT_EQ(sel.lead(), KVUi::NoRow);
  EXPECT_EQ(sel.first(), KVUi::NoRow);
  EXPECT_TRUE(sel.selectedIndices().empty());
}

// The closed selector names the performance that plays, whichever way it came: none yet (the
// shared placeholder), one the editor made for a first slot, a new one, and back by undo.
TEST_F(HeadModels, TheSelectorNamesThePerformanceThatPlays) {
  install(build.bank({}));
  auto selector = makePerformanceSelector(editor());
  KVUi::Dropdown& face = *selector->dropdown();
  EXPECT_EQ(face.text(), "<none>") << "a fresh instance";
  newSlot(editor());
  ASSERT_EQ(editor().bank().performances.size(), 1u);
  EXPECT_EQ(face.text(), editor().bank().currentPerformance->name()) << "made for the first slot";
  EXPECT_EQ(face.text(), "New Performance");
  newPerformance(editor(), "Verse");
  EXPECT_EQ(face.text(), "Verse") << "a new one";
  editor().undo();
  EXPECT_EQ(face.text(), "New Performance") << "undone";
  editor().undo();
  EXPECT_EQ(face.text(), "<none>") << "the first slot undone";
}

TEST_F(HeadModels, TheSelectionReportsRealChangesOnly) {
  threePerformances();
  PerformanceListModel list(editor());
  PerformanceSelectionModel sel(editor());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.valueAt(1).toString(), "B");
  int changes = 0;
  auto reg = sel.addListener([&](const KVUi::ListSelectionEvent& e) {
    changes += e.tag == KVUi::ListSelectionTag;
  });
  sel.select(1, KVUi::ListSelectionModel::Replace);
  sel.select(1, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(changes, 1) << "picking twice";
  EXPECT_EQ(sel.lead(), 1u);
  EXPECT_EQ(editor().bank().currentPerformance->name(), "B") << "the pick is the active performance";

  sel.select(KVUi::NoRow, KVUi::ListSelectionModel::Toggle);
  EXPECT_EQ(changes, 1) << "toggling none";
  sel.select(1, KVUi::ListSelectionModel::Toggle);
  EXPECT_TRUE(sel.isEmpty());
  EXPECT_EQ(sel.lead(), KVUi::NoRow);
  EXPECT_EQ(changes, 2);
}

TEST_F(HeadModels, MarksAndNumbersOfTheRows) {
  threePerformances();
  auto selector = makePerformanceSelector(editor());
  KVUi::Dropdown& dropdown = *selector->dropdown();
  OM::Settings& settings = editor().settings();
  auto cells = std::make_shared<OptPrefixCellEditor>(settings, 3, performanceModifiedMark(editor()));
  settings.showProgramNumbers = false;
  EXPECT_FALSE(cells->cellComponent(dropdown, KVUi::Value(std::string("C")), 2, false)) << "unchanged, no numbers";
  const_cast<OM::Performance&>(*editor().bank().performances[2]).touch();
  auto marked = cells->cellComponent(dropdown, KVUi::Value(std::string("C")), 2, false);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(static_cast<KVUi::PrefixTextField&>(*marked).modified());
  settings.showProgramNumbers = true;
  auto numbered = cells->cellComponent(dropdown, KVUi::Value(std::string("B")), 1, false);
  ASSERT_TRUE(numbered);
  EXPECT_EQ(static_cast<KVUi::PrefixTextField&>(*numbered).prefixText().substr(0, 3), "001");
}

TEST_F(HeadModels, ARenameInPlaceIsOneUndoStep) {
  threePerformances();
  PerformanceListModel list(editor());
  int rows = 0;
  auto reg = list.addListener([&](const KVUi::ListModelEvent& e) { rows += e.tag == KVUi::ListChangedTag; });
  list.setValue(KVUi::Value(std::string("Verse")), 0);
  EXPECT_EQ(editor().bank().performances[0]->name(), "Verse");
  EXPECT_GE(rows, 1);
  ASSERT_TRUE(editor().undoQueue().canUndo());
  editor().undo();
  EXPECT_EQ(editor().bank().performances[0]->name(), "A");
  EXPECT_THROW(list.setValue(KVUi::Value(std::string("X")), 3), std::out_of_range);
}
