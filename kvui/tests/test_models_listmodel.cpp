/*
 * Checks list models and the selection models that go with them by recording their events and
 * comparing these with the state read back. A selection is described by its lead, the row last
 * acted on, and by a range whose end is exclusive, and an event carries the values both had before
 * the change. Gestures go through select, batches through setSelection, and each test follows how
 * many events result. The last test joins selections to number and value models, where a change
 * made on one side has to show on the other.
 */
#include <kvui/models/listmodel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace KVUi;
using Indices = std::vector<std::uint64_t>;

namespace {

struct SelectionRecorder {
  explicit SelectionRecorder(ListSelectionModel& m)
      : reg(m.addListener([this](const ListSelectionEvent& e) { seen.push_back(e); })) {}
  std::vector<ListSelectionEvent> seen;
  // Last member, so seen exists before the listener can fire and is destroyed only after the
  // registration.
  Event::Registration reg;
};

} // namespace

TEST(ListModel, SetValueFiresOnRealChanges) {
  ListModelAdaptor<std::string> list({"a", "b"}, true);
  std::vector<std::string> seen;
  auto reg = list.addListener([&](const ListModelEvent& e) {
    // Written as index:previous>new, so storing c over b in row 1 reads 1:b>c. Storing b over b
    // leaves no entry.
    seen.push_back(e.tag == ListChangedTag ? std::to_string(e.index) + ":" + e.previous.toString() + ">" +
                                                 e.value->toString()
                                           : "structure");
  });
  list.setValue(Value(std::string("b")), 1);
  list.setValue(Value(std::string("c")), 1);
  list.setValue(Value(), NoRow);  // compared with noneValue: empty
  list.setRows({"x"});
  EXPECT_EQ(seen, (std::vector<std::string>{"1:b>c", "structure"}));
  EXPECT_EQ(list.rows(), std::vector<std::string>{"x"});
  EXPECT_THROW(list.valueAt(1), std::out_of_range);

  ListModelAdaptor<std::int64_t> fixed({1, 2});
  EXPECT_FALSE(fixed.isEditable(0));
  // Without the second constructor argument the list is read-only, and store drops the value
  // without throwing.
  fixed.store(Value(std::int64_t(5)), 0);
  EXPECT_EQ(fixed.rows()[0], 1);
}

TEST(ListSelection, GesturesAndEvents) {
  ListSelectionT<> sel;
  SelectionRecorder r(sel);
  sel.clear();  // the first check on a fresh model fires even when it stays empty
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].previousRange, std::make_pair(NoRow, NoRow));
  // An empty selection has the range (NoRow, 0), which differs from the (NoRow, NoRow) of a model
  // not yet checked. That difference is what makes the first clear fire.
  EXPECT_EQ(sel.range(), std::make_pair(NoRow, std::uint64_t(0)));

  sel.select(7, ListSelectionModel::Replace);
  sel.select(7, ListSelectionModel::Replace);  // nothing changes, nothing fires
  EXPECT_EQ(r.seen.size(), 2u);
  EXPECT_EQ(r.seen[1].previousLead, NoRow);

  std::size_t before = 0;
  sel.select(3, ListSelectionModel::Toggle);
  EXPECT_TRUE(sel.isSelected(3));
  EXPECT_EQ(sel.lead(), 3u);
  sel.select(3, ListSelectionModel::Toggle);
  EXPECT_FALSE(sel.isSelected(3));
  // The lead is still 3 from the toggles, but row 3 is no longer selected. The extension therefore
  // runs from the selected row 7 up to 9, not from the lead.
  sel.select(9, ListSelectionModel::Extend);
  EXPECT_EQ(sel.selectedIndices(), (Indices{7, 8, 9}));
  before = r.seen.size();
  sel.select(8, ListSelectionModel::Remove);  // lead stays 9, range stays 7..9: no event
  EXPECT_EQ(sel.selectedIndices(), (Indices{7, 9}));
  EXPECT_EQ(r.seen.size(), before);
  EXPECT_EQ(sel.count(), 2u);
  before = r.seen.size();
  sel.select(1, static_cast<ListSelectionModel::Mode>(12));  // unknown mode
  EXPECT_EQ(r.seen.size(), before);
  // The last event is still the one from Extend, whose earlier range held row 7 alone: 7 up to but
  // excluding 8.
  EXPECT_EQ(r.seen.back().previousRange, std::make_pair(std::uint64_t(7), std::uint64_t(8)));
}

TEST(ListSelection, BatchFiresOnce) {
  ListSelectionT<> sel;
  sel.select(5, ListSelectionModel::Replace);
  SelectionRecorder r(sel);
  sel.setSelection({4, 9, 2}, ListSelectionModel::Replace);
  EXPECT_EQ(sel.set().indices().toVector(), (Indices{2, 4, 9}));
  // The last index given becomes the lead, although the set itself is kept sorted.
  EXPECT_EQ(sel.lead(), 2u);
  ASSERT_EQ(r.seen.size(), 1u);
  // The event compares with the state before the whole batch, not with a step inside it.
  EXPECT_EQ(r.seen[0].previousLead, 5u);
  EXPECT_EQ(r.seen[0].previousRange, std::make_pair(std::uint64_t(5), std::uint64_t(6)));
  EXPECT_FALSE(sel.isUpdating());

  sel.setSelection({10, 11}, ListSelectionModel::Add);
  EXPECT_EQ(sel.count(), 5u);
  EXPECT_EQ(r.seen.size(), 2u);

  sel.selectIndices({4, 9, 2});
  EXPECT_EQ(r.seen.size(), 5u);  // one per index
  sel.selectIndices({});
  EXPECT_EQ(r.seen.size(), 5u);
  // An empty batch clears the selection even in Add mode, and that counts as one change.
  sel.setSelection({}, ListSelectionModel::Add);
  EXPECT_TRUE(sel.isEmpty());
  EXPECT_EQ(r.seen.size(), 6u);
}

TEST(ListSelection, NestedGestureFromListener) {
  ListSelectionT<> sel;
  std::vector<std::uint64_t> leads;
  auto reg = sel.addListener([&](const ListSelectionEvent&) {
    leads.push_back(sel.lead());
    // The nested select fires its own event before this call returns, so the lead is noted first
    // to keep the order 1, 2. The condition fails on the second call, which ends the recursion.
    if (sel.lead() == 1) sel.select(2, ListSelectionModel::Replace);  // keeps row 1 unselectable
  });
  sel.select(1, ListSelectionModel::Replace);
  EXPECT_EQ(leads, (Indices{1, 2}));
  EXPECT_EQ(sel.lead(), 2u);
}

TEST(ListSelection, BaseImplementationsScanTheRange) {
  // Only the abstract operations: the base count and selectedIndices must agree with the set's.
  class Odd : public AbstractListSelectionModel {
  public:
    std::uint64_t lead() const override { return 3; }
    // Here first and last are both inclusive: the scan has to reach 7 to count the four rows 1, 3,
    // 5 and 7.
    std::uint64_t first() const override { return 1; }
    std::uint64_t last() const override { return 7; }
    bool isSelected(std::uint64_t i) const override { return i % 2 == 1 && i <= 7; }
    void select(std::uint64_t, Mode) override {}
  } odd;
  EXPECT_EQ(odd.count(), 4u);
  // The lead, 3, is moved to the end of the list, the place from which setSelection takes its
  // lead.
  EXPECT_EQ(odd.selectedIndices(), (Indices{1, 5, 7, 3}));
  EXPECT_FALSE(odd.isEmpty());
}

TEST(ListSelection, NumberModelAdaptorAndWrapper) {
  std::int64_t n = 2;
  auto number = make_number_model([&] { return n; }, [&](std::int64_t v) { n = v; }, 0, 4);
  ListSelectionModelAdaptor single(number);
  EXPECT_TRUE(single.isSelected(2));
  EXPECT_EQ(single.count(), 1u);
  // One number can hold only one row, so Add moves the selection instead of widening it.
  single.select(9, ListSelectionModel::Add);
  EXPECT_EQ(n, 4);  // clamped by the number model

  auto sel = std::make_shared<ListSelectionT<>>();
  auto wrapped = wrap_selection_model(sel);
  EXPECT_EQ(wrapped->value(), Value(NoRow));
  EXPECT_EQ(wrapped->defaultValue(), Value(NoRow));
  std::vector<std::pair<std::string, std::string>> seen;
  auto reg = wrapped->addChangeListener(
      [&](const ValueModelEvent& e) { seen.emplace_back(e.previous.toString(), e.value->toString()); });
  wrapped->setValue(Value(std::uint64_t(3)));
  EXPECT_EQ(sel->lead(), 3u);
  sel->select(5, ListSelectionModel::Add);
  sel->select(3, ListSelectionModel::Add);  // lead back to 3, range unchanged: still an event
  // The value must hold exactly a std::uint64_t. A 4 held as std::int32_t is refused, and the lead
  // stays where it was.
  EXPECT_THROW(wrapped->setValue(Value(std::int32_t(4))), std::bad_cast);
  EXPECT_EQ(sel->lead(), 3u);
  // setValue: relayed from the selection, then the wrapper's own event.
  using P = std::pair<std::string, std::string>;
  // The first two entries both come from setValue(3); the two direct select calls give one entry
  // each, and the refused value gives none.
  EXPECT_EQ(seen, (std::vector<P>{{std::to_string(NoRow), "3"}, {std::to_string(NoRow), "3"}, {"3", "5"}, {"5", "3"}}));
  EXPECT_TRUE(wrapped->options(1).empty());
}
