// The wave list over the slot editor: cells in the columns' text forms, widget edits that write
// every selected wave with the columns' limits in one undo step, bounds made and removed, sorting
// that puts waves without a root first and survives a NaN tempo, and saved waves leaving as files.
#include "paneltest.h"
#include "scripted.h"
#include "tabletest.h"

#include <om/ui/panels/wavelist/wavelist.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/wavetransfer.h>

#include <om/model/program.h>
#include <om/settings/settings.h>

#include <kvplug/uix/flavours.h>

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

// Puts a wave list over a slot editor whose one slot plays three waves, each in a region of its
// own. Tests name waves instead of rows, and reach the columns' widgets and the model directly, so
// no pointer or window events are needed to make an edit.
class Waves : public SlotListFixture<WaveList> {
protected:
  // The list is built on *se, so the slot editor has to exist first, and the bank is installed
  // before that. The key ranges given here belong to the program's regions; the waves' own bounds
  // start out unset, which the bounds tests rely on. Region order matches wave order, so region 1
  // plays w1.
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    for (const char* n : {"w0:2000", "w1:800", "w2"}) build.wave(n);
    build.program({"P", {{"G", "S", {{"w0", 0, 40}, {"w1", 41, 80}, {"w2", 81, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    makeSlotEditor();
    list = KVLib::makeRef<WaveList>(*se);
  }
  // Finds the row by the wave's identity in the slot editor's list. This is a model row,
  // unaffected by sorting; a view row has to go through toModel() first.
  std::size_t row(const std::string& name) { return se->waves().indexOf(&wave(name)); }
  // Selects the waves, the last one the lead.
  void select(std::vector<std::string> names) {
    // The later calls pass false to add to the selection, so the old selection must be cleared
    // here or it would leak into the next case of a loop.
    se->waves().clearAndNotify();
    for (const std::string& n : names) se->waves().selectAndNotify(row(n), false);
  }
  // One gesture on a column's widget.
  void enter(std::uint64_t column, const std::string& text) {
    // The cast is unchecked, so this is good for columns whose widget is a text field. Start and
    // End hold a TextSlider and need its number model instead.
    gesture(static_cast<KVUi::TextField&>(*model().columnList()[column].widget), KVUi::Value(text));
  }
  std::string cell(std::uint64_t column, const std::string& name) {
    return model().valueAt({column, row(name)}).toString();
  }

};

// The cases run in order on the same waves, so each starts from what the last one left. Fine
// tuning is held to -50..50: 60 gives 50 and -70 gives -50. "no" follows the empty root, so its
// cell was blank already. The rename comes last because it leaves no wave called w0 or w1 for
// select() to find.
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
    // After the rename the old names no longer lead to a wave, so the row is looked up as "same";
    // in the other cases w0 still has its name.
    EXPECT_EQ(model().valueAt({c.column, row(c.column == Model::Name ? "same" : w0)}).toString(), c.shown) << c.text;
    if (c.column != Model::Name) {
      EXPECT_EQ(cell(c.column, w1), c.shown) << c.text;
    }
  }
  // The tempo from the case before the rename must still be there, so writing one field leaves the
  // others alone.
  EXPECT_EQ(wave("same").info().tempo, 90.f);
  EXPECT_EQ(cell(Model::Tempo, "w2"), "0 BPM");  // not selected
}

TEST_F(Waves, AnUnreadableTextChangesNothing) {
  select({"w0", "w1"});
  // Gives both waves a tempo other than the initial one, so that a bad text falling back to some
  // default would show up below.
  enter(Model::Tempo, "100");
  for (auto [column, text] : {std::pair<std::uint64_t, const char*>{Model::Tempo, "abc"}, {Model::Fine, "x"},
                              {Model::LoVel, "loud"}}) {
    EXPECT_ANY_THROW(enter(column, text)) << text;
  }
  EXPECT_EQ(wave("w0").info().tempo, 100.f);
  EXPECT_EQ(wave("w1").info().tempo, 100.f);
  // "loud" was typed into a bounds column. The text has to be read before bounds are made, or the
  // failed entry would leave a full-range set behind.
  EXPECT_FALSE(wave("w0").info().bounds);
}

// Bounds are optional and the first value typed creates all four limits at full range. HiKey 64
// therefore gives keys 0..64 and velocities 0..127. Later entries are clamped against the opposite
// limit, so low never passes high: LoKey 100 becomes 64, and HiVel -5 becomes the low velocity, 0.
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
  // Clearing one limit drops the whole set, including the key and velocity limits typed earlier,
  // which is why all four cells are expected blank.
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
  // Undo runs backwards: the rename goes first, for both waves, while the fine tuning of 30 stays
  // until the second undo. This order also makes the names w0 and w1 usable again for the lookups
  // that follow.
  editor().undo();
  EXPECT_EQ(cell(Model::Name, "w0"), "w0");
  EXPECT_EQ(cell(Model::Name, "w1"), "w1");
  EXPECT_EQ(wave("w0").info().fineTune, 30);
  editor().undo();
  EXPECT_EQ(wave("w0").info().fineTune, 0);
  EXPECT_EQ(wave("w1").info().fineTune, 0);
}

TEST_F(Waves, SortingPutsWavesWithoutARootFirstAndSurvivesNaNTempos) {
  // These writes go straight to the wave and notify nobody; it is the setSortOrder() call after
  // them that has to read the new values.
  wave("w0").info().rootKey = 70;
  wave("w1").info().rootKey = KVPlug::Wave::Info::NoRoot;
  wave("w2").info().rootKey = 20;
  model().setSortOrder(Model::Root, KVUi::RowSorter::ascending);
  std::vector<std::string> names;
  // valueAt() takes model rows, so toModel() turns each view position into one. Roots of 70, none
  // and 20 then read w1, w2, w0.
  for (std::uint64_t v = 0; v < 3; ++v) names.push_back(model().valueAt({Model::Name, model().toModel(v)}).toString());
  EXPECT_EQ(names, (std::vector<std::string>{"w1", "w2", "w0"}));
  // A NaN compares false with every number, so a plain less-than would treat it as equal to both 0
  // and 50 and break the strict ordering a sort requires. The comparison must give NaN a fixed
  // place, here the first row.
  wave("w0").info().tempo = std::numeric_limits<float>::quiet_NaN();
  wave("w2").info().tempo = 50;
  model().setSortOrder(Model::Tempo, KVUi::RowSorter::ascending);
  EXPECT_EQ(model().valueAt({Model::Name, model().toModel(0)}).toString(), "w0");
}

TEST_F(Waves, SavedUnchangedWavesLeaveAsFilesInViewOrder) {
  select({"w0", "w2"});
  // Descending names put w2 before w0, the reverse of both selection and bank order, so the file
  // order below can come from the view alone.
  model().setSortOrder(Model::Name, KVUi::RowSorter::descending);
  OM::Ui::WaveListTransferHandler handler(*se, list->model());
  auto t = handler.create(list->table());
  ASSERT_TRUE(t);
  // any_cast by value throws on any other type, so this also pins down that the file flavour
  // yields a vector of strings.
  auto files = std::any_cast<std::vector<std::string>>(t->data(KVUi::PlatformTransferable::FileFlavour::instance()));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].find("w2.wav"), std::string::npos);
  EXPECT_NE(files[1].find("w0.wav"), std::string::npos);
  // The waves themselves lead, under the wave flavour.
  EXPECT_EQ(OM::Ui::takeWaveList(OM::Ui::waveFlavour(), *t).front().get(), &wave("w2"));
  // One changed wave keeps the whole selection off the file list; the waves still leave.
  wave("w0").touch();
  t = handler.create(list->table());
  ASSERT_TRUE(t);
  // w2 is still unchanged, yet it is not offered alone: a partial file list would drop w0 without
  // notice in a program that reads files. The wave flavour still carries both.
  EXPECT_FALSE(t->isDataFlavourSupported(KVUi::PlatformTransferable::FileFlavour::instance()));
  EXPECT_EQ(OM::Ui::takeWaveList(OM::Ui::waveFlavour(), *t).size(), 2u);
  // With nothing selected, create() returns null, so callers must test the result before using it.
  se->waves().clearAndNotify();
  EXPECT_FALSE(handler.create(list->table()));
}

TEST_F(Waves, StartAndEndAreShownAndTheirButtonsPaintAsButtons) {
  EXPECT_EQ(cell(Model::End, "w0"), "2000");
  EXPECT_TRUE(model().isCellEditable({Model::Start, 0}));
  // Count stands one past the last column, so this checks the upper edge of the range: an error
  // and not a plain "not editable".
  EXPECT_THROW(model().isCellEditable({Model::Count, 0}), std::out_of_range);
  auto painted = model().cellComponent(list->table(), KVUi::Value(std::int64_t(0)), {Model::StartBack, 0}, false);
  ASSERT_TRUE(painted);
  EXPECT_NE(painted.get(), model().dashRenderer().get());
}

} // namespace

namespace {

// Each wave is clamped by its own length and its own other point, not by the lead's. Start 850
// fits w0, whose end is 900, but stops at 800 in w1, whose end was cut to 800 one case earlier.
// End 10 then lies below both starts, giving 850 and 800. The cases depend on this order.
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
  // The slider's upper limit is the lead's length, 2000, although w1 is shorter; the shorter wave
  // is protected by the clamping on write.
  EXPECT_EQ(point(Model::End).maximum(), 2000);
}

TEST_F(Waves, AStepButtonPressGivesEverySelectedWaveTheLeadsCrossingAsOneUndoStep) {
  select({"w1", "w0"});
  // The crossing is computed up front from the lead, w0, because the press moves its start. It
  // must be above 0, or a press that did nothing would pass. w1 gets the same frame and not a
  // crossing sought in its own data.
  const std::uint32_t q = OM::Ui::Tables::zeroCrossing(wave("w0"), 0, false);
  ASSERT_GT(q, 0u);
  const std::size_t steps = editor().undoQueue().undoActions().size();
  ASSERT_TRUE(model().shouldEdit(list->table(), {Model::StartForward, 0}, KVUi::ButtonState(KVUi::ButtonState::Left)));
  // Opens the cell before the press so that the button acts as its editor, and endEdit()
  // afterwards closes the gesture, after which a single undo step is expected for both waves.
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
  // Records each event as a word. The structure tag is tested first, since the cell says nothing
  // useful there; otherwise a row of none stands for all rows.
  auto reg = model().KVUi::TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    seen.push_back(e.tag == KVUi::TableStructureTag ? "structure"
                   : e.cell.y == KVUi::RowSorter::none ? "all"
                                                       : "row " + std::to_string(e.cell.y));
  });
  // The record is not cleared after this, so the single "all" expected below also proves that
  // changing the selection sends no table event of its own.
  select({"w0", "w2"});
  editor().notify(OM::Ui::State::WaveInfo, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(seen, (std::vector<std::string>{"all"}));
  seen.clear();
  // Unlike WaveInfo, which refreshes all rows at once, this state sends one event for each
  // selected wave, so w1's row is left out.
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
    // Reopens the editor in each case, because the text is expected to reflect the offset at
    // opening. Key 60 reads C4 at offset 0, C5 at 1 and C2 at -2, and typing that same text must
    // give 60 again.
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
  // Kept as an identity to search for: once the wave is removed, it can't be looked up by name.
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


TEST_F(Waves, AWaveWithSlicesAlsoLeavesAsAMidiFileOfItsSlices) {
  ModelTest::setSegments(wave("w1"), {ModelTest::seg(0, 400, ModelTest::SegMode::Slice, "a"),
                                      ModelTest::seg(400, 800, ModelTest::SegMode::Slice, "b")});
  // Marks the wave as changed, which keeps its own audio file off the list. The one file left is
  // therefore the MIDI file made from the slices, and the file flavour is offered where an
  // unsliced changed wave would have none.
  wave("w1").touch();
  select({"w1"});
  OM::Ui::WaveListTransferHandler handler(*se, list->model());
  auto t = handler.create(list->table());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->isDataFlavourSupported(KVUi::PlatformTransferable::FileFlavour::instance()));
  auto files = std::any_cast<std::vector<std::string>>(t->data(KVUi::PlatformTransferable::FileFlavour::instance()));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("w1.mid"), std::string::npos) << files[0];
  EXPECT_EQ(OM::Ui::takeWaveList(OM::Ui::waveFlavour(), *t).front().get(), &wave("w1"));
}

// Adds a transfer handler, and window services that answer questions from a script, so drops and
// pastes run without a dialog or a real drag.
class WaveTransfers : public Waves {
protected:
  void SetUp() override {
    Waves::SetUp();
    auto owned = std::make_unique<Scripted>();
    ui = owned.get();
    // Ownership passes to the shared services here; ui stays as a plain pointer, valid until
    // TearDown() replaces them.
    shared().setWindowServices(std::move(owned));
    handler = KVLib::makeRef<OM::Ui::WaveListTransferHandler>(*se, list->model());
  }
  void TearDown() override {
    // The handler was built over the slot editor and the list's model, so it is let go before the
    // base class tears those down.
    handler = nullptr;
    shared().setWindowServices(nullptr);
    Waves::TearDown();
  }
  // A drag (kind 0) or a paste (1) of the transferable onto a row (none: the lead row for a paste,
  // below the rows for a drag).
  KVUi::TransferSupport support(const KVUi::Transferable& t, int kind, std::optional<std::uint64_t> row,
                                KVUi::TransferSet actions = KVUi::transferBit(KVUi::Transfer::Copy) |
                                                            KVUi::transferBit(KVUi::Transfer::Move)) {
    // Keeps the address of the transferable, which must outlive the result. Only a drag gets a
    // location; a paste leaves it unset and the handler falls back on the lead row.
    KVUi::TransferSupport s;
    s.transferable = &t;
    s.kind = kind;
    s.component = &list->table();
    s.sourceActions = actions;
    if (kind == 0) s.location = KVUi::DropLocation{{}, KVUi::TableCell{0, row ? *row : KVUi::NoRow}};
    return s;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& w : plugin->bank().waves) out.push_back(w->name());
    return out;
  }
  using Names = std::vector<std::string>;

  Scripted* ui = nullptr;
  KVLib::Ref<OM::Ui::WaveListTransferHandler> handler;
};

TEST_F(WaveTransfers, WavesDraggedWithinTheListMoveAndFromClipboardCopyEachOneStep) {
  const Names start = names();
  ASSERT_EQ(start, (Names{"w0", "w1", "w2"}));
  using Waves = std::vector<KVLib::Ref<OM::Wave>>;
  // Carries a reference to the very wave in the bank, not a copy, so the handler can tell a move
  // within the list from waves brought in from outside.
  KVUi::SimpleSelection<Waves> w0(OM::Ui::waveFlavour(), Waves{KVLib::Ref<OM::Wave>(&wave("w0"))});
  // Onto its own row: no move, and the importer's fallback changes no list.
  auto own = support(w0, 0, 0);
  EXPECT_EQ(handler->waveAction(own), KVUi::Transfer::None);
  handler->import(own);
  EXPECT_EQ(names(), start);
  // Onto w2's row: w0 moves in front of it.
  const std::size_t steps = editor().undoQueue().undoActions().size();
  auto onto = support(w0, 0, 2);
  ASSERT_EQ(handler->canImport(onto), KVUi::Transfer::Move);
  EXPECT_EQ(handler->import(onto), KVUi::Transfer::Move);
  // Row 2 is counted with w0 still in place. Taking w0 out shifts w2 to 1, so w0 must go in at 1
  // to land in front of it.
  EXPECT_EQ(names(), (Names{"w1", "w0", "w2"}));
  EXPECT_EQ(se->waves().leadItem(), &wave("w0"));
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  editor().undo();
  EXPECT_EQ(names(), start);
  // A paste copies after nothing moves: a new wave object at the lead row.
  se->waves().selectAndNotify(row("w1"), true);
  // Offers copying alone, as a clipboard copy would. The new wave takes w1's row, index 1, and
  // keeps the name w0, so only the pointer tells it from the original.
  auto paste = support(w0, 1, std::nullopt, KVUi::transferBit(KVUi::Transfer::Copy));
  ASSERT_EQ(handler->canImport(paste), KVUi::Transfer::Copy);
  EXPECT_EQ(handler->import(paste), KVUi::Transfer::Copy);
  ASSERT_EQ(plugin->bank().waves.size(), 4u);
  EXPECT_EQ(plugin->bank().waves[1]->name(), "w0");
  EXPECT_NE(plugin->bank().waves[1].get(), &wave("w0"));
  editor().undo();
  EXPECT_EQ(names(), start);
  // A cut removes the carried waves in one step.
  auto cut = support(w0, 1, std::nullopt);
  // The source's half of a cut: reporting a finished Move is what removes the waves, and no import
  // takes part.
  handler->exportDone(cut, KVUi::Transfer::Move);
  EXPECT_EQ(names(), (Names{"w1", "w2"}));
  editor().undo();
  EXPECT_EQ(names(), start);
}

// The dropped file is loaded in every case; the setting, the answer and the row decide whether it
// also takes over w1. A replacement removes w1 and appends fresh, giving w0, w2, fresh. Cancel
// with "never again" stores No, while a plain OK leaves the setting at Ask.
TEST_F(WaveTransfers, AFileDroppedOnARowReplacesItsWaveAsTheSettingOrTheUserSays) {
  using LE = OM::Settings::LoadExisting;
  ModelTest::soxSine(path("fresh.wav"), 500);
  const KVUi::SimpleSelection<std::vector<KVLib::URL>> files(KVPlug::Uix::URLListFlavour::instance(),
                                                             {KVLib::URL::fromPath(path("fresh.wav"))});
  struct Case {
    const char* what;
    LE setting;
    std::optional<std::uint64_t> row;
    std::optional<Scripted::Answer> answer;
    bool replaced;
    std::size_t questions;
    LE after;
  } cases[] = {
      {"the setting replaces", LE::Yes, 1, std::nullopt, true, 0, LE::Yes},
      {"the setting keeps", LE::No, 1, std::nullopt, false, 0, LE::No},
      {"asked, OK", LE::Ask, 1, Scripted::Answer{0, false}, true, 1, LE::Ask},
      {"asked, Cancel and never again", LE::Ask, 1, Scripted::Answer{1, true}, false, 1, LE::No},
      {"below the rows nothing is asked", LE::Ask, std::nullopt, std::nullopt, false, 0, LE::Ask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set afresh for each case because an earlier answer may have changed it. The script is
    // emptied too, so that a leftover answer can't serve the next case.
    editor().settings().dragReplaceWaveToSampleList = c.setting;
    ui->questions.clear();
    ui->answers.clear();
    if (c.answer) ui->answers.push_back(*c.answer);
    const std::size_t steps = editor().undoQueue().undoActions().size();
    auto drop = support(files, 0, c.row);
    ASSERT_EQ(handler->canImport(drop), KVUi::Transfer::Copy);
    EXPECT_EQ(handler->import(drop), KVUi::Transfer::Copy);
    // Completes the drop before anything is checked, so the question, the list and the setting are
    // looked at once the whole import and dropDone sequence has run.
    handler->dropDone(drop, KVUi::Transfer::Copy);
    ASSERT_EQ(ui->questions.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(ui->questions[0].title, "Replace wave?");
      EXPECT_EQ(ui->questions[0].text, "Replace w1 with fresh?");
    }
    EXPECT_EQ(names(), c.replaced ? (Names{"w0", "w2", "fresh"}) : (Names{"w0", "w1", "w2", "fresh"}));
    if (c.replaced) {
      // w1's region plays the new wave.
      const auto& regions = plugin->bank().programs.at(0)->groups.at(0)->regions;
      EXPECT_EQ(regions.at(1)->wave()->name(), "fresh");
    }
    EXPECT_EQ(editor().settings().dragReplaceWaveToSampleList, c.after);
    // Loading the file, removing w1 and pointing its region at the new wave count as one step, so
    // a single undo restores the three waves the next case starts from.
    EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
    editor().undo();
    EXPECT_EQ(names(), (Names{"w0", "w1", "w2"}));
  }
}

} // namespace
