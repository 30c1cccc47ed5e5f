// The loop list over the slot editor: its rows are the current wave's segments read in place, its
// selection the slot editor's loop selection, its widgets write every selected segment in one undo
// step; the deferred edit opens an editor after a held press and never outlives the model; the
// typed comparators give std::sort a strict weak order; loops leave in the table's view order.
#include "paneltest.h"
#include "tabletest.h"

#include <om/ui/panels/looplist/looplist.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/transfer/flavours.h>
#include <om/ui/transfer/looptransfer.h>

#include <om/model/region.h>

#include <kvplug/uix/flavours.h>
#include <kvui/loop/timer.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace EditorTest;
using KVPlug::Wave::Segment;
using OM::Ui::LoopList;
using OM::Ui::SlotEditor;
using SegMode = ModelTest::SegMode;
using Model = LoopList::LoopModel;

namespace {

class Loops : public SlotListFixture<LoopList> {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    wave = build.wave("loopy");
    ModelTest::setSegments(*wave, {ModelTest::seg(1000, 5000, SegMode::Forward, "a"),
                                   ModelTest::seg(2000, 3000, SegMode::Slice, "b"),
                                   ModelTest::seg(0, 800, SegMode::None, "c"),
                                   ModelTest::seg(100, 400, SegMode::Bidirectional, "d")});
    build.program({"P", {{"G", "S", {{"loopy", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    makeSlotEditor();
    se->waves().selectAndNotify(se->waves().indexOf(plugin->bank().waves.at(0).get()), true);
    for (auto& w : plugin->bank().waves)
      if (w->name() == "loopy") se->waves().selectAndNotify(se->waves().indexOf(w.get()), true);
    list = KVLib::makeRef<LoopList>(*se);
  }
  const std::vector<Segment>& segments() { return *se->loops().list(); }
  void select(std::vector<std::size_t> rows) {
    se->loops().clearAndNotify();
    for (std::size_t r : rows) se->loops().selectAndNotify(r, false);
  }

  KVLib::Ref<OM::Wave> wave;
};

TEST_F(Loops, RowsAreTheCurrentWavesSegmentsAndOnlyLoopsHaveCrossFadeAndRepeat) {
  ASSERT_EQ(model().rowCount(), 4);
  struct Case {
    std::uint64_t row;
    std::string name, mode;
    std::uint32_t start, end;
    bool loop;
  } cases[] = {{0, "a", "Forward", 1000, 5000, true},
               {1, "b", "Slice", 2000, 3000, false},
               {2, "c", "None", 0, 800, false},
               {3, "d", "Bidirectional", 100, 400, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(model().valueAt({Model::Name, c.row}).toString(), c.name);
    EXPECT_EQ(model().valueAt({Model::Mode, c.row}).toString(), c.mode);
    EXPECT_EQ(model().valueAt({Model::Start, c.row}).as<std::uint32_t>(), c.start);
    EXPECT_EQ(model().valueAt({Model::End, c.row}).as<std::uint32_t>(), c.end);
    EXPECT_EQ(model().isCellEditable({Model::XFade, c.row}), c.loop) << c.name;
    EXPECT_EQ(model().isCellEditable({Model::Repeat, c.row}), c.loop) << c.name;
    EXPECT_TRUE(model().isCellEditable({Model::Name, c.row}));
    // Cells that cannot be edited paint "--" and open nothing.
    auto painted = model().cellComponent(list->table(), model().valueAt({Model::XFade, c.row}), {Model::XFade, c.row}, false);
    EXPECT_EQ(painted.get() == model().dashRenderer().get(), !c.loop) << c.name;
  }
  EXPECT_THROW(model().isCellEditable({Model::XFade, 4}), std::out_of_range);
  EXPECT_THROW(model().valueAt({Model::Count, 0}), std::out_of_range);
  // Switching a slice to a loop mode makes both cells editable at once.
  model().setValueAt(KVUi::Value(std::string("Forward")), {Model::Mode, 1});
  EXPECT_TRUE(model().isCellEditable({Model::XFade, 1}));
}

TEST_F(Loops, ATableWriteTakesExactTextsAndLeavesTheSegmentOnFailure) {
  struct Case {
    std::uint64_t column;
    std::string text;
    bool fails;
  } cases[] = {{Model::Mode, "Backward", false}, {Model::Mode, "backward", true}, {Model::Mode, "", true},
               {Model::XFade, "0x10", false},    {Model::XFade, "abc", true},     {Model::Repeat, "7", false}};
  for (const Case& c : cases) {
    const Segment before = segments()[0];
    if (c.fails) {
      EXPECT_ANY_THROW(model().setValueAt(KVUi::Value(c.text), {c.column, 0})) << c.text;
      EXPECT_EQ(segments()[0], before) << c.text;
    } else {
      EXPECT_NO_THROW(model().setValueAt(KVUi::Value(c.text), {c.column, 0})) << c.text;
    }
  }
  EXPECT_EQ(segments()[0].mode, Segment::Mode::Backward);
  EXPECT_EQ(segments()[0].xfade, 16u);
  EXPECT_EQ(segments()[0].repeats, 7);
  try {
    Model::modeFromText("Loop");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Could not match input: Loop");
  }
}

TEST_F(Loops, OneWidgetGestureWritesEverySelectedSegmentAsOneUndoStep) {
  select({0, 1, 3});
  auto& field = static_cast<KVUi::TextField&>(*model().columnList()[Model::Name].widget);
  const std::size_t steps = editor().undoQueue().undoActions().size();
  field.beginEdit();
  EXPECT_TRUE(model().gestureOpen());
  field.model()->setValue(KVUi::Value(std::string("same")));
  field.endEdit();
  EXPECT_FALSE(model().gestureOpen());
  for (std::size_t i : {0, 1, 3}) EXPECT_EQ(segments()[i].name, "same");
  EXPECT_EQ(segments()[2].name, "c");
  ASSERT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  editor().undo();
  EXPECT_EQ(segments()[0].name, "a");
  EXPECT_EQ(segments()[1].name, "b");
  EXPECT_EQ(segments()[3].name, "d");
}

TEST_F(Loops, TheCrossFadeIsTheLeadLoopsOnlyAndAtMostItsLength) {
  select({3, 0});  // the lead is row 0, 4000 frames long
  auto& slider = static_cast<KVUi::TextSlider&>(*model().columnList()[Model::XFade].widget);
  auto number = std::dynamic_pointer_cast<KVUi::NumberModel>(slider.model());
  ASSERT_TRUE(number);
  EXPECT_EQ(number->maximum(), 4000);
  slider.beginEdit();
  number->setValue(KVUi::Value(std::string("99999")));
  slider.endEdit();
  EXPECT_EQ(segments()[0].xfade, 4000u);
  EXPECT_EQ(segments()[3].xfade, 0u);
  // An empty text writes the default, 0.
  number->setValue(KVUi::Value(std::string()));
  EXPECT_EQ(segments()[0].xfade, 0u);
}

TEST_F(Loops, TheModeMenuRefusesAnUnknownTextBeforeWriting) {
  select({0, 1});
  auto model0 = model().columnList()[Model::Mode].widget;
  auto& menu = static_cast<KVUi::Menu&>(*model0);
  EXPECT_THROW(menu.model()->setValue(KVUi::Value(std::string("Loop"))), std::invalid_argument);
  EXPECT_EQ(segments()[1].mode, Segment::Mode::Slice);
  menu.model()->setValue(KVUi::Value(std::string("Slice")));
  EXPECT_EQ(segments()[0].mode, Segment::Mode::Slice);
}

TEST_F(Loops, SortingByModeFollowsTheModesOrderAndAButtonColumnKeepsTheListOrder) {
  model().setSortOrder(Model::Mode, KVUi::RowSorter::ascending);
  std::vector<std::string> names;
  for (std::uint64_t v = 0; v < 4; ++v) names.push_back(model().valueAt({Model::Name, model().toModel(v)}).toString());
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "d", "b"}));
  model().setSortOrder(Model::Mode, KVUi::RowSorter::unsorted);
  model().setSortOrder(Model::StartBack, KVUi::RowSorter::descending);
  for (std::uint64_t v = 0; v < 4; ++v) EXPECT_EQ(model().toModel(v), v);
}

TEST(EditTableComparators, FloatsSortWithNaNFirstAndNaNsEqual) {
  const auto less = OM::Ui::Tables::less<float>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a, b;
    bool before;
  } cases[] = {{nan, 1.f, true}, {1.f, nan, false}, {nan, nan, false}, {1.f, 2.f, true}, {2.f, 1.f, false}};
  for (const Case& c : cases) EXPECT_EQ(less(KVUi::Value(c.a), KVUi::Value(c.b)), c.before) << c.a << " " << c.b;
  std::vector<KVUi::Value> values;
  for (int i = 0; i < 200; ++i) values.emplace_back(i % 3 == 0 ? nan : float((i * 37) % 101));
  std::sort(values.begin(), values.end(), less);
  const auto firstNumber = std::find_if(values.begin(), values.end(), [](const KVUi::Value& v) { return !std::isnan(v.as<float>()); });
  EXPECT_TRUE(std::all_of(values.begin(), firstNumber, [](const KVUi::Value& v) { return std::isnan(v.as<float>()); }));
  EXPECT_TRUE(std::is_sorted(firstNumber, values.end(), less));
  EXPECT_THROW(less(KVUi::Value(std::string("x")), KVUi::Value(1.f)), std::bad_cast);
}

struct LoopLog {
  LoopLog() : level(LoopList::logger().level()) {
    LoopList::logger().setLevel(KVLib::Logger::TRACE);
    handle = KVLib::NotificationBinder::Handle(
        LoopList::logger().records().bind([this](const KVLib::Logger::Record& r) { lines.push_back(*r.text); }));
  }
  ~LoopLog() { LoopList::logger().setLevel(level); }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
  int level;
  std::vector<std::string> lines;
  KVLib::NotificationBinder::Handle handle;
};

TEST_F(Loops, AHeldPressEditsAfterASecondAndAReleaseCancels) {
  LoopLog log;
  select({0});
  const KVUi::ButtonState leftPress(KVUi::ButtonState::Left);
  struct Case {
    std::string what;
    bool release;
    bool deselect;
    std::vector<std::string> lines;
    bool edits;
  } cases[] = {{"held", false, false, {"Start timer", "Timer edit"}, true},
               {"released", true, false, {"Start timer", "Kill timer"}, false},
               {"deselected meanwhile", false, true, {"Start timer", "Timer edit"}, false}};
  for (const Case& c : cases) {
    list = KVLib::makeRef<LoopList>(*se);
    select({0});
    EXPECT_FALSE(model().shouldEdit(list->table(), {Model::Name, 0}, leftPress)) << c.what;
    EXPECT_TRUE(model().deferredArmed());
    if (c.release) {
      KVUi::MouseEvent e;
      e.tag = KVUi::MouseEvent::Released;
      e.button = 1;
      list->table().mouseEvents().notify(e);
    }
    if (c.deselect) select({2});
    KVUi::Timer::advanceClock(999);
    EXPECT_EQ(list->table().editorComponent() != nullptr, false) << c.what;
    KVUi::Timer::advanceClock(1);
    EXPECT_EQ(log.take(), c.lines) << c.what;
    EXPECT_EQ(list->table().editorComponent() != nullptr, c.edits) << c.what;
    EXPECT_FALSE(model().deferredArmed());
  }
  // A double click edits at once; the right button and releases never do.
  EXPECT_TRUE(model().shouldEdit(list->table(), {Model::Name, 0}, KVUi::ButtonState(KVUi::ButtonState::Left | KVUi::ButtonState::DoubleClick)));
  EXPECT_FALSE(model().shouldEdit(list->table(), {Model::Name, 0}, KVUi::ButtonState(KVUi::ButtonState::Right)));
  EXPECT_FALSE(model().shouldEdit(list->table(), {Model::Name, 0}, KVUi::ButtonState()));
  EXPECT_FALSE(model().shouldEdit(list->table(), {Model::XFade, 1}, leftPress));  // "--"
  EXPECT_TRUE(log.take().empty());
}

TEST_F(Loops, TheTimerFiringOverAnOpenEditorOnlyLogs) {
  LoopLog log;
  select({0});
  list->table().edit({Model::Name, 0});
  ASSERT_TRUE(list->table().hasChildren());
  model().shouldEdit(list->table(), {Model::Repeat, 0}, KVUi::ButtonState(KVUi::ButtonState::Left));
  KVUi::Timer::advanceClock(1000);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"Start timer", "Timer igen?"}));
}

TEST_F(Loops, AnArmedEditDiesWithTheModelAndNeverTouchesAGoneTable) {
  select({0});
  model().shouldEdit(list->table(), {Model::Name, 0}, KVUi::ButtonState(KVUi::ButtonState::Left));
  // The list (table and model) goes while armed: the timer went with the model.
  list = nullptr;
  KVUi::Timer::advanceClock(2000);
  // The model outliving its table: the callback sees the table gone and opens nothing.
  LoopLog log;
  list = KVLib::makeRef<LoopList>(*se);
  std::shared_ptr<Model> alone = list->model();
  select({0});
  alone->shouldEdit(list->table(), {Model::Name, 0}, KVUi::ButtonState(KVUi::ButtonState::Left));
  list = nullptr;
  ASSERT_EQ(alone.use_count(), 1);  // the table let go of it: the table is gone
  KVUi::Timer::advanceClock(1000);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"Start timer", "Timer edit"}));
}

TEST_F(Loops, ASelectionMadeElsewhereFiresOneSelectionEvent) {
  auto sel = list->table().selectionModel();
  int events = 0;
  auto reg = sel->addListener([&](const KVUi::ListSelectionEvent& e) { events += e.tag == KVUi::ListSelectionTag; });
  se->loops().selectAndNotify(2, true);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(sel->lead(), 2u);
  // And one made through the table is the slot editor's.
  sel->select(3, KVUi::ListSelectionModel::Add);
  EXPECT_EQ(se->loops().indices(), (std::set<std::size_t>{2, 3}));
  EXPECT_EQ(se->loops().lead(), 3u);
}

TEST_F(Loops, AnUndoOfAListChangeRebuildsTheRows) {
  int structure = 0, cells = 0;
  auto reg = model().KVUi::TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    structure += e.tag == KVUi::TableStructureTag;
    cells += e.tag == KVUi::TableChangedTag && e.cell.y == KVUi::RowSorter::none;
  });
  editor().notify(OM::Ui::State::SegmentList, OM::Ui::EditorTags::editEnd);
  EXPECT_EQ(structure, 1);
  editor().notify(OM::Ui::State::SegmentList, OM::Ui::EditorTags::editBegin);
  EXPECT_EQ(cells, 1);
}

TEST_F(Loops, LoopsLeaveInViewOrderAndFitIntoAShorterWave) {
  select({0, 2, 3});
  model().setSortOrder(Model::Start, KVUi::RowSorter::ascending);
  OM::Ui::LoopTransferHandler handler(*se, list->model());
  auto t = handler.create(list->table());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->isDataFlavourSupported(KVPlug::Uix::LoopFlavour::instance()));
  auto loops = std::any_cast<std::vector<Segment>>(t->data(KVPlug::Uix::LoopFlavour::instance()));
  std::vector<std::string> names;
  for (const Segment& s : loops) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "d", "a"}));
  // Across processes: the flavour's bytes give the same loops back.
  const auto& flavour = KVPlug::Uix::LoopFlavour::instance();
  auto bytes = flavour.pack(std::any(loops));
  EXPECT_EQ(std::any_cast<std::vector<Segment>>(flavour.unpack(bytes.data(), bytes.data() + bytes.size())), loops);
  auto fitted = OM::Ui::LoopTransferHandler::fitted(loops, 600);
  EXPECT_EQ(fitted[0].end, 600u);
  EXPECT_EQ(fitted[2].start, 600u);
  EXPECT_EQ(fitted[2].end, 600u);
  se->loops().clearAndNotify();
  EXPECT_FALSE(handler.create(list->table()));
}

TEST_F(Loops, SlicesAndRangesAlsoLeaveAsRegionsOverTheWaveButNotWithALoop) {
  OM::Ui::LoopTransferHandler handler(*se, list->model());
  const auto& regions = OM::Ui::regionFlavour();
  // The slice "b" and the plain range "c": a region over the wave for each, by segment index.
  select({1, 2});
  auto t = handler.create(list->table());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->isDataFlavourSupported(regions));
  EXPECT_TRUE(t->isDataFlavourSupported(KVPlug::Uix::LoopFlavour::instance()));
  const auto made = OM::Ui::takeList<OM::Region>(regions, *t);
  ASSERT_EQ(made.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(made[i]->wave(), &se->wave());
    EXPECT_EQ(made[i]->range(), i + 1);
    EXPECT_EQ(made[i]->bounds(), OM::Region::fullBounds);
  }
  EXPECT_EQ(std::any_cast<std::vector<Segment>>(t->data(KVPlug::Uix::LoopFlavour::instance())).size(), 2u);
  // One loop among them: loops only.
  select({0, 1});
  t = handler.create(list->table());
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->isDataFlavourSupported(regions));
  EXPECT_TRUE(t->isDataFlavourSupported(KVPlug::Uix::LoopFlavour::instance()));
}

} // namespace

namespace {

TEST_F(Loops, ADragWithinTheListMovesLoopsAfterTheDropRowAsOneStepAndOtherTransfersCopy) {
  select({0});
  auto handler = KVLib::makeRef<OM::Ui::LoopTransferHandler>(*se, list->model());
  auto data = handler->create(list->table());
  ASSERT_TRUE(data);
  struct Case {
    std::string what;
    int kind;
    bool exported;
    KVUi::Transfer expected;
  } cases[] = {{"a paste", 1, false, KVUi::Transfer::Copy}, {"a drop from elsewhere", 0, false, KVUi::Transfer::Copy}};
  for (const Case& c : cases) {
    KVUi::TransferSupport s;
    s.component = &list->table();
    s.kind = c.kind;
    s.transferable = data.get();
    EXPECT_EQ(handler->canImport(s), c.expected) << c.what;
  }
  // The drag this list exported, dropped on row 2 ("c"): "a" goes just after it.
  KVUi::TransferSupport out;
  out.component = &list->table();
  out.kind = 0;
  out.sourceActions = KVUi::transferBit(KVUi::Transfer::Move);
  handler->prepareExport(out);
  KVUi::TransferSupport in = out;
  in.transferable = data.get();
  list->table().setBounds({0, 0, 400, 200});
  list->table().setRowHeight(20);  // no window lays the rows out here
  in.location = KVUi::DropLocation{list->table().cellBounds({Model::Name, 2}).center(), {}};
  const std::size_t steps = editor().undoQueue().undoActions().size();
  ASSERT_EQ(handler->canImport(in), KVUi::Transfer::Move);
  EXPECT_EQ(handler->targetRow(in), 2);
  EXPECT_EQ(handler->import(in), KVUi::Transfer::Move);
  handler->exportDone(out, KVUi::Transfer::Move);
  std::vector<std::string> names;
  for (const Segment& s : segments()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  EXPECT_EQ(handler->canImport(in), KVUi::Transfer::Copy);  // the drag is over: a drop copies
}

TEST_F(Loops, ACutDeletesTheSelectedLoopsAndACopyNothing) {
  select({1, 3});
  auto handler = KVLib::makeRef<OM::Ui::LoopTransferHandler>(*se, list->model());
  KVUi::TransferSupport s;
  s.component = &list->table();
  s.kind = 1;
  handler->exportDone(s, KVUi::Transfer::Copy);
  EXPECT_EQ(segments().size(), 4u);
  handler->exportDone(s, KVUi::Transfer::Move);
  std::vector<std::string> names;
  for (const Segment& seg : segments()) names.push_back(seg.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
}

} // namespace

namespace {

// The sign-change rule of the zero-crossing search over a sox sine of 440 Hz at 44100 Hz: the
// first frame past p whose sample lies on the other side of zero than the one before it.
std::uint32_t sineCrossing(std::uint32_t p, bool backward) {
  auto positive = [](std::uint32_t n) { return std::sin(2 * M_PI * 440.0 * n / 44100.0) >= 0; };
  if (!backward) {
    for (std::uint32_t n = p + 1;; ++n)
      if (positive(n) != positive(n - 1)) return n;
  }
  for (std::uint32_t n = p - 1; n > 0; --n)
    if (positive(n) != positive(n + 1)) return n;
  return p;
}

class LoopPoints : public Loops {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    wave = build.wave("long:10000");
    ModelTest::setSegments(*wave, {ModelTest::seg(1000, 5000, SegMode::Forward, "lead"),
                                   ModelTest::seg(2000, 3000, SegMode::Forward, "other")});
    build.program({"P", {{"G", "S", {{"long", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    se->waves().selectAndNotify(se->waves().indexOf(plugin->bank().waves.at(0).get()), true);
    list = KVLib::makeRef<LoopList>(*se);
    select({1, 0});  // "lead" is the lead
  }
  KVUi::NumberModel& point(std::uint64_t column) {
    auto& slider = static_cast<KVUi::TextSlider&>(*model().columnList()[column].widget);
    return static_cast<KVUi::NumberModel&>(*slider.model());
  }
};

TEST_F(LoopPoints, StartAndEndAreClampedPerSegmentIntoThePlayRangeAndEachOther) {
  ASSERT_EQ(wave->info().end, 10000u);
  struct Case {
    std::uint64_t column;
    std::string text;
    std::uint32_t lead, other;  // the point of each segment afterwards
  } cases[] = {{Model::Start, "4000", 4000, 3000}, {Model::End, "500", 4000, 3000},
               {Model::End, "99999", 10000, 10000}, {Model::Start, "0x10", 16, 16},
               {Model::Start, "", 0, 0}};
  for (const Case& c : cases) {
    point(c.column).setValue(KVUi::Value(c.text));
    const bool end = c.column == Model::End;
    EXPECT_EQ(end ? segments()[0].end : segments()[0].start, c.lead) << c.text;
    EXPECT_EQ(end ? segments()[1].end : segments()[1].start, c.other) << c.text;
  }
  const Segment before = segments()[0];
  EXPECT_THROW(point(Model::Start).setValue(KVUi::Value(std::string("abc"))), KVLib::bad_lexical_cast);
  EXPECT_EQ(segments()[0], before);
  // The slider's limits: the play range and the lead segment's other point.
  EXPECT_EQ(point(Model::Start).maximum(), std::int64_t(segments()[0].end));
  EXPECT_EQ(point(Model::End).minimum(), std::int64_t(segments()[0].start));
  EXPECT_EQ(point(Model::End).maximum(), 10000);
}

TEST_F(LoopPoints, ShorteningALoopShrinksItsCrossFade) {
  segments();  // lead 1000..5000
  const_cast<Segment&>(segments()[0]).xfade = 3000;
  point(Model::End).setValue(KVUi::Value(std::string("2000")));
  EXPECT_EQ(segments()[0].xfade, 1000u);
}

TEST_F(LoopPoints, AStepButtonPressMovesToTheNextZeroCrossingAsOneUndoStep) {
  struct Case {
    std::uint64_t column;
    bool end, backward;
  } cases[] = {{Model::StartForward, false, false}, {Model::StartBack, false, true},
               {Model::EndBack, true, true}, {Model::EndForward, true, false}};
  for (const Case& c : cases) {
    select({1, 0});
    const std::uint32_t p = c.end ? segments()[0].end : segments()[0].start;
    const std::uint32_t q = OM::Ui::Tables::zeroCrossing(*wave, p, c.backward);
    const std::uint32_t witness = sineCrossing(p, c.backward);
    EXPECT_LE(std::abs(std::int64_t(q) - std::int64_t(witness)), 1) << c.column;
    EXPECT_TRUE(c.backward ? q < p : q > p) << c.column;
    const std::size_t steps = editor().undoQueue().undoActions().size();
    ASSERT_TRUE(model().shouldEdit(list->table(), {c.column, 0}, KVUi::ButtonState(KVUi::ButtonState::Left)));
    list->table().edit({c.column, 0});  // the press: the action runs at once
    auto& button = static_cast<KVUi::Button&>(*model().columnList()[c.column].widget);
    button.model()->pressed(false);
    button.endEdit();
    EXPECT_EQ(c.end ? segments()[0].end : segments()[0].start, q) << c.column;
    EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1) << c.column;
    editor().undo();
    EXPECT_EQ(c.end ? segments()[0].end : segments()[0].start, p) << c.column;
  }
}

TEST_F(Loops, NoSignChangeLeavesTheZeroCrossingWhereItIs) {
  const std::string file = (build.dir / "silence.wav").string();
  WaveTest::run("sox -D -r 44100 -c 1 -n -b 16 '" + file + "' trim 0 2000s 2>&1");  // no dither: true zeros
  auto silent = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), *build.context);
  for (bool backward : {false, true}) EXPECT_EQ(OM::Ui::Tables::zeroCrossing(*silent, 700, backward), 700u);
  EXPECT_EQ(OM::Ui::Tables::zeroCrossing(*OM::Wave::none(), 5, false), 5u);
}

TEST_F(Loops, PastedLoopsAreCopiesAfterTheLeadRenamedClampedAndTheLastSelected) {
  select({1});
  auto handler = KVLib::makeRef<OM::Ui::LoopTransferHandler>(*se, list->model());
  std::vector<Segment> incoming{ModelTest::seg(0, 999999, SegMode::Forward, "a"), ModelTest::seg(10, 20, SegMode::None, "new")};
  KVUi::SimpleSelection<std::vector<Segment>> data(KVPlug::Uix::LoopFlavour::instance(), incoming);
  KVUi::TransferSupport s;
  s.component = &list->table();
  s.kind = 1;
  s.transferable = &data;
  const std::size_t steps = editor().undoQueue().undoActions().size();
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  EXPECT_EQ(handler->import(s), KVUi::Transfer::Copy);
  std::vector<std::string> names;
  for (const Segment& seg : segments()) names.push_back(seg.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a (1)", "new", "c", "d"}));
  EXPECT_EQ(segments()[2].end, wave->info().frames);
  EXPECT_EQ(se->loops().indices(), (std::set<std::size_t>{3}));
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  // Nothing selected: appended.
  se->loops().clearAndNotify();
  handler->import(s);
  EXPECT_EQ(segments().size(), 8u);
  EXPECT_EQ(segments()[7].name, "new (1)");
}

} // namespace

namespace {

TEST_F(LoopPoints, AHeldStepButtonRepeatsFasterAndTheWholePressIsOneUndoStep) {
  const std::uint32_t p0 = segments()[0].start;
  const std::size_t steps = editor().undoQueue().undoActions().size();
  list->table().edit({Model::StartForward, 0});
  std::vector<std::uint32_t> seen{segments()[0].start};
  // Clock steps after the press: the first repeat at 500 ms, then every 250 ms.
  for (std::uint64_t ms : {499, 1, 249, 1, 250}) {
    KVUi::Timer::advanceClock(ms);
    seen.push_back(segments()[0].start);
  }
  auto& button = static_cast<KVUi::Button&>(*model().columnList()[Model::StartForward].widget);
  button.model()->pressed(false);
  button.endEdit();
  KVUi::Timer::advanceClock(1000);  // released: no more steps
  const std::uint32_t p1 = OM::Ui::Tables::zeroCrossing(*wave, p0, false);
  const std::uint32_t p2 = OM::Ui::Tables::zeroCrossing(*wave, p1, false);
  const std::uint32_t p3 = OM::Ui::Tables::zeroCrossing(*wave, p2, false);
  const std::uint32_t p4 = OM::Ui::Tables::zeroCrossing(*wave, p3, false);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{p1, p1, p2, p2, p3, p4}));
  EXPECT_EQ(segments()[0].start, p4);
  EXPECT_EQ(segments()[1].start, std::min(p4, segments()[1].end));
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  editor().undo();
  EXPECT_EQ(segments()[0].start, p0);
}

} // namespace
