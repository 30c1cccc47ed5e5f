#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/platform.h>
#include <kvui/widgets/list.h>

#include "fonttest.h"
#include "widgettest.h"

#include <any>
#include <ios>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using Rows = std::vector<std::uint64_t>;

struct ListTest : FontTest {
  static KVLib::Ref<List> make(std::vector<std::string> rows, std::uint32_t flags = 0) {
    model = std::make_shared<ListModelAdaptor<std::string>>(std::move(rows), true);
    auto l = KVLib::makeRef<List>(model, nullptr, nullptr, 0, flags);
    l->setBounds({0, 0, 100, 100});
    return l;
  }
  static inline std::shared_ptr<ListModelAdaptor<std::string>> model;
};

std::string text(const Transferable& t, const DataFlavour& f) { return std::any_cast<std::string>(t.data(f)); }

TEST_F(ListTest, ModelAdaptorEdges) {
  ListModelAdaptor<Value> values({Value(std::int64_t(1)), Value(std::string("two")), Value(3.0)}, true);
  EXPECT_EQ(values.size(), 3u);
  EXPECT_EQ(values.valueAt(2), Value(3.0));
  try {
    values.valueAt(3);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  int events = 0;
  auto r = values.addListener([&](const ListModelEvent&) { ++events; });
  values.setValue(Value(std::string("two")), 1);
  EXPECT_EQ(events, 0);
  values.setValue(Value(std::string("deux")), 1);
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(values.isEditable(NoRow));
  EXPECT_TRUE(values.noneValue().empty());
  const std::vector<std::string> kept{"x", "y"};
  ListModelView<std::vector<std::string>> view(kept);
  EXPECT_EQ(view.valueAt(1), Value(std::string("y")));
  EXPECT_FALSE(view.isEditable(0));
}

// The callable and member-function policies write back through the container they view.
struct Presets {
  std::vector<std::string> names{"Warm", "Bright"};
  std::size_t size() const { return names.size(); }
  const std::string& operator[](std::size_t i) const { return names[i]; }
};
struct PresetBank {
  Presets presets;
  std::vector<std::string> renamed;
  void rename(const std::string& preset, const Value& v) { renamed.push_back(preset + "->" + v.toString()); }
};

TEST_F(ListTest, AssignmentPolicies) {
  std::vector<std::string> names{"kick", "snare"};
  AssigningListModel<std::vector<std::string>, AssignText> text(names, AssignText{});
  std::vector<std::string> changes;
  auto r = text.addListener([&](const ListModelEvent& e) {
    changes.push_back(std::to_string(e.index) + ":" + e.previous.toString() + ">" + e.value->toString());
  });
  text.setValue(Value(std::int64_t(7)), 1);  // its text form
  text.setValue(Value(std::string("kick")), 0);  // unchanged: nothing
  EXPECT_EQ(names, (std::vector<std::string>{"kick", "7"}));
  EXPECT_EQ(changes, (std::vector<std::string>{"1:snare>7"}));
  EXPECT_TRUE(text.isEditable(5));  // editable by index; the write checks the range
  EXPECT_FALSE(text.isEditable(NoRow));
  text.store(Value(std::string("x")), NoRow);  // not editable: nothing, no range check
  try {
    text.store(Value(std::string("x")), 2);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }

  PresetBank bank;
  auto assign = bindAssign(bank, &PresetBank::rename);
  AssigningListModel<Presets, decltype(assign)> presets(bank.presets, assign);
  EXPECT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets.valueAt(1), Value(std::string("Bright")));
  presets.setValue(Value(std::string("Dark")), 0);
  presets.setValue(Value(std::string("Bright")), 1);  // equal: the member is not called
  EXPECT_EQ(bank.renamed, std::vector<std::string>{"Warm->Dark"});
  EXPECT_THROW(presets.valueAt(2), std::out_of_range);
}

TEST_F(ListTest, CopyOut) {
  auto l = make({"a", "b", "c", "<d&>"});
  EXPECT_FALSE(l->createTransferable());
  l->selectionModel()->select(1, ListSelectionModel::Replace);
  l->selectionModel()->select(3, ListSelectionModel::Add);
  auto t = l->createTransferable();
  ASSERT_TRUE(t);
  const auto& Text = PlatformTransferable::TextFlavour::instance();
  const auto& Html = PlatformTransferable::HTMLFlavour::instance();
  EXPECT_EQ(text(*t, Text), "b\n<d&>");
  EXPECT_EQ(text(*t, Html), "<html>\n<body>\n<ul>\n<li>b</li>\n<li>&lt;d&amp;&gt;</li>\n</ul>\n</body>\n</html>");
}

TEST_F(ListTest, ViewState) {
  auto l = make({"0", "1", "2", "3", "4", "5"});
  l->selectionModel()->select(2, ListSelectionModel::Replace);
  l->selectionModel()->select(5, ListSelectionModel::Add);
  std::vector<std::uint8_t> golden{'S', 'E', 'L', 'E', 24, 0, 0, 0};
  for (std::uint64_t r : {2, 5, 5})
    for (int i = 0; i < 8; ++i) golden.push_back(std::uint8_t(r >> (8 * i)));
  EXPECT_EQ(*l->saveState(), golden);
  auto u = make({"0", "1", "2", "3", "4", "5"});
  u->restoreState(golden);
  EXPECT_EQ(u->selectionModel()->count(), 2u);
  EXPECT_EQ(u->selectionModel()->lead(), 5u);
  // Stale rows are skipped; a cut chunk throws with what came before kept.
  auto stale = golden;
  stale[8 + 8] = 40;  // row 40 in place of the second 5
  auto small = make({"0", "1", "2", "3"});
  small->restoreState(stale);
  EXPECT_EQ(small->selectionModel()->selectedIndices(), Rows{2});
  auto cut = golden;
  cut.resize(20);
  EXPECT_THROW(u->restoreState(cut), std::ios_base::failure);
  u->restoreState({});
}

TEST_F(ListTest, ShrinkingTheModelClearsTheSelection) {
  auto l = make({"a", "b", "c", "d"});
  l->selectionModel()->select(3, ListSelectionModel::Replace);
  model->setRows({"a", "b"});
  EXPECT_TRUE(l->selectionModel()->isEmpty());
}

} // namespace

TEST_F(ListTest, TypeAheadLeavesNavigationToTheList) {
  auto l = make({"Alpha", "beta", "Bravo", "gamma", "Brio"});
  ListModelSearch search(*l->selectionModel(), *l->model());
  auto reg = addTypeAhead(*l, search);
  auto key = [&](std::uint8_t special, std::int32_t ch, std::uint16_t mods = 0) {
    KeyEvent e;
    e.source = l.get();
    e.tag = KeyEvent::Down;
    e.key.special = special;
    e.key.character = ch;
    e.key.modifiers = mods;
    l->processKeyEvent(e);
  };
  l->selectionModel()->select(0, ListSelectionModel::Replace);
  key(0, 'B');
  EXPECT_EQ(l->selectionModel()->selectedIndices(), Rows{1});
  key(0, 'R', ButtonState::Shift);
  EXPECT_EQ(l->selectionModel()->selectedIndices(), Rows{2});
  // Down and Up move from the match; the prefix "BR" must not pull the lead back to it.
  key(TextView::DownKey, 0);
  EXPECT_EQ(l->selectionModel()->selectedIndices(), Rows{3});
  key(TextView::UpKey, 0);
  EXPECT_EQ(l->selectionModel()->selectedIndices(), Rows{2});
  key(0, 'I');  // "BRI" from the lead on: "Brio"
  EXPECT_EQ(l->selectionModel()->selectedIndices(), Rows{4});
  key(0, 'A', ButtonState::Control);  // the list's select-all, not a search for "BRIA"
  EXPECT_EQ(l->selectionModel()->selectedIndices(), (Rows{0, 1, 2, 3, 4}));
  EXPECT_EQ(search.prefix(), "BRI");
}

// Copying goes through the shared transfer handler and the clipboard keys; a list takes no paste.
TEST_F(ListTest, ClipboardKeys) {
  clearClipboard();
  auto l = make({"a", "b", "c"});
  ASSERT_EQ(l->transferHandler(), List::ListTransferHandler::shared().get());
  auto press = [&](std::int32_t ch, std::uint8_t special, std::uint16_t mods) {
    KeyEvent e;
    e.source = l.get();
    e.tag = KeyEvent::Down;
    e.key.character = ch;
    e.key.special = special;
    e.key.modifiers = mods;
    Component::dispatchShortcut(l.get(), e);
    return e.handled;
  };
  const auto& Text = PlatformTransferable::TextFlavour::instance();
  press('C', 0, ButtonState::Control);  // nothing selected: nothing copied
  EXPECT_FALSE(getClipboard());
  l->selectionModel()->select(0, ListSelectionModel::Replace);
  l->selectionModel()->select(2, ListSelectionModel::Add);
  EXPECT_TRUE(press('C', 0, ButtonState::Control));
  ASSERT_TRUE(getClipboard());
  EXPECT_EQ(text(*getClipboard(), Text), "a\nc");
  l->selectionModel()->select(1, ListSelectionModel::Replace);
  press('X', 0, ButtonState::Control);  // a cut copies and removes nothing
  EXPECT_EQ(text(*getClipboard(), Text), "b");
  press('V', 0, ButtonState::Control);
  EXPECT_EQ(model->size(), 3u);
  EXPECT_EQ(model->valueAt(1), Value(std::string("b")));
  clearClipboard();
}
