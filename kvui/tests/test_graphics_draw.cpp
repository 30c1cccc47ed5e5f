// Drawing through KVUi::Graphics against pycairo witnesses that draw the same geometry.
#include <kvui/graphics/background.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>

#include "drawtest.h"
#include "platform/cairo/bitmap_impl.h"

#include <functional>

using namespace KVUi;
using KVLib::Ref;
using KVLib::makeRef;
using KVUiTest::at;

namespace {

using Scene = std::function<void(Graphics&)>;

void rects(Graphics& g) {
  g.setFillColor(Color(255, 0, 0));
  g.paintRect({10, 10, 60, 40}, Graphics::Fill);
  g.setLineWidth(2);
  g.setStrokeColor(Color(0, 0, 255));
  g.paintRect({5, 5, 95, 45}, Graphics::Stroke);
  g.setLineWidth(1);
  g.setStrokeColor(Color(0, 128, 0));
  g.paintRoundedRect({20, 15, 80, 35}, {6, 4}, Graphics::Stroke);
  g.setFillColor(Color(255, 255, 0, 200));
  g.paintEllipse({60, 5, 95, 25}, Graphics::Fill);
  // mode 3 paints nothing
  g.setFillColor(Color(0, 0, 0));
  // Black over the full 100 by 50 area would hide the whole scene, so any ink from this mode fails
  // the comparison.
  g.paintRect({0, 0, 100, 50}, Graphics::PaintMode(3));
  g.paintEllipse({0, 0, 100, 50}, Graphics::PaintMode(3));
}

// Both arcs run from 350 to 10, an end smaller than the start, so the result depends on how the
// wrap past 360 is handled: 20 degrees one way or 340 the other. The direct call and the path are
// both drawn, as each has to get this right.
void arcs(Graphics& g) {
  g.setLineWidth(3);
  g.setStrokeColor(Color(255, 0, 0));
  g.paintArc({10, 5, 50, 45}, 350, 10, Graphics::Stroke);
  g.setStrokeColor(Color(0, 0, 255));
  Path p;
  p.arc({55, 10, 95, 40}, 350, 10, false);
  g.paintPath(p, Graphics::Stroke);
}

void gradients(Graphics& g) {
  g.setFill(makeRef<LinearGradient>(0, 4, 0, std::vector<GradientStop>{{0, Color(255, 0, 0)}, {1, Color(0, 0, 255)}}));
  g.paintRect({0, 0, 50, 50}, Graphics::Fill);
  g.setFill(makeRef<RadialGradient>(RadialGradient::CircleShape, Point(0.5, 0.5), Point(0.5, 0.5), Point(0, 0),
                                    std::vector<GradientStop>{{0, Color(255, 255, 255)}, {1, Color(0, 128, 0)}}));
  // The box is 50 wide and 30 high, so a circle sized by the width and one sized by the height
  // would give different pixels.
  g.paintRect({50, 0, 100, 30}, Graphics::Fill);
  g.setLineWidth(2);
  g.setStroke(makeRef<LinearGradient>(2, 6, 0, std::vector<GradientStop>{{0, Color(0, 0, 0)}, {1, Color(255, 128, 0)}}));
  g.paintRect({55, 35, 95, 45}, Graphics::Stroke);
}

void strokes(Graphics& g) {
  g.setLineWidth(4);
  g.setStrokeColor(Color(0, 0, 0));
  // Dashes count in line widths: at width 4 they are 8 long with gaps of 4. The line of 90 holds
  // seven periods of 12 and ends 6 into an eighth dash, so a wrong unit or start shows at its end.
  g.setLineStyle(LineStyle{{2, 1}, 0, 0, 0});
  Point dash[] = {{5, 8}, {95, 8}};
  g.paintPolyline(dash, 2, Graphics::Stroke);
  // An empty dash list turns the line solid again; without it the paths below would keep the
  // dashes. The width of 4 stays in force for both.
  g.setLineStyle(LineStyle{{}, 0, 1, 2});
  g.setStrokeColor(Color(200, 0, 100));
  Path v;
  v.moveTo({10, 20}).lineTo({40, 45}).lineTo({70, 20});
  g.paintPath(v, Graphics::Stroke);
  g.setLineStyle(LineStyle{{}, 0, 2, 1});
  g.setStrokeColor(Color(0, 100, 200));
  Path w;
  w.moveTo({75, 25}).lineTo({90, 45}).lineTo({95, 25});
  g.paintPath(w, Graphics::Stroke);
}

void clips(Graphics& g) {
  g.clear(Color(230, 230, 230));
  // Opened after the clear, so the grey reaches the whole surface and not just the clip.
  Graphics::ClipScope outer(g, {10, 5, 70, 45});
  {
    Graphics::ClipScope inner(g, {40, 0, 100, 30});
    EXPECT_EQ(g.clipBounds(), Rect(40, 0, 100, 30)); // not intersected with the outer clip
    g.setFillColor(Color(255, 0, 0));
    g.paintRect({0, 0, 100, 50}, Graphics::Fill);
  }
  // Leaving the inner scope must bring back the outer bounds, not the full surface.
  EXPECT_EQ(g.clipBounds(), Rect(10, 5, 70, 45));
  // The box painted below is centred on 40, 25, the same point as the rotation, so the turn alone
  // would leave its centre in place. The shift does not commute with the rotation, so swapping the
  // two scopes would move the box.
  Graphics::TransformScope rotate(g, Matrix::rotation(30, 40, 25));
  Graphics::TransformScope shift(g, Matrix::translation(5, 0));
  g.setFillColor(Color(0, 0, 255, 160));
  g.paintRect({25, 15, 55, 35}, Graphics::Fill);
}

void masks(Graphics& g) {
  Path oval;
  oval.ellipse({5, 5, 45, 45});
  {
    // The braces matter: each mask ends with its scope, so the oval does not cut the second half
    // of the scene.
    Graphics::MaskScope m(g, std::nullopt, &oval, nullptr);
    g.setFillColor(Color(255, 0, 0));
    g.paintRect({0, 0, 50, 50}, Graphics::Fill);
  }
  // Both stops are black and differ only in alpha, so the ramp fades the blue without tinting it.
  auto ramp = makeRef<LinearGradient>(0, 4, 0, std::vector<GradientStop>{{0, Color(0, 0, 0, 0)}, {1, Color(0, 0, 0)}});
  {
    Graphics::MaskScope m(g, Rect(55, 5, 95, 45), nullptr, ramp.get());
    g.setFillColor(Color(0, 0, 255));
    g.paintRect({50, 0, 100, 50}, Graphics::Fill);
  }
}

void blends(Graphics& g) {
  g.setFillColor(Color(40, 120, 200));
  g.paintRect({0, 0, 100, 25}, Graphics::Fill);
  g.setFillColor(Color(220, 180, 30));
  g.paintRect({0, 25, 100, 50}, Graphics::Fill);
  // Each mode gets its own layer, closed at the end of the pass, so the bars do not blend with one
  // another. Bars are 5 wide with a gap of 1, from x = 5 for mode 1 to 89 for mode 15, and each
  // crosses y = 25 to meet both background colours.
  for (int m = 1; m <= 15; ++m) {
    Graphics::LayerScope layer(g, Graphics::BlendMode(m));
    g.setFillColor(Color(200, 60, 90, 220));
    double x = (m - 1) * 6 + 5;
    g.paintRect({x, 10, x + 5, 40}, Graphics::Fill);
  }
}

void opacity(Graphics& g) {
  g.setOpacity(0.5f);
  g.setFillColor(Color(255, 0, 0));
  g.paintRect({5, 5, 45, 45}, Graphics::Fill);
  g.setFillColor(Color(0, 0, 255));
  // Overlaps the red from 30 to 45 across. Opacity applies to each paint on its own, so red must
  // show through the blue here.
  g.paintRect({30, 20, 70, 45}, Graphics::Fill);
  g.setFill(makeRef<LinearGradient>(0, 4, 0, std::vector<GradientStop>{{0, Color(0, 255, 0)}, {1, Color(0, 0, 0)}}));
  g.paintRect({55, 5, 95, 45}, Graphics::Fill);
}

Ref<Bitmap> checker() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  auto* d = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  // Cairo gives the stride in bytes, while d is indexed in 32-bit pixels.
  int stride = cairo_image_surface_get_stride(s) / 4;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bool red = (x < 2) == (y < 2);
      // ARGB32 holds premultiplied colour, so the clear corner pixel is 0 throughout. It lies in a
      // red quarter, which makes the pattern asymmetric and shows up a flip.
      d[y * stride + x] = (x == 3 && y == 3) ? 0u : red ? 0xFFFF0000u : 0xFF0000FFu;
    }
  // Cairo must be told of pixels written behind its back, or it may go on using what it had
  // cached.
  cairo_surface_mark_dirty(s);
  return makeRef<Bitmap>(std::make_shared<Bitmap::Impl>(s, 2), KVLib::URL());
}

void bitmaps(Graphics& g) {
  Ref<Bitmap> b = checker();
  g.setFill(b);
  g.paintRect({3, 4, 43, 34}, Graphics::Fill);
  g.drawBitmap(*b, {50, 5, 90, 45}, Rect(0, 0, 2, 2));
}

struct Case {
  const char* name;
  Scene draw;
};

// Lets the test framework print a failing parameter by name instead of as raw bytes; it is found
// only while it shares a namespace with Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Witness : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(Witness, MatchesPycairo) {
  const auto& [c, scale] = GetParam();
  Graphics g(100, 50, 0, Point(scale, scale));
  {
    Graphics::DrawScope draw(g);
    c.draw(g);
  }
  // The request is the name and the scale, such as "rects 2", so a scene renamed here must be
  // renamed in scenes.py too. Drawing has ended by now, with the inner block.
  std::string raw = KVUiTest::witness("scenes.py", std::string(c.name) + " " + std::to_string(scale));
  ASSERT_FALSE(raw.empty()) << "witness failed";
  EXPECT_TRUE(KVUiTest::matches(g, raw, 2)) << c.name << " at scale " << scale;
}

const Case kScenes[] = {{"rects", rects}, {"arcs", arcs},   {"gradients", gradients}, {"strokes", strokes},
                        {"clips", clips}, {"masks", masks}, {"blends", blends},       {"opacity", opacity},
                        {"bitmaps", bitmaps}};

// Nine scenes at two scales make 18 tests, named like rects_x1. Scene names become part of test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, Witness, ::testing::Combine(::testing::ValuesIn(kScenes), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_x" +
                                  std::to_string(std::get<1>(info.param));
                         });

} // namespace
