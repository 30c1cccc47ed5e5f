// A table with its header in a scroll pane, in a real window under Xvfb: a click on a title sorts,
// an in-place edit takes typed text and commits it with Return or drops it with Escape.
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/rowsorter.h>
#include <kvui/widgets/table.h>

#include "widgettest.h"
#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

using namespace KVUi;
using namespace KVUiTest;

namespace {

// Mouse events go to the deepest component under the pointer; keys and text to the editor while
// one is open, else to the table.
struct Window : PlatformFrame::Client {
  Window(Component& r, Table& t) : root(r), table(t) {}
  void paint(Graphics& g, const Rect&) override {
    g.clear(Color(255, 255, 255, 255));
    root.paintAll(g);
  }
  void dispatchInput(WindowInputEvent& w) override {
    if (w.tag == MouseEvent::Pressed || w.tag == MouseEvent::Released) {
      Component* c = root.deepestAt(w.position);
      if (!c) return;
      MouseEvent e;
      e.source = c;
      e.tag = w.tag;
      e.point = c->parent() ? c->parent()->pointFromRoot(w.position) : w.position;
      e.state = w.buttons;
      e.button = std::uint8_t(w.button);
      c->processMouseEvent(e);
      ++(w.tag == MouseEvent::Pressed ? presses : releases);
      return;
    }
    Component* target = table.editorComponent() ? table.editorComponent().get() : &table;
    if (w.tag == KeyEvent::Down) {
      KeyEvent e;
      e.source = target;
      e.tag = w.tag;
      e.key = w.key;
      target->processKeyEvent(e);
      ++keys;
    } else if (w.tag == InputEvent::Text) {
      InputEvent e;
      e.source = target;
      e.tag = w.tag;
      e.text = std::u32string(1, char32_t(w.character));
      target->processInputEvent(e);
      ++texts;
    }
  }
  Component& root;
  Table& table;
  int presses = 0, releases = 0, keys = 0, texts = 0;
};

struct TableX11 : ::testing::Test {
  void SetUp() override {
    why = x.start();
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    anchor = std::make_unique<UiResourceAchor>();
    std::vector<Value> names{Value(std::string("Name")), Value(std::string("Key"))};
    std::vector<std::vector<Value>> rows;
    for (const char* n : {"snare", "kick", "hat"})
      rows.push_back({Value(std::string(n)), Value(std::string("k"))});
    table = KVLib::makeRef<Table>(std::move(names), std::move(rows), Table::HasHeader);
    table->setRowHeight(20);
    table->sorter(std::make_shared<DefaultRowSorter>(table->model()));
    pane = KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(table), ScrollPane::VerticalBar);
    // Attached, so that the table measures its columns and rows.
    pane->setRootFrame(fakeFrame());
    pane->setBounds({0, 0, 200, 150});
    pane->pack();
    window = std::make_unique<Window>(*pane, *table);
    frame = std::make_unique<PlatformFrame>(*window);
    frame->create(0, Rect(0, 0, 200, 150), 0);
    pumpFor(100);
  }
  void TearDown() override {
    if (frame) frame->close();
    frame.reset();
    window.reset();
    if (pane) pane->setRootFrame(nullptr);
    pane = nullptr;
    table = nullptr;
    anchor.reset();
  }
  void click(Point p) {
    const int before = window->releases;
    x.moveTo(int(p.x), int(p.y));
    x.button(1, true);
    x.button(1, false);
    ASSERT_TRUE(pumpUntil([&] { return window->releases > before; }));
  }
  void tap(const char* name) {
    const std::uint8_t k = keycodeFor(x, name);
    ASSERT_NE(k, 0) << name;
    x.key(k, true);
    x.key(k, false);
  }
  std::string cell(std::uint64_t viewRow) { return table->valueAt(table->modelKey({0, viewRow})).toString(); }
  XServer x;
  std::string why;
  std::unique_ptr<UiResourceAchor> anchor;
  KVLib::Ref<Table> table;
  KVLib::Ref<ScrollPane> pane;
  std::unique_ptr<Window> window;
  std::unique_ptr<PlatformFrame> frame;
};

TEST_F(TableX11, AClickOnATitleSorts) {
  const Rect h = pane->header()->bounds();
  ASSERT_GT(h.height(), 0);
  const double middle = table->columnModel()->column(0).width / 2;
  click({h.x1 + middle, h.center().y});
  EXPECT_EQ(table->sorter()->sortOrder(0), 1);
  EXPECT_EQ(cell(0), "hat");
  EXPECT_EQ(cell(2), "snare");
  click({h.x1 + middle, h.center().y});
  EXPECT_EQ(table->sorter()->sortOrder(0), 2);
  EXPECT_EQ(cell(0), "snare");
}

TEST_F(TableX11, InPlaceEditsCommitWithReturnAndRevertWithEscape) {
  // The click gives the window the keyboard focus and selects the cell.
  const Rect c = table->cellBounds({0, 1});
  click(table->parent()->rectToRoot(table->rectToParent(c)).center());
  ASSERT_TRUE(table->isSelected({0, 1}));
  for (const char* end : {"Return", "Escape"}) {
    table->edit({0, 1});
    KVLib::Ref<TextField> field(dynamic_cast<TextField*>(table->editorComponent().get()));
    ASSERT_TRUE(field) << end;
    field->focusGained();  // selects all: typing replaces
    const int texts = window->texts;
    tap("t");
    tap("o");
    tap("m");
    ASSERT_TRUE(pumpUntil([&] { return window->texts >= texts + 3; })) << end;
    EXPECT_EQ(field->text(), "tom") << end;
    EXPECT_EQ(cell(1), std::string(end) == "Return" ? "kick" : "tom") << end;  // unchanged until the commit
    const int keys = window->keys;
    tap(end);
    ASSERT_TRUE(pumpUntil([&] { return window->keys > keys; })) << end;
    // The key gave the focus up; the never-opened frame does not say so, so the test does.
    field->focusLost();
    EXPECT_EQ(cell(1), "tom") << end;
    EXPECT_FALSE(table->editorComponent()) << end;
  }
}

} // namespace
