// Backgrounds, brushes, paths and the drawing context: texts, counts of binds and fits, the brush
// cache, scopes, targets and their recovery, with pixel checks where a count does not show enough.
#include <kvui/graphics/background.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>

#include "drawtest.h"
#include "graphics/path_impl.h"
#include "platform/cairo/graphics_impl.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace KVUi;
using KVLib::makeRef;
using KVLib::Ref;
using KVUiTest::at;

namespace {

// Red sits at offset 0 and blue at 1. The pixel checks rely on that order: the low end of a
// gradient must read as red and the high end as blue.
std::vector<GradientStop> redBlue() { return {{0, Color(255, 0, 0)}, {1, Color(0, 0, 255)}}; }

// Counts what the drawing context asks of a gradient.
struct CountingGradient : LinearGradient {
  // Runs from (0, 0) to (1, 0) in fractions of the painted shape, so the pattern depends on the
  // shape's bounds and has to be fitted to them.
  CountingGradient() : LinearGradient(Point(0, 0), Point(1, 0), redBlue()) {}
  // Counts, then forwards to the real gradient, so the counted brush still paints and pixel checks
  // on it hold.
  void bind(BindContext& c) const override {
    ++binds;
    LinearGradient::bind(c);
  }
  // The bounds are recorded before forwarding, so lastBounds holds what the context passed in,
  // whatever the base class then does with the FitContext.
  void fitTo(FitContext& c, const Rect& s, bool stroke) const override {
    ++fits;
    lastBounds = c.bounds;
    LinearGradient::fitTo(c, s, stroke);
  }
  // Mutable because bind and fitTo are const in the interface they override.
  mutable int binds = 0, fits = 0;
  mutable Rect lastBounds;
};

TEST(Background, Descriptions) {
  struct Case {
    Ref<Background> b;
    const char* text;
  };
  std::unordered_map<std::uint8_t, Ref<Brush>> two = {{1, SolidColor::red()}};
  // Some expected texts come from arithmetic. Alpha 128 prints as 128 / 255 = 0.501961. The 45
  // degree case turns the line (0, 0.5) to (1, 0.5) about its middle, so its ends lie at 0.5 -+
  // 0.5 * cos 45 = 0.146447 and 0.853553. Stop percentages are cut, not rounded: 0.999 gives 99%.
  const Case cases[] = {
      {SolidColor::black(), "black"},
      {makeRef<SolidColor>(Color(1, 2, 3, 128)), "rgba(1,2,3,0.501961)"},
      {makeRef<LinearGradient>(0, 4, 0, redBlue()), "linear-gradient(to right, red 0%, blue 100%)"},
      {makeRef<LinearGradient>(2, 6, 0, redBlue()), "linear-gradient(to bottom, red 0%, blue 100%)"},
      {makeRef<LinearGradient>(6, 2, 0, redBlue()), "linear-gradient(bottom, top, red 0%, blue 100%)"},
      {makeRef<LinearGradient>(Point(0, 0.5), Point(1, 0.5), 45, redBlue()),
       "linear-gradient([0.146447, 0.146447], [0.853553, 0.853553], red 0%, blue 100%)"},
      {makeRef<LinearGradient>(0, 4, 0, std::vector<GradientStop>{{0.999, Color(0, 0, 0)}}),
       "linear-gradient(to right, black 99%)"},
      {makeRef<RadialGradient>(1, 0, 0, redBlue()), "radial-gradient(circle, red 0%, blue 100%)"},
      {makeRef<RadialGradient>(0, 0, 0, redBlue()), "radial-gradient(ellipse, red 0%, blue 100%)"},
      {makeRef<BrushMapper>(two), "mapped {{ over, red }}"},
      {Ref<Background>(&NoBackground::instance()), "none"},
  };
  // describe() and the stream operator must give the same text, so each case goes through both.
  for (const Case& c : cases) {
    EXPECT_EQ(c.b->describe(), c.text);
    std::ostringstream s;
    s << *c.b;
    EXPECT_EQ(s.str(), c.text);
  }
  EXPECT_EQ(stateText(Over | Active), "over:active");
  EXPECT_EQ(stateText(0), "");
}

TEST(Background, PensPrint) {
  struct Case {
    Pen pen;
    const char* text;
  };
  // The width is printed in each case, but a style is named only when it has a name: the hand-made
  // 2, 2 dash pattern leaves just "red 2".
  const Case cases[] = {
      {Pen::defaultPen(), "black 1"},
      {Pen(SolidColor::red(), LineStyle::dashed(), 2), "red 2 dashed"},
      {Pen(SolidColor::red(), LineStyle{{2.0, 2.0}, 0, 0, 0}, 2), "red 2"},
  };
  for (const Case& c : cases) {
    std::ostringstream s;
    s << c.pen;
    EXPECT_EQ(s.str(), c.text);
  }
  // Equality goes by the brush object: red() hands out the same shared brush on both sides, so
  // these two pens match.
  EXPECT_EQ(Pen(SolidColor::red(), LineStyle::solid(), 1), Pen(SolidColor::red(), LineStyle::solid(), 1));
  // The same colour in another brush object is another pen.
  EXPECT_FALSE(Pen(makeRef<SolidColor>(Color(255, 0, 0)), LineStyle::solid(), 1) ==
               Pen(SolidColor::red(), LineStyle::solid(), 1));
}

TEST(Background, ConstantsAndMapper) {
  EXPECT_EQ(SolidColor::gray()->color(), Color(127, 127, 127));
  EXPECT_EQ(SolidColor::transparent()->color(), Color(255, 255, 255, 0));
  EXPECT_EQ(NoBackground::instance().stretch(), 0);
  EXPECT_EQ(SolidColor::red()->stretch(), 3);
  // Has brushes for states 1 and 2 but none for state 0, so both color() and choose(4) below must
  // fall back to the shared transparent brush.
  BrushMapper only12({{1, SolidColor::red()}, {2, SolidColor::blue()}});
  EXPECT_EQ(only12.color(), SolidColor::transparent()->color());
  // Compares addresses: the fallback is the shared constant itself, not another brush of equal
  // colour.
  EXPECT_EQ(&only12.choose(4), SolidColor::transparent().get());
  EXPECT_EQ(&only12.choose(2), SolidColor::blue().get());
  EXPECT_EQ(RadialGradient(0, 90, 1, redBlue()).originOffset().x, -0.5);
}

TEST(Background, ShapesPaintedByBrushesAndThroughMasks) {
  Graphics g(40, 20, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  Ellipse e{{0, 0, 20, 20}};
  SolidColor::red()->paintEllipse(g, e);
  EXPECT_EQ(at(g, 10, 10).r, 255);
  // (1, 1) is inside the bounding box but about 12 units from the centre (10, 10), beyond the
  // radius of 10.
  EXPECT_EQ(at(g, 1, 1).a, 0);  // outside the ellipse

  // A background that is no brush: its rectangle form seen through the ellipse.
  struct Checker : Background {
    // Checker overrides only the rectangle form. paintEllipse below is the inherited one, which
    // has to reach this method and cut its result to the ellipse.
    void paintRect(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t) const override {
      g.setFillColor(Color(0, 255, 0));
      g.paintRect(r, Graphics::Fill);
    }
    std::string describe() const override { return "checker"; }
    std::uint8_t stretch() const override { return 3; }
  };
  Checker c;
  c.paintEllipse(g, Ellipse{{20, 0, 40, 20}});
  EXPECT_EQ(at(g, 30, 10).g, 255);
  EXPECT_EQ(at(g, 21, 1).a, 0);
  // Painting no background leaves existing pixels as they are; it does not clear them, so the red
  // from above must survive.
  NoBackground::instance().paintRect(g, {0, 0, 40, 20});
  EXPECT_EQ(at(g, 10, 10).r, 255);
}

TEST(Brushes, BindOncePerState) {
  Graphics g(100, 50, 0, Point(1, 1));
  auto grad = makeRef<CountingGradient>();
  g.setFill(grad);
  // The same brush in the same state is already bound, so this second call must not bind again.
  g.setFill(grad);
  EXPECT_EQ(grad->binds, 1);
  {
    // The state is kept in one byte: 0x101 loses its high bit and becomes 1.
    Graphics::StateScope s(g, 0x101);
    EXPECT_EQ(g.state(), 1);  // the low byte
    // The brush is the same object but the state has changed since it was bound, so it has to be
    // bound again.
    g.setFill(grad);
    EXPECT_EQ(grad->binds, 2);
  }
  // The scope's end puts the earlier state back.
  EXPECT_EQ(g.state(), 0);
}

TEST(Brushes, FitsOncePerBoundsAndStrokeGrowth) {
  Graphics g(100, 50, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  auto grad = makeRef<CountingGradient>();
  g.setFill(grad);
  g.paintRect({10, 20, 110, 70}, Graphics::Fill);
  // Same binding and same bounds as the call before, so the earlier fit is reused.
  g.paintRect({10, 20, 110, 70}, Graphics::Fill);
  EXPECT_EQ(grad->fits, 1);
  EXPECT_EQ(grad->lastBounds, Rect(10, 20, 110, 70));
  // Putting another colour in the slot drops the gradient's binding; setting the gradient again
  // binds it anew even though the bounds stay the same.
  g.setFillColor(Color(0, 0, 0));
  g.setFill(grad);
  g.paintRect({10, 20, 110, 70}, Graphics::Fill);
  EXPECT_EQ(grad->fits, 2);  // a new binding forces the next fit

  // A stroke fits to the shape shortened by one unit and grown by the line width.
  g.setStroke(grad);
  g.setLineWidth(1);
  // Worked through: (0, 0, 10, 10) shortened by one is (0, 0, 9, 9), and growing it by the line
  // width 1 on each side gives (-1, -1, 10, 10).
  g.paintRect({0, 0, 10, 10}, Graphics::Stroke);
  EXPECT_EQ(grad->lastBounds, Rect(-1, -1, 10, 10));
  // The fill slot shares the pattern: its next fill fits again although its bounds did not change.
  int before = grad->fits;
  g.paintRect({10, 20, 110, 70}, Graphics::Fill);
  EXPECT_EQ(grad->fits, before + 1);

  // From x = 10 to x = 110: red at the left edge, blue at the right.
  g.setFill(makeRef<LinearGradient>(Point(0, 0), Point(1, 0), redBlue()));
  g.paintRect({10, 20, 110, 70}, Graphics::Fill);
  EXPECT_GT(at(g, 10, 30).r, 250);
  // The canvas ends at x = 100, before the gradient does: x = 99 lies 89% along, where blue is
  // about 227. Hence the looser limit of 200.
  EXPECT_GT(at(g, 99, 30).b, 200);
}

TEST(Brushes, CallsMissingTheClipReturnFirst) {
  // The counts must be the same at both scales, so the test against the clip may not mix units
  // with device pixels.
  for (double scale : {1.0, 2.0}) {
    Graphics g(100, 100, 0, Point(scale, scale));
    Graphics::DrawScope draw(g);
    auto grad = makeRef<CountingGradient>();
    g.setFill(grad);
    Graphics::ClipScope clip(g, {10, 10, 50, 50});
    g.paintRect({60, 60, 90, 90}, Graphics::Fill);
    // Overlaps the clip in x (10 to 20) but not in y, so missing it on one axis is enough to skip
    // the call.
    g.paintEllipse({0, 70, 20, 90}, Graphics::Fill);
    {
      Graphics::TransformScope t(g, Matrix::translation(40, 0));  // now (60, 20) lands on (100, 20)
      // Untransformed, this rectangle lies inside the clip; moved by 40 it covers x 60 to 70 and
      // misses. The check must use transformed bounds.
      g.paintRect({20, 20, 30, 30}, Graphics::Fill);
    }
    EXPECT_EQ(grad->fits, 0) << scale;
    g.paintRect({45, 45, 90, 90}, Graphics::Fill);  // overlaps the clip
    EXPECT_EQ(grad->fits, 1) << scale;
    {
      Graphics::TransformScope t(g, Matrix::translation(-40, 0));
      // The reverse case: outside the clip as written, inside it once moved, so it must be fitted
      // and painted.
      g.paintRect({60, 20, 70, 30}, Graphics::Fill);  // lands on (20, 20)
    }
    EXPECT_EQ(grad->fits, 2) << scale;
    EXPECT_GT(at(g, 25, 25).a, 0);
  }
}

TEST(Brushes, CacheEntriesLeaveEveryContextWithTheBrush) {
  // Other contexts may already be registered, so the count is compared with this starting value
  // instead of a fixed number.
  std::size_t live = DeviceContext::instance()->size();
  Graphics a(10, 10, 0, Point(1, 1)), b(10, 10, 0, Point(1, 1));
  EXPECT_EQ(DeviceContext::instance()->size(), live + 2);
  {
    auto grad = makeRef<LinearGradient>(0, 4, 0, redBlue());
    a.setFill(grad);
    b.setFill(grad);
    a.setFillColor(Color(0, 0, 0));
    b.setFillColor(Color(0, 0, 0));
    // Replacing the brush in the slot does not drop its cache entry, and the plain colour adds
    // none, so one entry remains in each context.
    EXPECT_EQ(a.impl().cache.size(), 1u);
    EXPECT_EQ(b.impl().cache.size(), 1u);
  }
  // The block held the last reference to the gradient. Its entries go with it from both contexts,
  // so a cache must not keep its brushes alive.
  EXPECT_EQ(a.impl().cache.size(), 0u);
  EXPECT_EQ(b.impl().cache.size(), 0u);
}

TEST(Brushes, RadialCircleMapsOntoCentredSquare) {
  Graphics g(100, 50, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  // In a 100 by 50 shape the centred square spans x 25 to 75, so the circle has radius 25 instead
  // of stretching to an ellipse 100 wide.
  g.setFill(makeRef<RadialGradient>(1, Point(0.5, 0.5), Point(0.5, 0.5), Point(0, 0),
                                    std::vector<GradientStop>{{0, Color(255, 0, 0)}, {1, Color(0, 0, 255)}}));
  g.paintRect({0, 0, 100, 50}, Graphics::Fill);
  EXPECT_GT(at(g, 50, 25).r, 240);      // centre
  EXPECT_GT(at(g, 75.5, 25).b, 240);    // the square's edge: radius 25
  EXPECT_GT(at(g, 99, 25).b, 250);      // padded beyond it
}

TEST(Context, StrokeStyleRebuiltOnlyOnChange) {
  Graphics g(10, 10, 0, Point(1, 1));
  int built = g.impl().strokeStyleBuilds;
  EXPECT_GE(built, 1);  // the constructor's first setLineStyle always builds
  // Equal to the style set by the constructor, so the existing stroke style is kept.
  g.setLineStyle(LineStyle());
  EXPECT_EQ(g.impl().strokeStyleBuilds, built);
  g.setLineStyle(LineStyle::dashed());
  EXPECT_EQ(g.impl().strokeStyleBuilds, built + 1);
}

TEST(Context, CurrentPointAndAntialias) {
  Graphics g(20, 20, 0, Point(1, 1));
  Point one{3, 4};
  // A polyline of one point has no segment to draw but still moves the current point.
  g.paintPolyline(&one, 1, Graphics::Stroke);
  EXPECT_EQ(g.currentPoint(), one);
  // Plotting leaves the current point one unit to the right of the plotted one.
  g.plot({5, 5});
  EXPECT_EQ(g.currentPoint(), Point(6, 5));
  Point pairs[] = {{0, 0}, {1, 1}, {2, 2}, {7, 8}};
  // The count is in pairs, not points: 2 covers all four points and ends at the last.
  g.drawLines(pairs, 2);
  EXPECT_EQ(g.currentPoint(), Point(7, 8));
  g.setAntialias(0);
  // The value 2 is ignored, and the setting stays at the 0 set just before.
  g.setAntialias(2);
  EXPECT_EQ(g.impl().antialias, 0);
}

TEST(Context, ClearIgnoresOpacityAndSlots) {
  Graphics g(20, 20, 0, Point(2, 2));
  Graphics::DrawScope draw(g);
  g.setOpacity(0.25f);
  g.setFill(SolidColor::blue());
  // Neither the opacity of 0.25 nor the blue fill may show: the surface becomes fully opaque red.
  g.clear(Color(255, 0, 0));
  g.fillClear({0, 0, 10, 10}, Color(0, 255, 0, 255));
  EXPECT_EQ(at(g, 15, 15).r, 255);
  EXPECT_EQ(at(g, 15, 15).a, 255);
  EXPECT_EQ(at(g, 5, 5).g, 255);
  // Clip bounds are in units, so they stay 20 by 20 although the surface has 40 by 40 pixels at
  // scale 2.
  EXPECT_EQ(g.clipBounds(), Rect(0, 0, 20, 20));
}

TEST(Context, OffscreenSizesAndFormats) {
  Graphics g(100, 50, 0, Point(1.25, 1.25));
  // A scale of 1.25 is raised to 2 for the pixels: 100 * 2 = 200, not 125. The size in units stays
  // 100 by 50.
  EXPECT_EQ(g.pixels().width, 200);
  EXPECT_EQ(g.pixels().height, 100);
  EXPECT_EQ(g.size(), Size(100, 50));
  struct Bad {
    Size size;
    int format;
    const char* text;
  };
  // The size limit applies to pixels: 20000 passes at scale 1 but is 40000 at scale 2, which is
  // refused like the 40000 at scale 1. Format 4 fails with the error text of a map lookup.
  const Bad bad[] = {{{0, 0}, 0, "Invalid size"},
                     {{-5, 10}, 0, "Invalid size"},
                     {{40000, 10}, 0, "Invalid size"},
                     {{20000, 10}, 0, nullptr},  // fine at scale 1 ...
                     {{10, 10}, 4, "invalid unordered_map<K, T> key"}};
  for (const Bad& b : bad) {
    // A null text marks the row that is valid at scale 1.
    if (!b.text) {
      EXPECT_NO_THROW(Graphics(b.size, b.format, Point(1, 1)));
      EXPECT_THROW(Graphics(b.size, b.format, Point(2, 2)), std::invalid_argument);  // ... not at scale 2
      continue;
    }
    try {
      Graphics x(b.size, b.format, Point(1, 1));
      ADD_FAILURE() << b.text;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), b.text);
    }
  }
  // A single zero side is accepted, unlike 0 by 0 in the table above.
  EXPECT_NO_THROW(Graphics(Size(0, 5), 0, Point(1, 1)));
  Graphics a8(4, 4, 3, Point(1, 1));
  EXPECT_EQ(a8.pixels().format, 3);
}

TEST(Context, ErrorAtDrawEndRebuildsTheTargetOnTheSamePixels) {
  Graphics g(20, 20, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    g.setFillColor(Color(255, 0, 0));
    g.paintRect({0, 0, 10, 20}, Graphics::Fill);
    // A scale of zero cannot be inverted, so cairo puts the context into an error state that
    // sticks; it cannot be drawn with again and has to be replaced.
    cairo_scale(g.impl().cr, 0, 0);  // puts the context in error
  }
  EXPECT_TRUE(g.impl().broken);
  {
    Graphics::DrawScope draw(g);
    // Starting the next draw is what rebuilds the target and clears the flag.
    EXPECT_FALSE(g.impl().broken);
    g.setFillColor(Color(0, 0, 255));
    g.paintRect({10, 0, 20, 20}, Graphics::Fill);
  }
  EXPECT_FALSE(g.impl().broken);
  // Red was painted before the error, so it shows that the new context draws on the old pixels and
  // not on an empty surface.
  EXPECT_EQ(at(g, 5, 5).r, 255);
  EXPECT_EQ(at(g, 15, 5).b, 255);
}

TEST(Context, ScopesNestAndRestore) {
  Graphics g(40, 40, 0, Point(1, 1));
  Graphics::DrawScope draw(g);
  {
    Path p;
    p.rect({0, 0, 20, 20});
    Graphics::MaskScope outer(g, Rect(0, 0, 40, 40), &p, nullptr);
    {
      // Even a mask with no bounds, path or brush pushes a layer, so that each scope's end has
      // exactly one to pop.
      Graphics::MaskScope inner(g, std::nullopt, nullptr, nullptr);
      EXPECT_EQ(g.impl().layers.size(), 2u);
      g.setFillColor(Color(255, 0, 0));
      g.paintRect({0, 0, 40, 40}, Graphics::Fill);
    }
  }
  EXPECT_EQ(g.impl().layers.size(), 0u);
  EXPECT_EQ(at(g, 10, 10).r, 255);
  // Outside the outer path: the inner scope, though it masks nothing itself, must not let paint
  // escape the outer one.
  EXPECT_EQ(at(g, 30, 30).a, 0);
  {
    // A layer with an unknown mode still shows its content.
    Graphics::LayerScope layer(g, Graphics::BlendMode(99));
    g.setFillColor(Color(0, 255, 0));
    g.paintRect({20, 20, 40, 40}, Graphics::Fill);
  }
  EXPECT_EQ(at(g, 30, 30).g, 255);
  {
    Graphics::LayerScope normal(g, Graphics::normal);
    g.setFillColor(Color(0, 0, 255));
    g.paintRect({0, 20, 10, 40}, Graphics::Fill);
  }
  EXPECT_EQ(at(g, 5, 30).b, 255);
}

TEST(Matrix, Geometry) {
  // Corners are mapped one by one and not sorted afterwards: (0, 0) lands on (10, 10) and (10, 10)
  // on (0, 0), so x1 ends up greater than x2.
  Rect r = Matrix::rotation(180, 5, 5).map(Rect(0, 0, 10, 10));
  EXPECT_NEAR(r.x1, 10, 1e-12);
  EXPECT_NEAR(r.y1, 10, 1e-12);
  EXPECT_NEAR(r.x2, 0, 1e-12);
  EXPECT_NEAR(r.y2, 0, 1e-12);
  Point p = Matrix::rotation(90).map(Point(1, 0));
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);  // clockwise on screen
  Matrix m{2, 0, 0, 4, 10, 20};
  Point back = m.inverted().map(m.map(Point(3, 5)));
  EXPECT_NEAR(back.x, 3, 1e-5);
  EXPECT_NEAR(back.y, 5, 1e-5);
  try {
    // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse and the call must throw.
    Matrix{1, 2, 2, 4, 0, 0}.inverted();
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid matrix");
  }
  // The radii scale per axis like the rectangle: 2 and 2 become 4 and 6.
  RoundedRect q = Matrix::scaling(2, 3).map(RoundedRect{{1, 1, 11, 11}, {2, 2}});
  EXPECT_EQ(q.rect, Rect(2, 3, 22, 33));
  EXPECT_EQ(q.radii, Point(4, 6));
  Matrix sk = Matrix::skew(45, 0, 0, 10);
  EXPECT_NEAR(sk.map(Point(0, 10)).x, 0, 1e-12);  // the line y = 10 stays
}

TEST(Path, Figures) {
  Path p;
  p.lineTo({5, 5});
  EXPECT_TRUE(p.isEmpty());  // no figure open
  // After closeFigure no figure is open, so the last lineTo is dropped. Closing adds no segment of
  // its own: one line remains, and the bounds do not reach (3, 3).
  p.moveTo({0, 0}).lineTo({10, 0}).closeFigure().lineTo({3, 3});
  EXPECT_EQ(p.figureCount(), 1u);
  EXPECT_EQ(p.impl().figures[0].segments.size(), 1u);
  EXPECT_EQ(p.bounds(), Rect(0, 0, 10, 0));
  p.rect({20, 20, 30, 25});  // after use the path still grows
  EXPECT_EQ(p.bounds(), Rect(0, 0, 30, 25));
  p.clear();
  EXPECT_EQ(p.bounds(), Rect());

  Path a, b;
  // Radius 0 must give a plain rectangle, without empty corner arcs among its segments.
  a.roundedRect({0, 0, 10, 10}, 0);
  b.rect({0, 0, 10, 10});
  EXPECT_EQ(a.impl().figures[0].segments.size(), b.impl().figures[0].segments.size());
  Path inv, norm;
  // The corners are given in reverse order and must be put in order before rounding.
  inv.roundedRect({10, 10, 0, 0}, 2);
  norm.roundedRect({0, 0, 10, 10}, 2);
  EXPECT_EQ(inv.bounds(), norm.bounds());

  Path circle;
  circle.ellipse({0, 0, 20, 10});
  Rect cb = circle.bounds();
  EXPECT_NEAR(cb.x1, 0, 1e-6);
  EXPECT_NEAR(cb.x2, 20, 1e-6);
  EXPECT_NEAR(cb.y2, 10, 1e-6);

  Path moved;
  moved.arc({0, 0, 10, 10}, 0, 90, true);
  // Reading the path after the move is intended: it must be null, not merely in some valid state.
  Path null = std::move(moved);
  EXPECT_TRUE(moved.isNull());
}

TEST(Path, Arcs) {
  struct Case {
    double a0, a1;
    bool cw;
    double sweepDeg;  // 0: nothing added
  };
  // Sweeps are brought into one turn in the asked direction: 350 to 10 is 20 clockwise but -340
  // the other way, 90 to 0 clockwise is -90 + 360 = 270, and 765 leaves 45. A full turn of 360
  // leaves 0 and adds nothing.
  const Case cases[] = {{350, 10, true, 20}, {350, 10, false, -340}, {0, 360, true, 0}, {0, 360, false, 0},
                        {90, 0, true, 270},  {0, 720 + 45, true, 45}};
  for (const Case& c : cases) {
    Path p;
    p.arc({0, 0, 10, 10}, c.a0, c.a1, c.cw);
    // The figure exists even when the arc adds no segment, so at(0) is valid for the empty cases
    // too.
    const auto& segs = p.impl().figures.at(0).segments;
    if (c.sweepDeg == 0) {
      EXPECT_TRUE(segs.empty()) << c.a0 << " " << c.a1;
      continue;
    }
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_NEAR(segs[0].sweep * 180 / 3.14159265358979323846, c.sweepDeg, 1e-9) << c.a0 << " " << c.a1 << " " << c.cw;
  }
  // An arc continuing a figure joins it with a line to its start.
  Path j;
  // (0, 0) is a corner of the box and not on the ellipse, so a line has to lead to the arc's start
  // first.
  j.moveTo({0, 0}).arc({0, 0, 10, 10}, 0, 90, true);
  EXPECT_EQ(j.impl().figures[0].segments[0].kind, PathSegment::Line);
  // Transformed arcs become cubics that stay on the ellipse.
  Path ring;
  ring.ellipse({0, 0, 10, 10});
  Matrix twice = Matrix::scaling(2, 2);
  Path big(ring, &twice);
  for (const auto& s : big.impl().figures[0].segments) {
    ASSERT_EQ(s.kind, PathSegment::Cubic);
    // Doubling the circle of radius 5 around (5, 5) gives radius 10 around (10, 10); each cubic
    // must end on it.
    EXPECT_NEAR(Point(s.end.x - 10, s.end.y - 10).length(), 10, 1e-9);
  }
  Rect bb = big.bounds();
  // The tolerance is wider than for the untransformed ellipse in Figures, because cubics only
  // approximate an arc between their ends.
  EXPECT_NEAR(bb.x2, 20, 0.01);
  EXPECT_NEAR(bb.y2, 20, 0.01);
}

} // namespace
