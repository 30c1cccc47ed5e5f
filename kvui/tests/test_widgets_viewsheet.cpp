// Row views and panes in the built-in look, painted offscreen and compared with images reviewed
// once: a table with a header and a selected row in a scroll pane, a list and a tree scrolled to
// their last rows, and the split, folding and tabbed panes. KVUI_WRITE_REFERENCES=1 writes the
// image (tests/data/widgets/views@1x.png) instead of comparing.
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/foldingpane.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/list.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/splitpane.h>
#include <kvui/widgets/tabbedpane.h>
#include <kvui/widgets/table.h>
#include <kvui/widgets/tree.h>

#include "fonttest.h"
#include "widgettest.h"
#include "sheettest.h"

#include <cairo.h>

#include <cstdlib>
#include <memory>

using namespace KVUi;
using namespace KVUiTest;

namespace {

constexpr double W = 480, H = 300;

KVLib::Ref<Component> text(const char* s) { return KVLib::makeRef<Label>(s, KVLib::Ref<Background>(), 0, 0x1); }

// A kit of groups of zones: names grow by a number per level, three levels deep.
struct Kit : TreeModel {
  Value root() override { return Value(std::string("Kit")); }
  Value child(const Value& p, std::uint64_t i) override { return Value(p.toString() + " " + std::to_string(i + 1)); }
  std::uint64_t childCount(const Value& p) override { return p.toString().size() < 8 ? 3 : 0; }
  bool isLeaf(const Value& v) override { return childCount(v) == 0; }
  std::uint64_t indexOfChild(const Value&, const Value&) override { return NoRow; }
  void setValue(const TreePath&, const Value&) override {}
  bool isEditable(const TreePath&) override { return false; }
};

void paintViews(Graphics& g) {
  auto root = KVLib::makeRef<Component>();
  root->setBounds({0, 0, W, H});
  auto place = [&](KVLib::Ref<Component> c, Rect r) {
    Component* raw = root->add(std::move(c));
    raw->setBounds(r);
    return raw;
  };
  auto table = KVLib::makeRef<Table>(
      std::vector<Value>{Value(std::string("Name")), Value(std::string("Key"))},
      std::vector<std::vector<Value>>{{Value(std::string("Kick")), Value(std::string("C1"))},
                                      {Value(std::string("Snare")), Value(std::string("D1"))},
                                      {Value(std::string("Hat")), Value(std::string("F#1"))}},
      Table::HasHeader | Table::ColumnLines);
  table->columnSelectionAllowed = false;
  table->selectionModel()->select(1, ListSelectionModel::Replace);
  place(KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(table), ScrollPane::BarsAsNeeded), {8, 8, 232, 120});

  auto list = KVLib::makeRef<List>(
      std::make_shared<ListModelAdaptor<std::string>>(std::vector<std::string>{"Loop A", "Loop B", "Loop C", "Loop D",
                                                                               "Loop E", "Loop F", "Loop G", "Loop H"},
                                                      true),
      nullptr, nullptr, 0, 0);
  list->selectionModel()->select(2, ListSelectionModel::Replace);
  Component* listPane =
      place(KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(list), ScrollPane::VerticalBar), {240, 8, 352, 120});
  auto tree = KVLib::makeRef<Tree>(std::make_shared<Kit>(), nullptr, nullptr, nullptr, 0);
  Component* treePane =
      place(KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(tree), ScrollPane::VerticalBar), {360, 8, 472, 120});


  place(KVLib::makeRef<SplitPane>(text("Left"), text("Right"), SplitPane::SideBySide, 0.5), {8, 128, 232, 184});
  place(KVLib::makeRef<FoldingPane>(text("Folded content"), "Folding", FoldingPane::Top), {240, 128, 472, 184});
  auto tabs = KVLib::makeRef<TabbedPane>(nullptr, TabbedPane::Top);
  tabs->addTab(text("First page"), "One", nullptr, 0);
  tabs->addTab(text("Second page"), "Two", nullptr, 1);
  place(tabs, {8, 192, 472, 292});

  LookAndFeel::skin()->apply(*root, nullptr, true);
  root->setRootFrame(fakeFrame());
  tree->setRowExpanded(0, true);
  tree->setRowExpanded(1, true);
  tree->selectPath(tree->pathAt(3), ListSelectionModel::Replace);
  // Scrolled views paint rows below their own origin: the clip must be taken into their space.
  listPane->pack();
  treePane->pack();
  list->scrollToVisible(7);
  tree->scrollToVisible(tree->rows().size() - 1);
  Graphics::DrawScope d(g);
  g.clear(Color(240, 240, 240, 255));
  for (auto& c : root->children()) Component::paintChild(g, c.get());
  root->setRootFrame(nullptr);
  // The tree goes with its headed table inside: the table withdraws the header from the pane's
  // children while the teardown walks them.
}

std::string reference() { return std::string(KV_TEST_DATA_DIR) + "/widgets/views@1x.png"; }

using ViewSheet = FontTest;

TEST_F(ViewSheet, MatchesTheReviewedImage) {
  Graphics g(W, H, 0, Point(1, 1));
  paintViews(g);
  KVUiTest::expectMatchesReview(g, reference());
}

// Views placed away from their parent's origin: the rows' text lands inside the view. (The clip
// was once taken in the parent's coordinates, which left such a tree blank.)
TEST_F(ViewSheet, ViewsAwayFromTheOriginPaintTheirRows) {
  auto root = KVLib::makeRef<Component>();
  root->setBounds({0, 0, 300, 100});
  auto tree = KVLib::makeRef<Tree>(std::make_shared<Kit>(), nullptr, nullptr, nullptr, 0);
  auto list = KVLib::makeRef<List>(
      std::make_shared<ListModelAdaptor<std::string>>(std::vector<std::string>{"Loop A", "Loop B"}, true), nullptr,
      nullptr, 0, 0);
  root->add(tree)->setBounds({160, 40, 260, 90});
  root->add(list)->setBounds({40, 40, 140, 90});
  LookAndFeel::skin()->apply(*root, nullptr, true);
  root->setRootFrame(fakeFrame());
  Graphics g(300, 100, 0, Point(1, 1));
  {
    Graphics::DrawScope d(g);
    g.clear(Color(255, 255, 255, 255));
    for (auto& c : root->children()) Component::paintChild(g, c.get());
  }
  root->setRootFrame(nullptr);
  auto px = g.pixels();
  auto darkIn = [&](const Rect& r) {
    int n = 0;
    for (int y = int(r.y1); y < int(r.y2); ++y)
      for (int x = int(r.x1); x < int(r.x2); ++x) {
        const unsigned char* p = px.data + y * px.stride + 4 * x;
        if (p[0] < 96 && p[1] < 96 && p[2] < 96) ++n;
      }
    return n;
  };
  EXPECT_GT(darkIn({160, 40, 260, 60}), 20);  // "Kit" with its expander
  EXPECT_GT(darkIn({40, 40, 140, 60}), 20);   // "Loop A"
}

} // namespace
