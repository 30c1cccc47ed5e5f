// The frame around a preview target: dashed lime while waiting, solid orange while a preview is
// installed, both restyled by the skin's element "preview"; painted inside the rectangle, and
// through a component's ancestors cut to what they show.
#include <om/ui/widgets/previewpainter.h>

#include <kvui/components/component.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>
#include <kvui/skin/style.h>
#include <kvui/types/color.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using OM::Ui::PreviewPainter;

namespace {

// A component that hands its style to the painter.
struct View : KVUi::Component {
  explicit View(PreviewPainter& painter) : painter(painter) { addStyleClass("view"); }
  void applyStyle(const KVUi::Style& s) override {
    KVUi::Component::applyStyle(s);
    painter.applyStyle(s);
  }
  PreviewPainter& painter;
};

// A skin styles only what one of its rules matches: the view always gets one.
void styleWith(PreviewPainter& painter, const std::string& rules) {
  KVLib::Ref<KVUi::Skin> skin(new KVUi::Skin(std::string("test.skin")));
  skin->parse(std::string_view(".view { weight: 1; }\n" + rules), false);
  KVLib::Ref<View> view(new View(painter));
  skin->apply(*view, nullptr, true);
}

// The pixel as opaque red, green, blue; alpha 0 reads as "none".
std::string at(KVUi::Graphics& g, int x, int y) {
  const auto px = g.pixels();
  std::uint32_t word;
  std::memcpy(&word, px.data + y * px.stride + 4 * x, 4);
  if ((word >> 24) == 0) return "none";
  return std::to_string((word >> 16) & 0xFF) + "," + std::to_string((word >> 8) & 0xFF) + "," +
         std::to_string(word & 0xFF);
}

// The colours met along a column, each once, in order.
std::vector<std::string> column(KVUi::Graphics& g, int x, int from, int to) {
  std::vector<std::string> seen;
  for (int y = from; y < to; ++y)
    if (seen.empty() || seen.back() != at(g, x, y)) seen.push_back(at(g, x, y));
  return seen;
}

TEST(PreviewPainter, TheBuiltInLookDashedLimeWaitingSolidOrangePreviewing) {
  bool previewing = false;
  PreviewPainter painter([&] { return previewing; });
  styleWith(painter, ".other { frame: red 5; }");
  ASSERT_TRUE(painter.pen(0) && painter.pen(2));
  EXPECT_EQ(painter.pen(0)->width, 2);
  EXPECT_EQ(painter.pen(0)->style.dashes, (std::vector<double>{1, 1}));
  EXPECT_EQ(painter.pen(2)->width, 2);
  EXPECT_TRUE(painter.pen(2)->style.dashes.empty());

  KVUi::Graphics waiting(20, 20, 0, KVUi::Point(1, 1));
  painter.paint(waiting, KVUi::Rect(0, 0, 20, 20));
  const auto dashes = column(waiting, 1, 4, 16);
  ASSERT_GE(dashes.size(), 4u) << "dashes and gaps along the left edge";
  for (const std::string& c : dashes) EXPECT_TRUE(c == "0,255,0" || c == "none") << c;
  EXPECT_EQ(column(waiting, 2, 4, 16), std::vector<std::string>{"none"}) << "2 wide, inside the rectangle";
  EXPECT_EQ(at(waiting, 10, 10), "none") << "not filled";

  previewing = true;
  KVUi::Graphics shown(20, 20, 0, KVUi::Point(1, 1));
  painter.paint(shown, KVUi::Rect(0, 0, 20, 20));
  for (int y : {1, 3, 10, 17})
    for (int x : {0, 1, 18, 19}) EXPECT_EQ(at(shown, x, y), "255,165,0") << x << "," << y;
  EXPECT_EQ(at(shown, 10, 10), "none");
}

TEST(PreviewPainter, TheSkinRestylesThePlainFrame) {
  PreviewPainter painter([] { return false; });
  styleWith(painter, ".view .preview { frame: blue 4; }");
  ASSERT_TRUE(painter.pen(0));
  EXPECT_EQ(painter.pen(0)->width, 4);
  KVUi::Graphics g(20, 20, 0, KVUi::Point(1, 1));
  painter.paint(g, KVUi::Rect(0, 0, 20, 20));
  const auto dashes = column(g, 3, 4, 16);
  ASSERT_GE(dashes.size(), 2u) << "still dashed: the skin gave no line style";
  for (const std::string& c : dashes) EXPECT_TRUE(c == "0,0,255" || c == "none") << c;
  EXPECT_EQ(column(g, 4, 4, 16), std::vector<std::string>{"none"}) << "4 wide";
}

TEST(PreviewPainter, WithoutStyleTheDefaultPenDraws) {
  PreviewPainter painter([] { return true; });
  KVUi::Graphics g(10, 10, 0, KVUi::Point(1, 1));
  painter.paint(g, KVUi::Rect(0, 0, 10, 10));
  EXPECT_EQ(at(g, 0, 5), "0,0,0") << "black, 1 wide";
  EXPECT_EQ(at(g, 1, 5), "none");
}

TEST(PreviewPainter, ThroughAncestorsTheRectangleIsMovedAndCut) {
  PreviewPainter painter([] { return true; });
  styleWith(painter, "");
  KVLib::Ref<KVUi::Component> root(new KVUi::Component());
  KVLib::Ref<KVUi::Component> pane(new KVUi::Component());
  KVLib::Ref<KVUi::Component> item(new KVUi::Component());
  root->setBounds(KVUi::Rect(0, 0, 40, 40));
  pane->setBounds(KVUi::Rect(10, 10, 30, 30));
  item->setBounds(KVUi::Rect(5, 5, 35, 15));  // reaches out of the pane on the right
  root->add(KVLib::Ref<KVUi::Component>(pane));
  pane->add(KVLib::Ref<KVUi::Component>(item));
  KVUi::Graphics g(40, 40, 0, KVUi::Point(1, 1));
  painter.paint(g, *pane, *item, KVUi::Rect(0, 0, 30, 10));
  // The item's rectangle in the root: (15, 15) to (30, 25) once cut at the pane's right edge.
  EXPECT_EQ(at(g, 15, 20), "255,165,0");
  EXPECT_EQ(at(g, 29, 20), "255,165,0") << "the frame's right edge at the cut";
  EXPECT_EQ(at(g, 32, 20), "none") << "nothing beyond the pane";
  EXPECT_EQ(at(g, 20, 24), "255,165,0");
  EXPECT_EQ(at(g, 20, 26), "none");
}

} // namespace
