// Dashed horizontal and vertical strokes: where the dash edges fall on whole device pixels they
// are filled as boxes over a tile of the dash period, which must give the pixels of cairo's own
// stroke of the same path; every other stroke must still be cairo's.
#include <kvui/graphics/background.h>
#include <kvui/graphics/graphics.h>

#include "platform/cairo/graphics_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace KVUi;
using KVLib::makeRef;

namespace {

// The longest line of the sweep ends at 6 + 0.55 + 30.75 = 37.3, short of both sizes, so no stroke
// is cut by the edge of the surface.
constexpr double kW = 64, kH = 48;

// A background with colour and alpha varying over the surface, so a wrong blend shows.
void background(Graphics& g) {
  g.clear(Color(0, 0, 0, 0));
  g.setFill(makeRef<LinearGradient>(Point(0, 0), Point(1, 1),
                                    std::vector<GradientStop>{{0, Color(250, 200, 20, 255)}, {1, Color(20, 60, 220, 140)}}));
  g.paintRect(Rect(0, 0, kW, kH), Graphics::Fill);
}

// The largest channel difference between two surfaces of one size.
int worstDifference(Graphics& a, Graphics& b) {
  auto p = a.pixels(), q = b.pixels();
  // 256 is more than two channel bytes can differ by, so surfaces of unequal size fail whatever
  // limit the caller allows.
  if (p.width != q.width || p.height != q.height) return 256;
  int worst = 0;
  // Each surface is walked with its own stride, since rows may be padded differently; 4 * width
  // keeps the padding out of the comparison.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < 4 * p.width; ++x) worst = std::max(worst, std::abs(p.data[y * p.stride + x] - q.data[y * q.stride + x]));
  return worst;
}

// Cairo's own stroke of the line through the context's normal stroke.
void cairoLine(Graphics& g, Point a, Point b) {
  // This goes straight to the context's stroke and not through drawLines, so the reference surface
  // never takes the path under test. The caller must already have set the pen, clip and transform.
  Graphics::Impl& d = g.impl();
  cairo_move_to(d.cr, a.x, a.y);
  cairo_line_to(d.cr, b.x, b.y);
  d.strokeWith(d.stroke);
}

// The tolerance absorbs rounding in products such as dash * width * scale, which may miss an
// integer by a few last bits.
bool whole(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

// Every dash and the offset, in device pixels, whole.
bool wholeDashes(const std::vector<double>& dashes, double offset, double width, double scale) {
  // Dashes and offset count in line widths, so both are multiplied by the width before the scale.
  // A dash of 1 at width 0.5 is half a pixel at scale 1 but one whole pixel at scale 2.
  for (double d : dashes)
    if (!whole(d * width * scale)) return false;
  return whole(offset * width * scale);
}

struct Ink {
  Color color;
  float opacity;
  std::optional<Rect> clip;
  // A clip with a side inside a pixel is left to cairo's stroke.
  bool clipOnPixels(double scale) const {
    // No clip counts as on the pixels. The rect 5.5, 3.5, 60, 44.5 fails at scale 1 but passes at
    // scale 2, where it is 11, 7, 120, 89; the one starting at 10.3 fails at both.
    return !clip || (whole(clip->x1 * scale) && whole(clip->y1 * scale) && whole(clip->x2 * scale) && whole(clip->y2 * scale));
  }
};

const Ink pens[] = {
    {Color(100, 149, 237, 255), 1.0f, std::nullopt},
    {Color(200, 30, 60, 128), 1.0f, Rect(10.3, 12.6, 50.2, 41.7)},
    {Color(10, 200, 90, 77), 0.6f, std::nullopt},
    {Color(255, 255, 255, 255), 0.35f, Rect(8, 10, 40, 30)},
    {Color(0, 0, 0, 200), 1.0f, Rect(5.5, 3.5, 60, 44.5)},
};

// Applies the pen's colour and opacity but not its clip: a caller that wants the clip must hold a
// ClipScope itself.
void setUp(Graphics& g, const Ink& pen, const std::vector<double>& dashes, double offset, double width) {
  background(g);
  LineStyle style;
  style.dashes = dashes;
  style.dashOffset = offset;
  g.setLineStyle(style);
  g.setLineWidth(width);
  g.setStrokeColor(pen.color);
  g.setOpacity(pen.opacity);
}

// The odd list {3, 2, 1} swaps dashes and gaps on each pass, so its real period is 12 line widths
// and not 6. The others repeat after 2, 3 and 8.
const std::vector<std::vector<double>> patterns = {{1, 1}, {2, 1}, {3, 2, 1, 2}, {3, 2, 1}};

} // namespace

TEST(DashedFill, LinesMatchCairosStroke) {
  int worst = 0, cases = 0, taken = 0;
  for (double scale : {1.0, 2.0}) {
    // One pair of surfaces serves all the cases of a scale; setUp clears and repaints both, so no
    // case sees the ink of the one before.
    Graphics fast(kW, kH, 0, Point(scale, scale)), ref(kW, kH, 0, Point(scale, scale));
    for (bool vertical : {false, true})
      for (bool reversed : {false, true})
        for (double across : {0.0, 0.25, 0.5, 0.3, 0.75})
          for (const auto& [into, length] : {std::pair(0.0, 30.0), {0.0, 31.0}, {0.0, 30.5}, {0.3, 30.0}, {0.55, 30.75}})
            for (const auto& dashes : patterns)
              for (double offset : {0.0, 1.0, 2.5})
                for (double width : {1.0, 0.5, 2.0}) {
                  // The pens take turns from case to case. Five pens against three widths share no
                  // factor, so every width meets every pen.
                  const Ink& pen = pens[cases++ % std::size(pens)];
                  // Reversed lines swap the ends, so the fraction under the start comes from into
                  // + length: length 30.5 starts at 36.5, off the grid at scale 1 but on pixel 73
                  // at scale 2.
                  const double start = reversed ? 6 + into + length : 6 + into, end = reversed ? 6 + into : 6 + into + length;
                  const double at = 20 + across;
                  const Point a = vertical ? Point(at, start) : Point(start, at), b = vertical ? Point(at, end) : Point(end, at);
                  SCOPED_TRACE(testing::Message() << "scale " << scale << (vertical ? " vertical" : " horizontal")
                                                  << (reversed ? " reversed" : "") << " at " << at << " from " << start << " length " << length
                                                  << " pattern " << dashes.size() << ":" << dashes[0] << " offset "
                                                  << offset << " width " << width << " pen " << (cases - 1) % std::size(pens));
                  for (Graphics* g : {&fast, &ref}) {
                    Graphics::DrawScope draw(*g);
                    setUp(*g, pen, dashes, offset, width);
                    // Opened after setUp so the background covers the whole surface, and declared
                    // after draw so the clip is undone before drawing ends.
                    std::optional<Graphics::ClipScope> clip;
                    if (pen.clip) clip.emplace(*g, *pen.clip);
                    // The counter keeps running over the cases, so only its growth during this
                    // line tells whether the line was filled.
                    const int before = g->impl().dashFills;
                    if (g == &fast) {
                      const Point pts[2] = {a, b};
                      g->drawLines(pts, 1);
                      // A start inside a pixel may go either way, by the line's length against the period.
                      const bool may = wholeDashes(dashes, offset, width, scale) && pen.clipOnPixels(scale);
                      const int filled = g->impl().dashFills - before;
                      // A start on a device pixel makes the outcome exact. Off the grid a forward
                      // line may be filled or not, but a reversed one must always go to cairo.
                      if (whole(start * scale)) EXPECT_EQ(filled, may ? 1 : 0);
                      else EXPECT_LE(filled, may && !reversed ? 1 : 0);
                      taken += filled;
                    } else {
                      cairoLine(*g, a, b);
                    }
                  }
                  const int d = worstDifference(fast, ref);
                  // One level per channel is allowed for rounding, as the tile and cairo's stroke
                  // reach the same blend by different steps.
                  EXPECT_LE(d, 1);
                  worst = std::max(worst, d);
                }
  }
  // The upper limits above would also hold if no off-grid line were filled. The loops make 7200
  // cases, so more than 1800 must have been filled.
  EXPECT_GT(taken, cases / 4);
  std::printf("dashed lines: %d cases, %d filled, worst difference %d\n", cases, taken, worst);
}

// Strokes the fill must leave to cairo, and two it may take though the user units are not whole.
TEST(DashedFill, OtherStrokesAreCairos) {
  struct Case {
    const char* name;
    double scale;
    Point a, b;
    std::vector<double> dashes;
    double width;
    std::uint8_t cap;
    std::optional<Matrix> transform;
    // fills is both the expected growth of the counter and the tolerance: a filled line may differ
    // by one level, while a line left to cairo must match exactly.
    bool gradient, aliased, fills;
  };
  // The short off-grid lines cover less than two periods: 2.5 pixels against a period of 2, and
  // 23.5 against 12. Those expected to fill cover more, such as 33.3 against 8. Under a transform
  // the device size counts: width 0.5 scaled by 2 gives dashes of one pixel, and the uneven
  // scaling leaves the x axis, along which the dashes run, at 1.
  const Case cases[] = {
      {"start off the pixel grid", 1, {6.5, 20}, {40, 20}, {1, 1}, 1, 0, {}, false, false, true},
      {"start off the grid, vertical", 1, {20.3, 6.7}, {20.3, 40}, {3, 2, 1, 2}, 1, 0, {}, false, false, true},
      {"start off the grid, reversed", 1, {40.5, 20}, {6, 20}, {1, 1}, 1, 0, {}, false, false, false},
      {"start off the grid, short", 1, {6.5, 20}, {9, 20}, {1, 1}, 1, 0, {}, false, false, false},
      {"start off the grid, short for the period", 1, {6.5, 20}, {30, 20}, {6, 6}, 1, 0, {}, false, false, false},
      {"start on the device grid only", 2, {6.5, 20.3}, {40, 20.3}, {1, 1}, 1, 0, {}, false, false, true},
      {"start a quarter off at scale 2", 2, {6.25, 20}, {40, 20}, {1, 1}, 1, 0, {}, false, false, true},
      {"half-pixel dashes", 1, {6, 20.5}, {40, 20.5}, {1, 1}, 0.5, 0, {}, false, false, false},
      {"round caps", 1, {6, 20.5}, {40, 20.5}, {1, 1}, 1, 1, {}, false, false, false},
      {"square caps", 1, {20.5, 6}, {20.5, 40}, {2, 1}, 1, 2, {}, false, false, false},
      {"gradient brush", 1, {6, 20.5}, {40, 20.5}, {1, 1}, 1, 0, {}, true, false, false},
      {"aliased", 1, {6, 20.3}, {40, 20.3}, {1, 1}, 1, 0, {}, false, true, false},
      {"diagonal", 1, {6, 6}, {40, 30}, {1, 1}, 1, 0, {}, false, false, false},
      {"zero length", 1, {6, 6}, {6, 6}, {1, 1}, 1, 0, {}, false, false, false},
      {"solid", 1, {6, 20.5}, {40, 20.5}, {}, 1, 0, {}, false, false, false},
      {"all-zero dashes", 1, {6, 20.5}, {40, 20.5}, {0, 0}, 1, 0, {}, false, false, false},
      {"negative dash", 1, {6, 20.5}, {40, 20.5}, {1, -1}, 1, 0, {}, false, false, false},
      {"rotated", 1, {6, 20.5}, {30, 20.5}, {1, 1}, 1, 0, Matrix::rotation(90, 24, 24), false, false, false},
      {"mirrored", 1, {6, 20.5}, {30, 20.5}, {1, 1}, 1, 0, Matrix{-1, 0, 0, 1, 60, 0}, false, false, false},
      {"scaled by the transform", 1, {3, 10.2}, {20, 10.2}, {1, 1}, 0.5, 0, Matrix::scaling(2, 2), false, false, true},
      {"scaled unevenly", 1, {3, 10.2}, {20, 10.2}, {1, 1}, 1, 0, Matrix::scaling(1, 2.5), false, false, true},
      {"translated off the grid", 1, {6, 20}, {40, 20}, {1, 1}, 1, 0, Matrix::translation(0.5, 0.25), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphics fast(kW, kH, 0, Point(c.scale, c.scale)), ref(kW, kH, 0, Point(c.scale, c.scale));
    for (Graphics* g : {&fast, &ref}) {
      Graphics::DrawScope draw(*g);
      // Only the colour and opacity of this pen are used; its clip is left out, so a refusal comes
      // from the case itself.
      setUp(*g, pens[1], c.dashes, 0, c.width);
      // setUp takes no cap, so the whole style is set again with the dashes repeated.
      LineStyle style;
      style.dashes = c.dashes;
      style.cap = c.cap;
      g->setLineStyle(style);
      if (c.gradient)
        g->setStroke(makeRef<LinearGradient>(Point(0, 0), Point(1, 0),
                                             std::vector<GradientStop>{{0, Color(255, 0, 0)}, {1, Color(0, 0, 255)}}));
      if (c.aliased) g->setAntialias(0);
      std::optional<Graphics::TransformScope> t;
      // Entered after setUp so the background stays untransformed and only the line moves.
      if (c.transform) t.emplace(*g, *c.transform);
      const int before = g->impl().dashFills;
      if (g == &fast) {
        const Point pts[2] = {c.a, c.b};
        g->drawLines(pts, 1);
        EXPECT_EQ(g->impl().dashFills - before, c.fills ? 1 : 0);
      } else {
        // cairoLine strokes with the brush as it stands, so the brush is first realised against
        // the clip bounds; the gradient case depends on this.
        g->impl().realise(g->impl().stroke, g->clipBounds(), true);
        cairoLine(*g, c.a, c.b);
      }
    }
    EXPECT_LE(worstDifference(fast, ref), c.fills ? 1 : 0);
  }
}

// Lines drawn one after another reuse their tiles; a new colour or opacity gets its own.
TEST(DashedFill, TilesFollowThePen) {
  Graphics fast(kW, kH, 0, Point(1, 1)), ref(kW, kH, 0, Point(1, 1));
  // Red stands twice, so the list has three distinct colours. The colour repeats every 4 lines and
  // the opacity every 3, so 12 lines meet every pairing of the two cycles.
  const Color colors[] = {Color(255, 0, 0, 255), Color(0, 255, 0, 255), Color(255, 0, 0, 255), Color(0, 0, 255, 90)};
  for (Graphics* g : {&fast, &ref}) {
    Graphics::DrawScope draw(*g);
    setUp(*g, pens[0], {2, 1}, 0, 1);
    for (int i = 0; i < 12; ++i) {
      g->setStrokeColor(colors[i % 4]);
      g->setOpacity(i % 3 == 2 ? 0.5f : 1.0f);
      // The fraction of x runs through 0, 0.25, 0.5 and 0.75 in step with the colour index. The
      // start at y = 2 stays on the grid, so all 12 lines must be filled.
      const Point a(4 + i * 4.25, 2), b(4 + i * 4.25, 40 - i);
      if (g == &fast) {
        const Point pts[2] = {a, b};
        g->drawLines(pts, 1);
      } else {
        cairoLine(*g, a, b);
      }
    }
  }
  EXPECT_EQ(fast.impl().dashFills, 12);
  // The lines use 6 distinct pairs of colour and opacity, or 8 combinations when the fraction of x
  // counts too. A tile for each line would make 12 and break the limit.
  EXPECT_LE(fast.impl().dashTiles.size(), 8u);
  EXPECT_LE(worstDifference(fast, ref), 1);
}

// Inside a layer the lines land on the layer's surface, blended with it as cairo's stroke is.
TEST(DashedFill, InsideLayers) {
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind ? "blend layer" : "mask layer");
    Graphics fast(kW, kH, 0, Point(2, 2)), ref(kW, kH, 0, Point(2, 2));
    const auto opacity = makeRef<SolidColor>(Color(0, 0, 0, 150));
    for (Graphics* g : {&fast, &ref}) {
      Graphics::DrawScope draw(*g);
      setUp(*g, pens[2], {2, 1}, 0, 1);
      // At most one of these is filled. Both end before draw does, so the layer is back on the
      // surface when the pixels are compared.
      std::optional<Graphics::MaskScope> mask;
      std::optional<Graphics::LayerScope> layer;
      if (kind) layer.emplace(*g, Graphics::multiply);
      else mask.emplace(*g, Rect(4, 4, 60, 44), nullptr, opacity.get());
      // At scale 2 the starts along the lines are 12, 12.6 and 11. The second is inside a pixel
      // but long enough, 87.4 pixels against a period of 6, so all three are filled.
      const Point lines[][2] = {{{6, 10.3}, {50, 10.3}}, {{6.3, 20.5}, {50, 20.5}}, {{30.75, 5.5}, {30.75, 40}}};
      for (const auto& l : lines) {
        if (g == &fast) g->drawLines(l, 1);
        else cairoLine(*g, l[0], l[1]);
      }
    }
    EXPECT_EQ(fast.impl().dashFills, 3);
    EXPECT_LE(worstDifference(fast, ref), 1);
  }
}
