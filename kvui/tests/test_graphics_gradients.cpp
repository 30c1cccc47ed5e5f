// Gradient stops as they are painted: in offset order whatever order they were given in, stops
// at one offset keeping theirs (a hard edge), and lists longer than the cap painted with the cap's
// number of stops; skins that give more stops than that fail with a clear message.
#include <kvui/graphics/background.h>
#include <kvui/skin/skin.h>

#include "drawtest.h"
#include "platform/cairo/graphics_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace KVUi;
using KVLib::makeRef;
using KVUiTest::pixel;

namespace {

constexpr int width = 200, height = 4;

// The gradient painted left to right across a small bitmap.
struct Painted {
  explicit Painted(std::vector<GradientStop> stops) : brush(makeRef<LinearGradient>(0, 4, 0, std::move(stops))) {
    Graphics::DrawScope draw(g);
    g.setFill(brush);
    g.paintRect(Rect(0, 0, width, height), Graphics::Fill);
  }
  KVUiTest::Px at(int x) { return pixel(g, x, 1); }
  // The stops of the pattern the brush became.
  int patternStops() {
    int n = -1;
    cairo_pattern_get_color_stop_count(g.impl().cache.at(brush.get()), &n);
    return n;
  }
  Graphics g{width, height, 0, Point(1, 1)};
  KVLib::Ref<LinearGradient> brush;
};

int worstDifference(Painted& a, Painted& b) {
  int worst = 0;
  for (int x = 0; x < width; ++x) {
    const auto p = a.at(x), q = b.at(x);
    worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
  }
  return worst;
}

} // namespace

TEST(GradientStops, PaintInOffsetOrderWithHardEdgesKept) {
  const Color red(255, 0, 0), blue(0, 0, 255);
  Painted ordered(std::vector<GradientStop>{{0, red}, {0.5, red}, {0.5, blue}, {1, blue}});
  // Shuffled, with the two stops at 0.5 still in their order.
  Painted shuffled(std::vector<GradientStop>{{0.5, red}, {1, blue}, {0, red}, {0.5, blue}});
  EXPECT_EQ(worstDifference(ordered, shuffled), 0);
  EXPECT_EQ(shuffled.at(90).r, 255);
  EXPECT_EQ(shuffled.at(110).b, 255);
  // Offsets outside 0..1 count as their nearest end.
  Painted outside(std::vector<GradientStop>{{-2, red}, {0.5, red}, {0.5, blue}, {7, blue}});
  EXPECT_EQ(worstDifference(ordered, outside), 0);
}

// 20,000 stops of a grey ramp, given backwards: painted with the cap's number of them, the ramp
// is the two-stop ramp's within a step of rounding.
TEST(GradientStops, LongListsPaintWithinTheCap) {
  constexpr int n = 20000;
  std::vector<GradientStop> stops;
  for (int i = n - 1; i >= 0; --i) {
    const auto v = std::uint8_t(i * 255 / (n - 1));
    stops.push_back({double(i) / (n - 1), Color(v, v, v)});
  }
  Painted many(stops);
  EXPECT_EQ(many.patternStops(), int(GradientStop::maxStops));
  Painted two(std::vector<GradientStop>{{0, Color(0, 0, 0)}, {1, Color(255, 255, 255)}});
  EXPECT_LE(worstDifference(many, two), 2);
  // Thinned, a list keeps the stops at its ends: one past the cap, blue bands at both ends.
  const Color blue(0, 0, 255), red(255, 0, 0);
  std::vector<GradientStop> ends{{0, blue}, {0.1, blue}};
  const std::size_t reds = GradientStop::maxStops - 3;
  for (std::size_t i = 0; i < reds; ++i) ends.push_back({0.2 + 0.6 * double(i) / double(reds - 1), red});
  ends.push_back({0.9, blue});
  ends.push_back({1, blue});
  ASSERT_EQ(ends.size(), GradientStop::maxStops + 1);
  Painted thinned(ends);
  EXPECT_EQ(thinned.patternStops(), int(GradientStop::maxStops));
  EXPECT_EQ(thinned.at(5).b, 255);
  EXPECT_EQ(thinned.at(width - 5).b, 255);
  EXPECT_EQ(thinned.at(width / 2).r, 255);
}

TEST(GradientStops, SkinsGiveNoMoreThanTheCap) {
  const auto token = [](const char* form, std::size_t n) {
    std::string t = std::string(form) + "-gradient(";
    for (std::size_t i = 0; i < n; ++i) t += (i ? ", " : "") + std::string(i % 2 ? "red" : "blue");
    return t + ")";
  };
  for (const char* form : {"linear", "radial"}) {
    SCOPED_TRACE(form);
    Skin::Context ctx;
    KVLib::Ref<Brush> brush;
    EXPECT_TRUE(ctx.parseBrush(token(form, GradientStop::maxStops), brush));
    const std::string tooMany = token(form, 20000);
    try {
      ctx.parseBrush(tooMany, brush);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Too many gradient stops: 20000 (at most 256) in " + tooMany.substr(0, 60) + "...");
    }
  }
}
