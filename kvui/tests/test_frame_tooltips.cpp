// The drawn tooltip balloon under a private Xvfb: where it opens at scale 2, that it follows a
// moving window in tracking mode, and that shows and hides keep one balloon.
#include <kvui/components/platformframe.h>
#include <kvui/components/tooltips.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>

#include "xvfb.h"

#include <gtest/gtest.h>

using namespace KVUi;
using KVUiTest::pumpFor;
using KVUiTest::pumpUntil;
using KVUiTest::XServer;

namespace {
struct Client : PlatformFrame::Client {
  void paint(Graphics& g, const Rect&) override { g.clear(Color(20, 20, 20)); }
};
} // namespace

TEST(Tooltips, BalloonAtTheAreasCornerFollowsTheWindow) {
  XServer x;
  if (std::string why = x.start(); !why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
  xcb_window_t host = x.hostWindow(640, 480);
  UiResourceAchor anchor; // the editor's: fonts need it
  Client c;
  auto frame = std::make_shared<PlatformFrame>(c);
  frame->setContentScale(2);
  frame->create(host, Rect(50, 40, 250, 190), PlatformFrame::Child); // device origin (100, 80)
  pumpFor(30);
  Tooltips tips(frame, true);
  EXPECT_FALSE(tips.isVisible());
  ASSERT_TRUE(tips.show(Rect(10, 10, 50, 30), "Cutoff 1.2 kHz", 1, "Filter"));
  EXPECT_TRUE(tips.isVisible());
  ASSERT_NE(tips.balloon(), nullptr);
  const PlatformFrame* balloon = tips.balloon();
  ASSERT_TRUE(pumpUntil([&] { return balloon->screenOrigin() == Point(100 + 20, 80 + 60); }))
      << toString(balloon->screenOrigin());
  EXPECT_EQ(balloon->scale(), Point(2, 2));
  Rect b = balloon->bounds();
  EXPECT_GT(b.width(), 40);
  EXPECT_GT(b.height(), 30);

  // The host moves our window by (+15, +5) pixels: the balloon follows within its 100 ms check.
  const std::uint32_t at[] = {115, 85};
  xcb_configure_window(x.host, xcb_window_t(frame->nativeHandle()), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
  x.sync();
  EXPECT_TRUE(pumpUntil([&] { return balloon->screenOrigin() == Point(135, 145); }, 1000))
      << toString(balloon->screenOrigin());

  // Showing again keeps one balloon; hiding closes it.
  ASSERT_TRUE(tips.show(Rect(0, 0, 10, 10), "Resonance", 0, ""));
  EXPECT_EQ(tips.balloon(), balloon);
  tips.setText("Resonance 40 %");
  pumpFor(30);
  tips.hide();
  EXPECT_FALSE(tips.isVisible());
  EXPECT_EQ(tips.balloon(), nullptr);

  frame->close();
  EXPECT_FALSE(tips.show(Rect(0, 0, 10, 10), "closed", 0, ""));
}

// The balloon holds its whole text: its lines as written, a long one wrapped at words within the
// width it may take, the painted text inside its box.
TEST(Tooltips, TheBalloonHoldsItsWholeTextWrappedWithinItsWidth) {
  UiResourceAchor anchor;
  Font* f = Font::systemFont();
  const double line = f->measure("A").h;
  struct Case {
    const char* text;
    double maxWidth;
    int lines; // at least
  } cases[] = {
      {"Cutoff", 500, 1},
      {"Glide mode:\n - Held: glides between held notes\n - All: glides between last pressed and note on\n", 500, 3},
      {"Playback quality. Sets sample interpolation/render quality. Draft is linear interpolation, the lowest CPU "
       "usage but the least quality; Normal is a good compromise between CPU and quality.",
       200, 4},
  };
  struct Heard final : Graphics::TextWatch {
    std::vector<std::pair<Rect, Size>> draws;
    void drawn(const std::string&, const Rect& box, Size needed, Wrap, bool) override {
      draws.push_back({box, needed});
    }
  };
  for (const Case& c : cases) {
    const Tooltips::Layout l = Tooltips::layout(c.text, {}, 0, c.maxWidth);
    EXPECT_LE(l.size.w, c.maxWidth + 12 + 1) << c.text;
    EXPECT_GE(l.text.height(), c.lines * line - 1) << c.text;
    Graphics g(l.size, 0, Point(1, 1));
    Heard heard;
    Graphics::TextWatch* before = Graphics::watchText(&heard);
    {
      Graphics::DrawScope d(g);
      Tooltips::paintBalloon(g, c.text, {}, 0, c.maxWidth);
    }
    Graphics::watchText(before);
    ASSERT_EQ(heard.draws.size(), 1u) << c.text;
    EXPECT_EQ(heard.draws[0].first, l.text) << c.text;
    EXPECT_LE(heard.draws[0].second.h, l.text.height() + 0.5) << c.text << ": every line inside";
    EXPECT_LE(heard.draws[0].second.w, l.text.width() + 0.5) << c.text;
  }
}
