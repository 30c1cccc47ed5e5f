// Axis-aligned solid lines filled as boxes give the pixels of stroking them, to the bit, and every
// line the stroker would draw otherwise (dashes, caps, slants, touching lines, patterns, a turned
// transform) is left to it.
#include <kvui/graphics/backgrounds.h>

#include "graphics/axisline.h"

#include "drawtest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace KVUi;

namespace {

class AxisLines : public KVUiTest::FontTest {};

struct Pencil {
  double width = 1;
  Color color{227, 237, 246};
  float opacity = 1;
  Point shift{0, 0};
  double turn = 0;
  LineStyle style;
  KVLib::Ref<Brush> brush;
};

Pencil pencil(double width, Color color, float opacity = 1, Point shift = {0, 0}, double turn = 0,
              LineStyle style = {}, KVLib::Ref<Brush> brush = {}) {
  return Pencil{width, color, opacity, shift, turn, std::move(style), std::move(brush)};
}

void prepare(Graphics& g, const Pencil& s) {
  g.clear(Color(40, 60, 80, 200));
  if (s.brush) g.setStroke(s.brush);
  else g.setStrokeColor(s.color);
  g.setLineWidth(s.width);
  g.setLineStyle(s.style);
  g.setOpacity(s.opacity);
}

} // namespace

TEST_F(AxisLines, FilledBoxesMatchTheStrokeExactly) {
  const std::vector<Point> rows[] = {
      {{0, 10}, {40, 10}},
      {{2.5, 10.5}, {37.25, 10.5}},
      {{38, 7.25}, {1, 7.25}},
      {{3, 0}, {3, 30}},
      {{20.5, 29}, {20.5, 2.75}},
      {{0, 5}, {40, 5}, {0, 15}, {40, 15}, {9, 20}, {9, 29}},
  };
  const Pencil setups[] = {
      pencil(1, Color(227, 237, 246)),
      pencil(2, Color(0, 0, 0)),
      pencil(0.5, Color(255, 0, 0, 120)),
      pencil(1.5, Color(10, 200, 10, 255), 0.6f),
      pencil(1, Color(0, 0, 255, 90), 1, {0.3, 0.7}),
      pencil(1, Color(0, 0, 0), 1, {-3, 4}),
  };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    for (std::size_t k = 0; k < std::size(setups); ++k)
      for (double scale : {1.0, 2.0}) {
        const Pencil& s = setups[k];
        const std::vector<Point>& pts = rows[i];
        Graphics stroked(Size(40, 30), 0, Point(scale, scale)), filled(Size(40, 30), 0, Point(scale, scale));
        prepare(stroked, s);
        prepare(filled, s);
        bool took = false;
        {
          Graphics::TransformScope a(stroked, Matrix::translation(s.shift.x, s.shift.y));
          Graphics::TransformScope b(filled, Matrix::translation(s.shift.x, s.shift.y));
          stroked.drawLines(pts.data(), pts.size() / 2);
          took = fillAxisLines(filled, pts.data(), pts.size() / 2);
        }
        const auto where = ::testing::Message() << "lines " << i << " setup " << k << " scale " << scale;
        ASSERT_TRUE(took) << where;
        EXPECT_EQ(KVUiTest::largestDifference(stroked, filled), 0) << where;
        EXPECT_EQ(filled.currentPoint().x, stroked.currentPoint().x) << where;
        EXPECT_EQ(filled.currentPoint().y, stroked.currentPoint().y) << where;
      }
}

TEST_F(AxisLines, LinesTheStrokerMustDrawAreLeftToIt) {
  LineStyle round;
  round.cap = 1;
  LineStyle square;
  square.cap = 2;
  const KVLib::Ref<Brush> gradient(new LinearGradient(Point(0, 0), Point(1, 0), 0, {{0, Color(0, 0, 0)}, {1, Color(255, 255, 255)}}));
  const struct {
    const char* name;
    std::vector<Point> pts;
    Pencil setup;
  } cases[] = {
      {"dashed", {{0, 10}, {40, 10}}, pencil(1, Color(0, 0, 0), 1, {0, 0}, 0, LineStyle::dashed())},
      {"round caps", {{0, 10}, {40, 10}}, pencil(1, Color(0, 0, 0), 1, {0, 0}, 0, round)},
      {"square caps", {{0, 10}, {40, 10}}, pencil(1, Color(0, 0, 0), 1, {0, 0}, 0, square)},
      {"slanted", {{0, 10}, {40, 11}}, pencil(1, Color(0, 0, 0))},
      {"a point", {{5, 10}, {5, 10}}, pencil(1, Color(0, 0, 0))},
      {"crossing", {{0, 10}, {40, 10}, {20, 0}, {20, 30}}, pencil(1, Color(0, 0, 0))},
      {"a pixel apart", {{0, 10}, {40, 10}, {0, 11.5}, {40, 11.5}}, pencil(1, Color(0, 0, 0))},
      {"gradient", {{0, 10}, {40, 10}}, pencil(1, Color(0, 0, 0), 1, {0, 0}, 0, {}, gradient)},
      {"turned", {{0, 10}, {40, 10}}, pencil(1, Color(0, 0, 0), 1, {0, 0}, 30)},
      {"no width", {{0, 10}, {40, 10}}, pencil(0, Color(0, 0, 0))},
  };
  for (const auto& c : cases) {
    Graphics g(Size(40, 30), 0, Point(1, 1)), untouched(Size(40, 30), 0, Point(1, 1));
    prepare(g, c.setup);
    prepare(untouched, c.setup);
    Graphics::TransformScope turn(g, Matrix::rotation(c.setup.turn, 20, 15));
    EXPECT_FALSE(fillAxisLines(g, c.pts.data(), c.pts.size() / 2)) << c.name;
    EXPECT_EQ(KVUiTest::largestDifference(g, untouched), 0) << c.name;
  }
}
