// Value models over a field of the selected items: the lead item's value (the placeholder's
// without a selection), writes into every selected item in ascending order under the plug-in
// mutex, re-reading at the trigger's ticks and at once when a non-empty selection changes.
#include "editortest.h"

#include <om/ui/core/selectionmodel.h>

#include <kvplug/param/typed/catalogue.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using OM::Ui::Trigger;
namespace T = KVPlug::ParamTypes;

namespace {

class SelectionModels : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S", {{"a"}}}, {"G1", "S", {{"b"}}}, {"G2", "S", {{"c"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    // Polls reach the models only while the window is open.
    editor().setActive(true);
  }
  void TearDown() override {
    se.reset();
    Fixture::TearDown();
  }
  // The lead is the last given; none leaves the selection empty.
  void select(const std::vector<std::size_t>& indices) {
    se->groups().clearAndNotify();
    for (std::size_t i : indices) se->groups().selectAndNotify(i, false);
  }
  OM::Group& group(std::size_t i) { return *p->groups.at(i); }
  auto fineModel(Trigger trigger = Trigger::Poll) {
    return OM::Ui::make_selection_model<T::Velocity_m50_50>(
        *se, trigger, se->groups(), [](const OM::Group& g) { return g.fine; },
        [this](OM::Group& g, std::int8_t v) {
          order.push_back(g.name);
          // Another thread must not get the plug-in mutex while the write runs.
          bool free = true;
          std::thread([&] {
            free = plugin->mutex.try_lock();
            if (free) plugin->mutex.unlock();
          }).join();
          locked.push_back(!free);
          g.fine = v;
        });
  }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<SlotEditor> se;
  std::vector<std::string> order;
  std::vector<bool> locked;
};

struct WriteCase {
  std::vector<std::size_t> selected;  // the last is the lead
  std::int64_t written;
  std::vector<int> fines;  // of G0, G1, G2 afterwards
  std::vector<std::string> order;
  std::int64_t shown;
};

TEST_F(SelectionModels, ShowTheLeadAndWriteEverySelectedItemInOrderUnderTheMutex) {
  const WriteCase cases[] = {
      {{2, 0}, 7, {7, 3, 7}, {"G0", "G2"}, 7},
      {{1}, -9, {3, -9, 3}, {"G1"}, -9},
      {{0, 1, 2}, 80, {50, 50, 50}, {"G0", "G1", "G2"}, 50},  // clamped to the bounds
      {{}, 12, {3, 3, 3}, {}, 0},                           // nothing selected: nothing written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    for (std::size_t i = 0; i < 3; ++i) group(i).fine = 3;
    order.clear();
    locked.clear();
    select(c.selected);
    auto m = fineModel();
    EXPECT_EQ(m->number(), c.selected.empty() ? OM::Group::none()->fine : 3);
    m->setNumber(c.written);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(group(i).fine, c.fines[i]) << i;
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(locked, std::vector<bool>(c.order.size(), true));
    EXPECT_EQ(m->number(), c.shown);
  }
}

TEST_F(SelectionModels, UnreadableTextWritesNothingAndEmptyTextWritesTheDefault) {
  select({0, 1});
  group(0).fine = 4;
  group(1).fine = 5;
  auto m = fineModel();
  EXPECT_THROW(m->setValue(KVUi::Value(std::string("abc"))), KVLib::bad_lexical_cast);
  EXPECT_EQ(group(0).fine, 4);
  EXPECT_EQ(group(1).fine, 5);
  m->setValue(KVUi::Value(std::string("")));
  EXPECT_EQ(group(0).fine, 0);
  EXPECT_EQ(group(1).fine, 0);
}

struct Seen {
  explicit Seen(KVUi::NumberModel& m) : handle(m.addChangeListener([this](const KVUi::ValueModelEvent&) { ++count; })) {}
  int count = 0;
  KVUi::Event::Registration handle;
};

TEST_F(SelectionModels, ReReadAtTheTriggerAndAtOnceWhenTheSelectionStillHoldsSomething) {
  group(0).fine = 1;
  group(1).fine = 2;
  select({0});
  for (Trigger trigger : {Trigger::Poll, Trigger::StateEvents}) {
    SCOPED_TRACE(int(trigger));
    select({0});
    auto m = fineModel(trigger);
    Seen seen(*m);
    group(0).fine = 11;
    EXPECT_EQ(seen.count, 0);  // a change behind the model's back waits for its trigger
    se->pollSource().poll();
    EXPECT_EQ(seen.count, trigger == Trigger::Poll ? 1 : 0);
    editor().notifyChanged();
    EXPECT_EQ(seen.count, 1);
    // The lead moves: shown at once.
    select({1});
    EXPECT_GE(seen.count, 2);
    const int before = seen.count;
    // Emptied: the placeholder shows only at the next tick.
    se->groups().clearAndNotify();
    EXPECT_EQ(seen.count, before);
    if (trigger == Trigger::Poll) se->pollSource().poll();
    else editor().notifyChanged();
    EXPECT_EQ(seen.count, before + 1);
    group(0).fine = 1;
  }
}

TEST_F(SelectionModels, CellsAreWrittenRowByRowAndACellPastTheMatrixStopsTheWrite) {
  OM::WaveMatrix matrix;
  matrix.resize(3, 2);
  OM::Ui::CellSelection cells(&matrix);
  EXPECT_EQ(&OM::Ui::leadMapping(cells), &OM::Ui::leadMapping(cells));
  for (auto c : {OM::Ui::CellSelection::Cell{2, 1}, {0, 0}, {1, 0}}) cells.select(c, false);
  cells.select({2, 1}, false);
  std::vector<const OM::Mapping*> visited;
  auto m = OM::Ui::make_selection_model<T::Velocity_m50_50>(
      *se, Trigger::Poll, cells, [](const OM::Mapping& c) { return c.tune[0]; },
      [&](OM::Mapping& c, std::int8_t v) {
        visited.push_back(&c);
        c.tune[0] = v;
      });
  m->setNumber(20);
  const std::vector<const OM::Mapping*> rowByRow = {&matrix.cell(0, 0), &matrix.cell(1, 0), &matrix.cell(2, 1)};
  EXPECT_EQ(visited, rowByRow);
  EXPECT_EQ(&OM::Ui::leadMapping(cells), &matrix.cell(2, 1));
  // The matrix lost its third column behind the selection: (2, 1) lies past its cells.
  cells.select({0, 0}, false);
  visited.clear();
  matrix.resize(2, 1);
  EXPECT_THROW(m->setNumber(-20), std::out_of_range);
  EXPECT_EQ(visited.size(), 2u);
  EXPECT_EQ(matrix.cell(0, 0).tune[0], -20);
  EXPECT_EQ(matrix.cell(1, 0).tune[0], -20);
}

} // namespace
