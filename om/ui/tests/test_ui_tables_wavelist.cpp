// The wave list over the slot editor: cells in the columns' text forms, widget edits that write
// every selected wave with the columns' limits in one undo step, bounds made and removed, sorting
// that puts waves without a root first and survives a NaN tempo, and saved waves leaving as files.
#include "paneltest.h"

#include <om/ui/panels/wavelist/wavelist.h>
#include <om/ui/transfer/wavetransfer.h>

#include <kvui/transfer/platform.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using OM::Ui::WaveList;
using Model = WaveList::WaveModel;

namespace {

class Waves : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    for (const char* n : {"w0:2000", "w1:800", "w2"}) build.wave(n);
    build.program({"P", {{"G", "S", {{"w0", 0, 40}, {"w1", 41, 80}, {"w2", 81, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    list = KVLib::makeRef<WaveList>(*se);
  }
  void TearDown() override {
    list = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  Model& model() { return *list->model(); }
  OM::Wave& wave(const std::string& name) {
    for (auto& w : plugin->bank().waves)
      if (w->name() == name) return *w;
    throw std::out_of_range(name);
  }
  std::size_t row(const std::string& name) { return se->waves().indexOf(&wave(name)); }
  // Selects the waves, the last one the lead.
  void select(std::vector<std::string> names) {
    se->waves().clearAndNotify();
    for (const std::string& n : names) se->waves().selectAndNotify(row(n), false);
  }
  // One gesture on a column's widget.
  void enter(std::uint64_t column, const std::string& text) {
    auto& field = static_cast<KVUi::TextField&>(*model().columnList()[column].widget);
    field.beginEdit();
    try {
      field.model()->setValue(KVUi::Value(text));
    } catch (...) {
      field.endEdit();
      throw;
    }
    field.endEdit();
  }
  std::string cell(std::uint64_t column, const std::string& name) {
    return model().valueAt({column, row(name)}).toString();
  }

  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<WaveList> list;
};

TEST_F(Waves, EditsWriteEverySelectedWaveWithinTheColumnsLimits) {
  struct Case {
    std::uint64_t column;
    std::string text;
    std::string shown;  // in both selected waves' cells afterwards
  } cases[] = {{Model::Fine, "60", "50"},       {Model::Fine, "-70", "-50"}, {Model::Fine, "", "0"},
               {Model::Root, "60", "C4"},       {Model::Root, "", ""},       {Model::Root, "no", ""},
               {Model::Tempo, "", "120 BPM"},   {Model::Tempo, "90", "90 BPM"},
               {Model::Name, "same", "same"}};
  for (const Case& c : cases) {
    select({"w1", "w0"});
    const std::string w1 = wave("w1").name(), w0 = wave("w0").name();
    enter(c.column, c.text);
    EXPECT_EQ(model().valueAt({c.column, row(c.column == Model::Name ? "same" : w0)}).toString(), c.shown) << c.text;
    if (c.column != Model::Name) {
      EXPECT_EQ(cell(c.column, w1), c.shown) << c.text;
    }
  }
  EXPECT_EQ(wave("same").info().tempo, 90.f);
  EXPECT_EQ(cell(Model::Tempo, "w2"), "0 BPM");  // not selected
}

TEST_F(Waves, AnUnreadableTextChangesNothing) {
  select({"w0", "w1"});
  enter(Model::Tempo, "100");
  for (auto [column, text] : {std::pair<std::uint64_t, const char*>{Model::Tempo, "abc"}, {Model::Fine, "x"},
                              {Model::LoVel, "loud"}}) {
    EXPECT_ANY_THROW(enter(column, text)) << text;
  }
  EXPECT_EQ(wave("w0").info().tempo, 100.f);
  EXPECT_EQ(wave("w1").info().tempo, 100.f);
  EXPECT_FALSE(wave("w0").info().bounds);
}

TEST_F(Waves, BoundsAreMadeOnTheFirstEntryKeptInOrderAndRemovedByAnEmptyText) {
  select({"w1", "w0"});
  enter(Model::HiKey, "64");
  for (const char* w : {"w0", "w1"}) {
    ASSERT_TRUE(wave(w).info().bounds) << w;
    const Midi::Bounds b = *wave(w).info().bounds;
    EXPECT_EQ(b.low.key, 0);
    EXPECT_EQ(b.high.key, 64);
    EXPECT_EQ(b.low.velocity, 0);
    EXPECT_EQ(b.high.velocity, 127);
  }
  enter(Model::LoKey, "100");  // above the high key: the high key
  EXPECT_EQ(wave("w0").info().bounds->low.key, 64);
  enter(Model::HiVel, "-5");  // below the low velocity: the low one, never negative
  EXPECT_EQ(wave("w0").info().bounds->high.velocity, 0);
  EXPECT_EQ(cell(Model::HiKey, "w2"), "");
  enter(Model::LoKey, "");
  EXPECT_FALSE(wave("w0").info().bounds);
  EXPECT_FALSE(wave("w1").info().bounds);
  for (std::uint64_t c : {Model::LoKey, Model::HiKey, Model::LoVel, Model::HiVel}) EXPECT_EQ(cell(c, "w0"), "");
}

TEST_F(Waves, EachGestureIsOneUndoStepOverEverySelectedWave) {
  select({"w0", "w1"});
  const std::size_t steps = editor().undoQueue().undoActions().size();
  enter(Model::Fine, "30");
  enter(Model::Name, "renamed");
  ASSERT_EQ(editor().undoQueue().undoActions().size(), steps + 2);
  editor().undo();
  EXPECT_EQ(cell(Model::Name, "w0"), "w0");
  EXPECT_EQ(cell(Model::Name, "w1"), "w1");
  EXPECT_EQ(wave("w0").info().fineTune, 30);
  editor().undo();
  EXPECT_EQ(wave("w0").info().fineTune, 0);
  EXPECT_EQ(wave("w1").info().fineTune, 0);
}

TEST_F(Waves, SortingPutsWavesWithoutARootFirstAndSurvivesNaNTempos) {
  wave("w0").info().rootKey = 70;
  wave("w1").info().rootKey = KVPlug::Wave::Info::NoRoot;
  wave("w2").info().rootKey = 20;
  model().setSortOrder(Model::Root, KVUi::RowSorter::ascending);
  std::vector<std::string> names;
  for (std::uint64_t v = 0; v < 3; ++v) names.push_back(model().valueAt({Model::Name, model().toModel(v)}).toString());
  EXPECT_EQ(names, (std::vector<std::string>{"w1", "w2", "w0"}));
  wave("w0").info().tempo = std::numeric_limits<float>::quiet_NaN();
  wave("w2").info().tempo = 50;
  model().setSortOrder(Model::Tempo, KVUi::RowSorter::ascending);
  EXPECT_EQ(model().valueAt({Model::Name, model().toModel(0)}).toString(), "w0");
}

TEST_F(Waves, SavedUnchangedWavesLeaveAsFilesInViewOrder) {
  select({"w0", "w2"});
  model().setSortOrder(Model::Name, KVUi::RowSorter::descending);
  OM::Ui::WaveListTransferHandler handler(*se, list->model());
  auto t = handler.create(list->table());
  ASSERT_TRUE(t);
  auto files = std::any_cast<std::vector<std::string>>(t->data(KVUi::PlatformTransferable::FileFlavour::instance()));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].find("w2.wav"), std::string::npos);
  EXPECT_NE(files[1].find("w0.wav"), std::string::npos);
  // One changed wave keeps the whole selection off the file list.
  wave("w0").touch();
  EXPECT_FALSE(handler.create(list->table()));
  se->waves().clearAndNotify();
  EXPECT_FALSE(handler.create(list->table()));
}

TEST_F(Waves, StartAndEndAreShownAndTheirButtonsPaintAsButtons) {
  EXPECT_EQ(cell(Model::End, "w0"), "2000");
  EXPECT_TRUE(model().isCellEditable({Model::Start, 0}));
  EXPECT_THROW(model().isCellEditable({Model::Count, 0}), std::out_of_range);
  auto painted = model().cellComponent(list->table(), KVUi::Value(std::int64_t(0)), {Model::StartBack, 0}, false);
  ASSERT_TRUE(painted);
  EXPECT_NE(painted.get(), model().dashRenderer().get());
}

} // namespace

namespace {

TEST_F(Waves, StartAndEndAreClampedIntoEachSelectedWave) {
  select({"w1", "w0"});  // w0, 2000 frames, leads; w1 is 800 frames
  auto point = [&](std::uint64_t column) -> KVUi::NumberModel& {
    auto& slider = static_cast<KVUi::TextSlider&>(*model().columnList()[column].widget);
    return static_cast<KVUi::NumberModel&>(*slider.model());
  };
  struct Case {
    std::uint64_t column;
    std::string text;
    std::uint32_t w0, w1;
  } cases[] = {{Model::End, "900", 900, 800}, {Model::Start, "850", 850, 800}, {Model::End, "10", 850, 800},
               {Model::Start, "0", 0, 0}, {Model::End, "99999", 2000, 800}};
  for (const Case& c : cases) {
    point(c.column).setValue(KVUi::Value(c.text));
    const bool end = c.column == Model::End;
    EXPECT_EQ(end ? wave("w0").info().end : wave("w0").info().start, c.w0) << c.text;
    EXPECT_EQ(end ? wave("w1").info().end : wave("w1").info().start, c.w1) << c.text;
  }
  EXPECT_EQ(point(Model::End).maximum(), 2000);
}

TEST_F(Waves, AStepButtonPressGivesEverySelectedWaveTheLeadsCrossingAsOneUndoStep) {
  select({"w1", "w0"});
  const std::uint32_t q = OM::Ui::Tables::zeroCrossing(wave("w0"), 0, false);
  ASSERT_GT(q, 0u);
  const std::size_t steps = editor().undoQueue().undoActions().size();
  ASSERT_TRUE(model().shouldEdit(list->table(), {Model::StartForward, 0}, KVUi::ButtonState(KVUi::ButtonState::Left)));
  list->table().edit({Model::StartForward, 0});
  auto& button = static_cast<KVUi::Button&>(*model().columnList()[Model::StartForward].widget);
  button.model()->pressed(false);
  button.endEdit();
  EXPECT_EQ(wave("w0").info().start, q);
  EXPECT_EQ(wave("w1").info().start, q);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  editor().undo();
  EXPECT_EQ(wave("w0").info().start, 0u);
  EXPECT_EQ(wave("w1").info().start, 0u);
}

} // namespace

namespace {

TEST_F(Waves, InformationEditedElsewhereRefreshesEveryCellAndUndoOfTheListRebuildsTheRows) {
  std::vector<std::string> seen;
  auto reg = model().KVUi::TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    seen.push_back(e.tag == KVUi::TableStructureTag ? "structure"
                   : e.cell.y == KVUi::RowSorter::none ? "all"
                                                       : "row " + std::to_string(e.cell.y));
  });
  select({"w0", "w2"});
  editor().notify(OM::Ui::State::WaveInfo, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(seen, (std::vector<std::string>{"all"}));
  seen.clear();
  editor().notify(OM::Ui::State::WaveDataInfo, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(seen, (std::vector<std::string>{"row " + std::to_string(row("w0")), "row " + std::to_string(row("w2"))}));
  seen.clear();
  editor().notify(OM::Ui::State::WaveList, OM::Ui::EditorTags::editEnd);
  EXPECT_EQ(seen, (std::vector<std::string>{"structure"}));
}

} // namespace

namespace {

TEST_F(Waves, AnOpenedKeyEditorShowsTheKeyUnderTheOctaveOffsetSetting) {
  wave("w0").info().rootKey = 60;
  select({"w0"});
  struct Case {
    int offset;
    std::string text;
  } cases[] = {{0, "C4"}, {1, "C5"}, {-2, "C2"}};
  for (const Case& c : cases) {
    editor().settings().octaveOffset = c.offset;
    list->table().edit({Model::Root, row("w0")});
    auto& field = static_cast<KVUi::TextField&>(*model().columnList()[Model::Root].widget);
    EXPECT_EQ(field.text(), c.text) << c.offset;
    // What is typed reads back under the same offset.
    enter(Model::HiKey, c.text);
    EXPECT_EQ(wave("w0").info().bounds->high.key, 60) << c.offset;
  }
  editor().settings().octaveOffset = 0;
}

} // namespace

namespace {

TEST_F(Waves, DeleteWithoutModifiersRemovesTheSelectedWavesInOneStep) {
  select({"w1"});
  const OM::Wave* w1 = &wave("w1");
  const std::size_t steps = editor().undoQueue().undoActions().size();
  struct Case {
    std::uint16_t modifiers;
    bool deletes;
  } cases[] = {{KVUi::ButtonState::Control, false}, {KVUi::ButtonState::Alt, false}, {0, true}};
  for (const Case& c : cases) {
    KVUi::KeyEvent e;
    e.tag = KVUi::KeyEvent::Down;
    e.key = KVUi::KeyCode{0, 22, KVUi::ButtonState(c.modifiers)};
    KVUi::Component::dispatchShortcut(&list->table(), e);
    EXPECT_EQ(se->waves().indexOf(w1) == SlotEditor::Waves::none, c.deletes) << c.modifiers;
  }
  EXPECT_EQ(model().rowCount(), 2);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  editor().undo();
  EXPECT_EQ(model().rowCount(), 3);
}

} // namespace
