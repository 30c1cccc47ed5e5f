// Row views and panes in the built-in look, painted offscreen and compared with images reviewed
// once: a scrolled table with a header and a selected row, a scrolled list with a selection, and
// the split, folding and tabbed panes. KVUI_WRITE_REFERENCES=1 writes the
// image (tests/data/widgets/views@1x.png) instead of comparing.
#include <kvui/graphics/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/foldingpane.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/list.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/splitpane.h>
#include <kvui/widgets/tabbedpane.h>
#include <kvui/widgets/table.h>

#include "fonttest.h"
#include "widgettest.h"

#include <cairo.h>

#include <cstdlib>
#include <memory>

using namespace KVUi;
using namespace KVUiTest;

namespace {

constexpr double W = 480, H = 300;

KVLib::Ref<Component> text(const char* s) { return KVLib::makeRef<Label>(s, KVLib::Ref<Background>(), 0, 0x1); }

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
  place(KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(list), ScrollPane::VerticalBar), {240, 8, 352, 120});


  place(KVLib::makeRef<SplitPane>(text("Left"), text("Right"), SplitPane::SideBySide, 0.5), {8, 128, 232, 184});
  place(KVLib::makeRef<FoldingPane>(text("Folded content"), "Folding", FoldingPane::Top), {240, 128, 472, 184});
  auto tabs = KVLib::makeRef<TabbedPane>(nullptr, TabbedPane::Top);
  tabs->addTab(text("First page"), "One", nullptr, 0);
  tabs->addTab(text("Second page"), "Two", nullptr, 1);
  place(tabs, {8, 192, 472, 292});

  LookAndFeel::skin()->apply(*root, nullptr, true);
  root->setRootFrame(fakeFrame());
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
  auto px = g.pixels();
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> ours(
      cairo_image_surface_create_for_data(const_cast<unsigned char*>(px.data), CAIRO_FORMAT_ARGB32, px.width, px.height, px.stride),
      cairo_surface_destroy);
  if (const char* w = std::getenv("KVUI_WRITE_REFERENCES"); w && *w == '1') {
    ASSERT_EQ(cairo_surface_write_to_png(ours.get(), reference().c_str()), CAIRO_STATUS_SUCCESS);
    return;
  }
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> ref(
      cairo_image_surface_create_from_png(reference().c_str()), cairo_surface_destroy);
  ASSERT_EQ(cairo_surface_status(ref.get()), CAIRO_STATUS_SUCCESS) << reference();
  cairo_surface_flush(ref.get());
  ASSERT_EQ(cairo_image_surface_get_width(ref.get()), px.width);
  ASSERT_EQ(cairo_image_surface_get_height(ref.get()), px.height);
  const unsigned char* r = cairo_image_surface_get_data(ref.get());
  const int rs = cairo_image_surface_get_stride(ref.get());
  long over = 0;
  int worst = 0;
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < 4 * px.width; ++x) {
      const int d = std::abs(int(px.data[y * px.stride + x]) - int(r[y * rs + x]));
      worst = std::max(worst, d);
      if (d > 2) ++over;
    }
  EXPECT_EQ(over, 0) << "worst channel difference " << worst;
}

} // namespace
