#include <kvui/loop/runloop.h>
#include <kvui/widgets/listbase.h>

#include "fonttest.h"
#include "widgettest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using Rows = std::vector<std::uint64_t>;

// The smallest concrete view: rows of 10 units over a list of texts.
class Rowset : public ListT<Rowset, std::uint64_t> {
public:
  Rowset(std::size_t n, std::uint32_t flags = 0) : ListT(nullptr, nullptr, flags) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back("row " + std::to_string(i));
    model = std::make_shared<ListModelAdaptor<std::string>>(rows, true);
    m_rowHeight = 10;
    setBounds({0, 0, 100, 10.0 * double(n)});
  }
  bool isSelected(std::uint64_t k) override { return k != NoRow && m_selection->isSelected(k); }
  Value valueAt(std::uint64_t k) override { return model->valueAt(k); }
  void setValueAt(const Value& v, std::uint64_t k) override { model->setValue(Value(v.toString()), k); }
  void select(std::uint64_t k, ListSelectionModel::Mode m) override { m_selection->select(k, m); }
  Rect cellBounds(std::uint64_t k) override { return rowBounds(k); }
  Rect highlightBounds(std::uint64_t k) override { return rowBounds(k); }
  std::pair<Rect, std::uint64_t> hitTest(const Point& p) override {
    const auto i = indexAt(p);
    return {rowBounds(i), i};
  }
  std::uint64_t modelKey(std::uint64_t k) override { return k; }
  bool isValidKey(std::uint64_t k) override { return k < count(); }
  std::uint64_t count() override { return model ? model->size() : 0; }
  void layoutRows() override {}

  using ListT::setRowHeights;
  std::shared_ptr<ListModelAdaptor<std::string>> model;
};

struct ListBaseTest : FontTest {
  static void mouse(Rowset& v, std::uint64_t tag, double y, std::uint16_t state, std::uint8_t button = 1) {
    MouseEvent e;
    e.source = &v;
    e.tag = tag;
    e.point = {50, y};
    e.state = state;
    e.button = button;
    v.processMouseEvent(e);
  }
  static void click(Rowset& v, double y, std::uint16_t mods = 0) {
    mouse(v, MouseEvent::Pressed, y, ButtonState::Left | mods);
    mouse(v, MouseEvent::Released, y, mods);
  }
  static bool key(Rowset& v, std::uint8_t special, std::uint16_t mods = 0, std::int32_t ch = 0) {
    KeyEvent e;
    e.source = &v;
    e.tag = KeyEvent::Down;
    e.key.special = special;
    e.key.character = ch;
    e.key.modifiers = mods;
    v.processKeyEvent(e);
    return e.handled;
  }
  static Rows selected(Rowset& v) { return v.selectionModel()->selectedIndices(); }
};

// What a selection change asks to repaint, in the root's coordinates.
struct Repaints : Component {
  std::vector<Rect> rects;
  bool covers(const Rect& r) const {
    for (const Rect& x : rects)
      if (x.containsRect(r)) return true;
    return false;
  }

protected:
  void frameInvalidate(const Rect& r) override { rects.push_back(r); }
};

// A selection made elsewhere (the list's model shared with another view) repaints the rows it
// changed: the first one too, which follows the never-notified empty selection.
TEST_F(ListBaseTest, ASelectionMadeElsewhereRepaintsItsRows) {
  auto root = KVLib::makeRef<Repaints>();
  auto view = KVLib::makeRef<Rowset>(4);
  root->add(KVLib::Ref<Component>(view));
  root->setBounds({0, 0, 100, 40});
  root->setRootFrame(fakeFrame());
  struct Step {
    std::uint64_t row;
    std::vector<std::uint64_t> covered;
  } steps[] = {{2, {2}}, {0, {0, 2}}, {3, {0, 3}}};
  for (const Step& s : steps) {
    root->rects.clear();
    view->selectionModel()->select(s.row, ListSelectionModel::Replace);
    for (std::uint64_t r : s.covered) EXPECT_TRUE(root->covers(view->rowBounds(r))) << "row " << r << " after " << s.row;
  }
}

TEST_F(ListBaseTest, PressAndReleaseSelection) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    Rows start;         // selected in this order (the last is the lead)
    double y;           // the row pressed
    std::uint16_t mods;
    Rows afterPress, afterRelease;
  };
  const std::uint16_t S = ButtonState::Shift, C = ButtonState::Control;
  Case cases[] = {
      {"plain press selects at once", 0, {}, 35, 0, {3}, {3}},
      {"inside a multiple selection: the release decides", 0, {1, 2, 3}, 25, 0, {1, 2, 3}, {2}},
      {"shift extends from the anchor at once", 0, {1}, 45, S, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"control toggles at once, even inside a selection", 0, {1, 2, 3}, 25, C, {1, 3}, {1, 3}},
      {"select on release", ListFlags::SelectOnRelease, {1}, 45, 0, {1}, {4}},
      {"select on release, but shift at once", ListFlags::SelectOnRelease, {1}, 45, S, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"below the rows: nothing", 0, {1}, 500, 0, {1}, {1}},
  };
  for (auto& k : cases) {
    auto v = KVLib::makeRef<Rowset>(8, k.flags);
    for (std::size_t i = 0; i < k.start.size(); ++i)
      v->selectionModel()->select(k.start[i], i == 0 ? ListSelectionModel::Replace : ListSelectionModel::Add);
    mouse(*v, MouseEvent::Pressed, k.y, ButtonState::Left | k.mods);
    auto sorted = [](Rows r) { std::sort(r.begin(), r.end()); return r; };
    EXPECT_EQ(sorted(selected(*v)), k.afterPress) << k.name;
    mouse(*v, MouseEvent::Released, k.y, k.mods);
    EXPECT_EQ(sorted(selected(*v)), k.afterRelease) << k.name;
  }
}

TEST_F(ListBaseTest, KeyNavigation) {
  struct Case {
    const char* name;
    Rows start;  // the last is the lead
    std::uint8_t key;
    std::uint16_t mods;
    Rows after;
    std::uint64_t lead;
  };
  const std::uint16_t S = ButtonState::Shift, C = ButtonState::Control;
  const std::uint64_t none = NoRow;
  Case cases[] = {
      {"down", {2}, TextView::DownKey, 0, {3}, 3},
      {"up", {2}, TextView::UpKey, 0, {1}, 1},
      {"shift down extends", {2}, TextView::DownKey, S, {2, 3}, 3},
      {"up on row 0 collapses onto the lead", {1, 0}, TextView::UpKey, 0, {0}, 0},
      {"down on the last row collapses", {5, 7}, TextView::DownKey, 0, {7}, 7},
      {"shift up on row 0 changes nothing", {1, 0}, TextView::UpKey, S, {0, 1}, 0},
      {"control down on the last row changes nothing", {5, 7}, TextView::DownKey, C, {5, 7}, 7},
      {"end without a lead selects the last", {}, TextView::EndKey, 0, {7}, 7},
      {"home without a lead selects row 0", {}, TextView::HomeKey, 0, {0}, 0},
      {"down without a lead selects row 0", {}, TextView::DownKey, 0, {0}, 0},
      {"up without a lead stays empty", {}, TextView::UpKey, 0, {}, none},
      {"home", {5}, TextView::HomeKey, 0, {0}, 0},
      {"end", {2}, TextView::EndKey, 0, {7}, 7},
      {"page down past short rows goes to the last", {1}, TextView::PageDown, 0, {7}, 7},
      {"page up goes to row 0", {6}, TextView::PageUp, 0, {0}, 0},
  };
  for (auto& k : cases) {
    auto v = KVLib::makeRef<Rowset>(8);
    v->setBounds({0, 0, 100, 200});  // the rows end above the bottom
    for (std::size_t i = 0; i < k.start.size(); ++i)
      v->selectionModel()->select(k.start[i], i == 0 ? ListSelectionModel::Replace : ListSelectionModel::Add);
    EXPECT_TRUE(key(*v, k.key, k.mods)) << k.name;
    EXPECT_EQ(selected(*v).size(), k.after.size()) << k.name;
    for (auto r : k.after) EXPECT_TRUE(v->selectionModel()->isSelected(r)) << k.name << " row " << r;
    EXPECT_EQ(v->selectionModel()->lead(), k.lead) << k.name;
  }
  auto v = KVLib::makeRef<Rowset>(8);
  EXPECT_FALSE(key(*v, TextView::LeftKey));
}

TEST_F(ListBaseTest, ControlASelectsAllAndKeepsTheHoverRow) {
  auto v = KVLib::makeRef<Rowset>(5);
  mouse(*v, MouseEvent::Moved, 25, 0);
  EXPECT_EQ(v->hoverKey(), 2u);
  EXPECT_TRUE(key(*v, 0, ButtonState::Control, 'A'));
  EXPECT_EQ(selected(*v).size(), 5u);
  EXPECT_EQ(v->hoverKey(), 2u);
  key(*v, TextView::DownKey);
  EXPECT_EQ(v->hoverKey(), NoRow);
}

TEST_F(ListBaseTest, UserChangesAreGesturesProgramChangesAreNot) {
  auto v = KVLib::makeRef<Rowset>(5);
  std::vector<std::string> seen;
  auto r = v->Event::Source<Event::Object<Component>>::addListener(
      [&](const Event::Object<Component>& e) { seen.push_back(tagName(e.tag)); });
  v->selectionModel()->select(1, ListSelectionModel::Replace);
  EXPECT_TRUE(seen.empty());
  click(*v, 35);
  EXPECT_EQ(seen, (std::vector<std::string>{"EDITBEGI", "EDITCHNG", "EDITEND "}));
  seen.clear();
  key(*v, TextView::DownKey);
  EXPECT_EQ(seen, (std::vector<std::string>{"EDITBEGI", "EDITCHNG", "EDITEND "}));
}

TEST_F(ListBaseTest, Geometry) {
  auto empty = KVLib::makeRef<Rowset>(0);
  EXPECT_EQ(empty->minimalSize().h, 20);  // two rows even without any
  EXPECT_EQ(empty->preferredViewportSize().h, 20);

  auto v = KVLib::makeRef<Rowset>(3);
  v->setRowGap(2);
  EXPECT_EQ(v->rowBounds(1), Rect(0, 12, 100, 22));
  EXPECT_EQ(v->indexAt({0, -5}), 0u);  // less than a pitch above row 0
  EXPECT_EQ(v->indexAt({0, 21}), 1u);
  EXPECT_EQ(v->indexAt({0, 40}), NoRow);
  EXPECT_EQ(v->rowBounds(NoRow), Rect(0, 0, 100, 30));

  // Rows of their own heights: each keeps its measured height, row 0 too.
  v->setRowHeight(0);
  v->setRowHeights({8, 12, 5});
  EXPECT_EQ(v->rowBounds(0), Rect(0, 0, 100, 8));
  EXPECT_EQ(v->rowBounds(1), Rect(0, 10, 100, 22));
  EXPECT_EQ(v->rowBounds(2), Rect(0, 24, 100, 29));
  EXPECT_EQ(v->indexAt({0, 9}), 0u);
  EXPECT_EQ(v->indexAt({0, 23}), 1u);
  EXPECT_EQ(v->indexAt({0, 32}), NoRow);
  EXPECT_EQ(v->minimalSize().h, 31);
}

TEST_F(ListBaseTest, DefaultEditorCommitsThroughTheFieldModel) {
  RunLoop::instance().useManualClock();
  auto v = KVLib::makeRef<Rowset>(4, ListFlags::EditOnDoubleClick);
  mouse(*v, MouseEvent::Pressed, 15, ButtonState::Left | ButtonState::DoubleClick);
  ASSERT_TRUE(v->editorComponent());
  EXPECT_EQ(v->editKey(), 1u);
  auto* field = dynamic_cast<TextField*>(v->editorComponent().get());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "row 1");
  EXPECT_EQ(field->bounds(), v->cellBounds(1));
  field->focusGained();
  InputEvent t;
  t.source = field;
  t.tag = InputEvent::Text;
  t.text = U"new";
  field->processInputEvent(t);
  EXPECT_EQ(v->model->rows()[1], "row 1");  // not until the commit
  KeyEvent enter;
  enter.source = field;
  enter.tag = KeyEvent::Down;
  enter.key.special = TextView::Return;
  field->processKeyEvent(enter);
  EXPECT_EQ(v->model->rows()[1], "new");

  // Escape: the model stays.
  field->focusGained();
  field->processInputEvent(t);
  KeyEvent esc = enter;
  esc.key.special = TextView::Escape;
  field->processKeyEvent(esc);
  EXPECT_EQ(v->model->rows()[1], "new");

  // Selecting another row ends editing; a plain click never edits.
  click(*v, 25);
  EXPECT_FALSE(v->editorComponent());
  EXPECT_EQ(v->editKey(), NoRow);
  EXPECT_FALSE(v->hasChildren());

  auto locked = KVLib::makeRef<Rowset>(4, ListFlags::EditOnDoubleClick | ListFlags::NotEditable);
  mouse(*locked, MouseEvent::Pressed, 15, ButtonState::Left | ButtonState::DoubleClick);
  EXPECT_FALSE(locked->editorComponent());
}

} // namespace
