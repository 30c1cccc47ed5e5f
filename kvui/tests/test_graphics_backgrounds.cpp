// Composite, decorating and image backgrounds: what they pass to what they wrap (recorded), what
// they describe, and pixel checks where the geometry is theirs.
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/path.h>

#include "drawtest.h"

#include <gtest/gtest.h>

using namespace KVUi;
using KVLib::makeRef;
using KVLib::Ref;
using KVUiTest::at;

namespace {

// Records every paint call; has a size and frame count of its choosing.
struct Recorder : Background {
  struct Call {
    Rect r;
    std::uint32_t value;
    std::uint8_t state;
    Rect src;
  };
  Recorder(Size s = {}, std::uint32_t frames = 1, std::uint8_t stretchBits = 3) : pref(s), frames(frames), bits(stretchBits) {}
  void paint(Graphics&, const Rect& r, std::uint32_t v, std::uint8_t s, const Rect& src) const override {
    calls.push_back({r, v, s, src});
  }
  void paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s) const override { paint(g, r, v, s, {}); }
  std::string describe() const override { return "rec"; }
  std::uint8_t stretch() const override { return bits; }
  std::uint32_t frameCount() const override { return frames; }
  Size preferredSize() const override { return pref; }
  Size pref;
  std::uint32_t frames;
  std::uint8_t bits;
  mutable std::vector<Call> calls;
};

TEST(Composite, LayersAndMappers) {
  LayeredBackground layers({SolidColor::red(), SolidColor::blue()});
  EXPECT_EQ(layers.stretch(), 3);
  EXPECT_EQ(layers.describe(), "layered {red, blue}");
  EXPECT_EQ(layers.color(), Color(255, 0, 0));
  EXPECT_EQ(LayeredBackground({SolidColor::red(), makeRef<Recorder>(Size(4, 4), 7, 0)}).stretch(), 0);
  EXPECT_EQ(LayeredBackground({SolidColor::red(), makeRef<Recorder>(Size(4, 9), 7, 0)}).frameCount(), 7u);
  Graphics g(10, 10, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    layers.paintRect(g, {0, 0, 10, 10});
  }
  EXPECT_EQ(at(g, 5, 5).r, 255);  // the first layer is on top

  auto zero = makeRef<Recorder>(), one = makeRef<Recorder>();
  BackgroundMapper mapper({{0, zero}, {1, one}});
  mapper.paintRect(g, {0, 0, 1, 1}, 5, 1);
  mapper.paintRect(g, {0, 0, 1, 1}, 6, 3);
  ASSERT_EQ(one->calls.size(), 1u);
  ASSERT_EQ(zero->calls.size(), 1u);
  EXPECT_EQ(zero->calls[0].state, 0);  // state 3 falls back to state 0, painted in state 0
  EXPECT_EQ(zero->calls[0].value, 6u);
  EXPECT_FALSE(mapper.handlesState(3));
  EXPECT_TRUE(mapper.handlesState(1));
  BackgroundMapper lonely({{2, zero}});
  lonely.paintRect(g, {0, 0, 1, 1}, 0, 1);
  EXPECT_EQ(zero->calls.size(), 1u);  // no state-0 entry: nothing
  EXPECT_EQ(BackgroundMapper({{1, SolidColor::red()}}).describe(), "mapped {{ over, red }}");
}

TEST(Composite, Wrappers) {
  SizedBackground empty(nullptr, Size(12, 5));
  EXPECT_EQ(empty.describe(), "<none> 12/5");
  EXPECT_EQ(empty.preferredSize(), Size(12, 5));
  EXPECT_EQ(empty.color(), Color(255, 255, 255, 0));
  Graphics g(10, 10, 0, Point(1, 1));
  empty.paintRect(g, {0, 0, 10, 10});

  auto strip = makeRef<Recorder>(Size(10, 50), 5);
  SlidingBackground slide(strip, true);
  EXPECT_EQ(slide.frameCount(), 100u);
  slide.paintRect(g, {0, 0, 10, 10}, 50, 2);
  slide.paintRect(g, {0, 0, 10, 10}, 150, 2);
  ASSERT_EQ(strip->calls.size(), 2u);
  EXPECT_EQ(strip->calls[0].value, 2u);
  EXPECT_EQ(strip->calls[0].r, Rect(-5, 0, 15, 10));  // twice the width, shifted by half
  EXPECT_EQ(strip->calls[1].value, 4u);

  auto anim = makeRef<Recorder>(Size(), 8);
  InverseAnimationBackground back(anim);
  back.paintRect(g, {0, 0, 1, 1}, 3, 0);
  EXPECT_EQ(anim->calls.at(0).value, 5u);

  RoundedBackground round(SolidColor::red(), Point(4, 4));
  EXPECT_EQ(round.styleProperties().at("border-radius"), "4.000000/4.000000");
  {
    Graphics::DrawScope draw(g);
    round.paintRect(g, {0, 0, 10, 10});
  }
  EXPECT_EQ(at(g, 0, 0).a, 0);  // the corner is cut
  EXPECT_EQ(at(g, 5, 5).r, 255);
}

TEST(Composite, OutlineOnChosenSides) {
  auto inner = makeRef<Recorder>();
  Pen pen(SolidColor::black(), LineStyle::solid(), 2);
  FrameBackground top(pen, inner, 0x4);
  EXPECT_EQ(top.describe(), "rec outline-top");
  EXPECT_EQ(FrameBackground(pen, inner, 15).describe(), "rec outline");
  EXPECT_EQ(FrameBackground(pen, inner, 0x3).describe(), "rec outline-leftoutline-right");
  EXPECT_EQ(top.styleProperties().at("frame"), "black 2");
  EXPECT_EQ(FrameBackground(pen, makeRef<Recorder>(Size(10, 4)), 15).preferredSize(), Size(12, 6));
  Graphics g(100, 20, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    top.paintRect(g, {0, 0, 100, 20});
  }
  ASSERT_EQ(inner->calls.size(), 1u);
  EXPECT_EQ(inner->calls[0].r, Rect(1, 1, 99, 19));
  EXPECT_EQ(at(g, 50, 0.5).a, 255);  // along the top
  EXPECT_EQ(at(g, 50, 10).a, 0);
  EXPECT_EQ(at(g, 0.5, 10).a, 0);    // not the left side
  EXPECT_EQ(at(g, 50, 19.5).a, 0);   // nor the bottom
}

TEST(Composite, IconPaintsItsFillInStateZero) {
  auto fill = makeRef<Recorder>();
  auto mask = makeRef<LinearGradient>(0, 4, 0, std::vector<GradientStop>{{0, Color(0, 0, 0, 0)}, {1, Color(0, 0, 0)}});
  Icon icon(fill, mask);
  Graphics g(10, 10, 0, Point(1, 1));
  icon.paintRect(g, {0, 0, 10, 10}, 3, Over | Active);
  ASSERT_EQ(fill->calls.size(), 1u);
  EXPECT_EQ(fill->calls[0].state, 0);
  EXPECT_EQ(fill->calls[0].value, 3u);
  EXPECT_EQ(icon.describe(), "fill: rec, mask: linear-gradient(to right, rgba(0,0,0,0) 0%, black 100%)");
}

TEST(ImageBackgrounds, FilmStrips) {
  auto strip = makeRef<Recorder>(Size(32, 320));
  MultiFrameMap knob(strip, 10);
  EXPECT_EQ(knob.preferredSize(), Size(32, 32));
  EXPECT_EQ(knob.frameCount(), 10u);
  Graphics g(10, 10, 0, Point(1, 1));
  knob.paintRect(g, {0, 0, 32, 32}, 12, 0);
  knob.paintRect(g, {0, 0, 32, 32}, std::uint32_t(-1), 0);
  EXPECT_EQ(strip->calls.at(0).src, Rect(0, 288, 32, 320));  // frame 9
  EXPECT_EQ(strip->calls.at(1).src, Rect(0, 0, 32, 32));     // frame 0
  EXPECT_EQ(strip->calls.at(0).value, 0u);
  // "?0o" in a skin: no frames at all counts as one, not a division by zero.
  MultiFrameMap none(strip, 0);
  EXPECT_EQ(none.frameCount(), 1u);
  EXPECT_EQ(none.preferredSize(), Size(32, 320));
  none.paintRect(g, {0, 0, 32, 32}, 5, 0);
  EXPECT_EQ(strip->calls.at(2).src, Rect(0, 0, 32, 32));
}

TEST(ImageBackgrounds, NinePartTiling) {
  auto image = makeRef<Recorder>(Size(12, 12));
  NinePartTiledMap nine(image, 4, 4, 4, 4);
  EXPECT_EQ(nine.size(), Size(8, 8));
  Graphics g(10, 10, 0, Point(1, 1));
  nine.paintRect(g, {0, 0, 100, 10}, 0, 0);
  int topEdge = 0, centre = 0;
  for (const auto& c : image->calls) {
    if (c.src.y1 == 0 && c.src.x1 == 4) ++topEdge;
    if (c.src.y1 == 4 && c.src.x1 == 4) {
      ++centre;
      EXPECT_EQ(c.src.height(), 2);  // the top half of the centre part
    }
  }
  EXPECT_EQ(topEdge, 23);
  EXPECT_EQ(centre, 23);
  // Smaller than left + right: overlapping columns, every part still drawn.
  image->calls.clear();
  nine.paintRect(g, {0, 0, 6, 6}, 0, 0);
  EXPECT_EQ(image->calls.size(), 9u);
  for (const Rect& r : nine.grid(Rect(0, 0, 6, 6))) EXPECT_LE(r.x1, r.x2);
}

TEST(ImageBackgrounds, ShrinkToFit) {
  auto wide = makeRef<Recorder>(Size(64, 32));
  Ref<Background> s = BackgroundScaler::shrinkToFit(wide, Size(32, 32), false);
  auto* scaler = dynamic_cast<BackgroundScaler*>(s.get());
  ASSERT_TRUE(scaler);
  EXPECT_EQ(scaler->factorX(), 2);
  EXPECT_EQ(scaler->factorY(), 1);
  EXPECT_EQ(scaler->preferredSize(), Size(32, 32));
  Ref<Background> kept = BackgroundScaler::shrinkToFit(wide, Size(32, 32), true);
  auto* aspect = dynamic_cast<BackgroundScaler*>(kept.get());
  ASSERT_TRUE(aspect);
  EXPECT_EQ(aspect->factorY(), 2);
  EXPECT_EQ(BackgroundScaler::shrinkToFit(wide, Size(64, 64), false), Ref<Background>(wide));
  EXPECT_FALSE(BackgroundScaler::shrinkToFit(nullptr, Size(1, 1), false));
  Graphics g(10, 10, 0, Point(1, 1));
  scaler->paintRect(g, {5, 5, 37, 37}, 0, 0);
  EXPECT_EQ(wide->calls.at(0).r, Rect(0, 0, 64, 32));
}

} // namespace
