// The drawing layer beside the same work in bare cairo and pango calls: an editor-like scene at
// scales 1 and 2, that scene under a small clip, measuring labels, a luminosity layer, decoding.
#include <kvui/components/component.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>

#include <kvlib/io/bytestream.h>

#include "platform/cairo/bitmap_impl.h"
#include "platform/cairo/font_impl.h"
#include "platform/cairo/graphics_impl.h"

#include "benchfonts.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KVUi;

namespace {

using BenchUi::fonts;

constexpr double W = 1200, H = 800;

// One shape of the scene. The kind, 0 to 4, selects the same shape in oursScene, bareScene and
// SceneItem, so a change to one of the three switches has to be made in the others or the timings
// no longer compare.
struct Item {
  Rect r;
  int kind;
};
// The positions come from remainders instead of a random source, so each benchmark draws the same
// 2,000 items, 400 of each kind. Item 40 lands at x = 1480 % 1150 = 330 and y = 2120 % 770 = 580.
// The largest right and bottom edges are 1189 and 793, inside the 1200 x 800 scene.
std::vector<Item> items() {
  std::vector<Item> out;
  for (int i = 0; i < 2000; ++i) {
    double x = (i * 37) % 1150, y = (i * 53) % 770;
    out.push_back({Rect(x, y, x + 40, y + 24), i % 5});
  }
  return out;
}

// Draws a translucent disc on a 16 x 16 surface whose corners stay transparent, so that drawing it
// needs blending. The caller receives the reference to the surface; destroying the context here
// drops only the context's own.
cairo_surface_t* tile() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.2, 0.6, 0.9, 0.8);
  cairo_arc(cr, 8, 8, 7, 0, 6.283);
  cairo_fill(cr);
  cairo_destroy(cr);
  return s;
}

// Paints the items in list order, then the labels on top of them. Label i is set in the rectangle
// of item i, so there must not be more labels than items; the callers pass 300 and 2,000.
void oursScene(Graphics& g, const std::vector<Item>& list, const KVLib::Ref<LinearGradient>& grad, const Bitmap& icon,
               const std::vector<std::string>& labels) {
  g.setTextColor(Color(20, 20, 20));
  g.setLineWidth(1);
  for (const Item& it : list) {
    switch (it.kind) {
    case 0: g.setFillColor(Color(200, 200, 210)); g.paintRect(it.r, Graphics::Fill); break;
    case 1: g.setFill(grad); g.paintRoundedRect(it.r, Point(4, 4), Graphics::Fill); break;
    case 2: g.setStrokeColor(Color(30, 120, 200)); g.paintArc(it.r, 135, 45, Graphics::Stroke); break;
    case 3: g.drawBitmap(icon, Rect(it.r.x1, it.r.y1, it.r.x1 + 16, it.r.y1 + 16), Point(0, 0)); break;
    case 4: g.setStrokeColor(Color(0, 0, 0)); g.paintRect(it.r, Graphics::Stroke); break;
    }
  }
  for (std::size_t i = 0; i < labels.size(); ++i) g.drawText(labels[i], list[i].r, 0, 1, 1);
}

// Repeats oursScene call for call in cairo and pango. The caller keeps ownership of everything
// passed in, but the matrix of grad is overwritten for each gradient item, so the pattern carries
// state from one item to the next.
void bareScene(cairo_t* cr, PangoContext* ctx, PangoFontDescription* desc, const std::vector<Item>& list,
               cairo_pattern_t* grad, cairo_surface_t* icon, const std::vector<std::string>& labels) {
  cairo_set_line_width(cr, 1);
  for (const Item& it : list) {
    const Rect& r = it.r;
    switch (it.kind) {
    case 0:
      cairo_set_source_rgb(cr, 200 / 255., 200 / 255., 210 / 255.);
      cairo_rectangle(cr, r.x1, r.y1, r.width(), r.height());
      cairo_fill(cr);
      break;
    case 1: {
      cairo_matrix_t m;
      // The gradient is defined on the unit square, and cairo wants the matrix that leads from
      // user space to the pattern, hence the inversion. For an item at (37, 53) of 40 x 24, the
      // matrix takes (1, 1) to (77, 77), and its inverse takes the centre (57, 65) to (0.5, 0.5).
      cairo_matrix_init(&m, r.width(), 0, 0, r.height(), r.x1, r.y1);
      cairo_matrix_invert(&m);
      cairo_pattern_set_matrix(grad, &m);
      cairo_set_source(cr, grad);
      // Starting a new sub-path keeps cairo from drawing a line from a current point to the first
      // arc. The arcs run clockwise from the top right corner, cairo joins them with straight
      // edges, and closing the path adds the left edge.
      cairo_new_sub_path(cr);
      double rr = 4;
      cairo_arc(cr, r.x2 - rr, r.y1 + rr, rr, -M_PI / 2, 0);
      cairo_arc(cr, r.x2 - rr, r.y2 - rr, rr, 0, M_PI / 2);
      cairo_arc(cr, r.x1 + rr, r.y2 - rr, rr, M_PI / 2, M_PI);
      cairo_arc(cr, r.x1 + rr, r.y1 + rr, rr, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    }
    case 2:
      cairo_set_source_rgb(cr, 30 / 255., 120 / 255., 200 / 255.);
      cairo_save(cr);
      cairo_translate(cr, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
      cairo_scale(cr, r.width() / 2, r.height() / 2);
      // The sweep runs from 135 to 405 degrees, which is 45 plus a full turn, so it covers 270
      // degrees.
      cairo_arc(cr, 0, 0, 1, 135 * M_PI / 180, 405 * M_PI / 180);
      // The scale is undone before the stroke, because cairo applies the matrix current at that
      // moment to the pen: on a 40 x 24 item a line of width 1 would become up to 20 wide. The
      // path itself survives the restore.
      cairo_restore(cr);
      cairo_stroke(cr);
      break;
    case 3:
      // The offset places the icon's origin at the item's corner; without it the pattern would
      // start at the origin of the scene.
      cairo_set_source_surface(cr, icon, r.x1, r.y1);
      cairo_rectangle(cr, r.x1, r.y1, 16, 16);
      cairo_fill(cr);
      break;
    case 4:
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, r.x1, r.y1, r.width(), r.height());
      cairo_stroke(cr);
      break;
    }
  }
  cairo_set_source_rgb(cr, 20 / 255., 20 / 255., 20 / 255.);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // A new layout is made for each label in each pass, so the cost of shaping the text is part of
    // the bare timing.
    PangoLayout* l = pango_layout_new(ctx);
    pango_layout_set_font_description(l, desc);
    pango_layout_set_text(l, labels[i].data(), int(labels[i].size()));
    PangoRectangle lr;
    pango_layout_get_extents(l, nullptr, &lr);
    const Rect& r = list[i].r;
    // Pango reports extents in units of 1/PANGO_SCALE, so they are divided before centring: a
    // label 30 units wide in a 40 wide item starts 5 units in from the left.
    cairo_move_to(cr, r.x1 + (r.width() - lr.width / double(PANGO_SCALE)) / 2,
                  r.y1 + (r.height() - lr.height / double(PANGO_SCALE)) / 2);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
  }
}

// Numbers rise in steps of 7 from salt, so labels(300) runs from "Label 0" to "Label 2093". A
// different salt gives other strings of much the same length.
std::vector<std::string> labels(std::size_t n, int salt = 0) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("Label " + std::to_string(i * 7 + std::size_t(salt)));
  return out;
}

// The first argument is the scale, the second turns the clip on; ArgsProduct runs the four
// combinations.
void BM_SceneOurs(benchmark::State& state) {
  fonts();
  double scale = double(state.range(0));
  bool clipped = state.range(1) != 0;
  Graphics g(W, H, 0, Point(scale, scale));
  auto grad = KVLib::makeRef<LinearGradient>(2, 6, 0, std::vector<GradientStop>{{0, Color(250, 250, 250)}, {1, Color(180, 180, 190)}});
  Bitmap icon(std::make_shared<Bitmap::Impl>(tile(), 1), KVLib::URL());
  auto list = items();
  auto text = labels(300);
  for (auto _ : state) {
    Graphics::DrawScope draw(g);
    if (clipped) {
      // The clip covers 40 x 40 of the 1200 x 800 units, one part in 600, while the scene still
      // issues its drawing calls for all items. The scope ends with the branch, so the clip is
      // gone before the surface is flushed.
      Graphics::ClipScope clip(g, {600, 400, 640, 440});
      oursScene(g, list, grad, icon, text);
    } else {
      oursScene(g, list, grad, icon, text);
    }
    cairo_surface_flush(g.impl().surface);
  }
}
BENCHMARK(BM_SceneOurs)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SceneBare(benchmark::State& state) {
  fonts();
  double scale = double(state.range(0));
  bool clipped = state.range(1) != 0;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(W * scale), int(H * scale));
  // The surface has scale times the pixels in each direction, 2400 x 1600 at scale 2, and the
  // device scale lets the scene keep its 1200 x 800 coordinates.
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  Font& font = *Font::systemFont();
  // The gradient runs from top to bottom of the unit square; bareScene stretches it over each
  // item.
  cairo_pattern_t* grad = cairo_pattern_create_linear(0.5, 0, 0.5, 1);
  cairo_pattern_add_color_stop_rgb(grad, 0, 250 / 255., 250 / 255., 250 / 255.);
  cairo_pattern_add_color_stop_rgb(grad, 1, 180 / 255., 180 / 255., 190 / 255.);
  cairo_surface_t* icon = tile();
  auto list = items();
  auto text = labels(300);
  for (auto _ : state) {
    if (clipped) {
      // A cairo clip can be narrowed but not widened, so the restore after the scene is what
      // removes it again.
      cairo_save(cr);
      cairo_rectangle(cr, 600, 400, 40, 40);
      cairo_clip(cr);
    }
    bareScene(cr, font.impl().context, font.impl().desc, list, grad, icon, text);
    if (clipped) cairo_restore(cr);
    cairo_surface_flush(s);
  }
  cairo_pattern_destroy(grad);
  cairo_surface_destroy(icon);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_SceneBare)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same scene as a tree: 2,000 components, each painting its item (and the first 300 their
// label) through the component core's paintAll, against BM_SceneBare.
class SceneItem : public Component {
public:
  SceneItem(const Item& it, const KVLib::Ref<LinearGradient>& grad, const Bitmap& icon, const std::string* label)
      : m_kind(it.kind), m_grad(grad), m_icon(icon), m_label(label) {}
  // The bounds take the place of the item's rectangle, and the switch mirrors oursScene. The line
  // width is not set here: BM_PaintAllSceneTree sets it once before its loop.
  void paintComponent(Graphics& g) override {
    const Rect& r = bounds();
    switch (m_kind) {
    case 0: g.setFillColor(Color(200, 200, 210)); g.paintRect(r, Graphics::Fill); break;
    case 1: g.setFill(m_grad); g.paintRoundedRect(r, Point(4, 4), Graphics::Fill); break;
    case 2: g.setStrokeColor(Color(30, 120, 200)); g.paintArc(r, 135, 45, Graphics::Stroke); break;
    case 3: g.drawBitmap(m_icon, Rect(r.x1, r.y1, r.x1 + 16, r.y1 + 16), Point(0, 0)); break;
    case 4: g.setStrokeColor(Color(0, 0, 0)); g.paintRect(r, Graphics::Stroke); break;
    }
    if (m_label) {
      g.setTextColor(Color(20, 20, 20));
      g.drawText(*m_label, r, 0, 1, 1);
    }
  }

private:
  int m_kind;
  // The gradient and the icon are held by reference and the label by pointer, without ownership,
  // so what they refer to must outlive the component.
  const KVLib::Ref<LinearGradient>& m_grad;
  const Bitmap& m_icon;
  // Null for an item without a label.
  const std::string* m_label;
};

void BM_PaintAllSceneTree(benchmark::State& state) {
  fonts();
  double scale = double(state.range(0));
  bool clipped = state.range(1) != 0;
  Graphics g(W, H, 0, Point(scale, scale));
  auto grad = KVLib::makeRef<LinearGradient>(2, 6, 0, std::vector<GradientStop>{{0, Color(250, 250, 250)}, {1, Color(180, 180, 190)}});
  Bitmap icon(std::make_shared<Bitmap::Impl>(tile(), 1), KVLib::URL());
  auto list = items();
  auto text = labels(300);
  auto root = KVLib::makeRef<Component>();
  root->setBounds({0, 0, W, H});
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The pointers go into text, which must not grow from here on. As root is declared after grad,
    // icon and text, the components are destroyed before the things they refer to.
    Component* c = root->add(KVLib::makeRef<SceneItem>(list[i], grad, icon, i < text.size() ? &text[i] : nullptr));
    c->setBounds(list[i].r);
  }
  g.setLineWidth(1);
  for (auto _ : state) {
    Graphics::DrawScope draw(g);
    if (clipped) {
      Graphics::ClipScope clip(g, {600, 400, 640, 440});
      root->paintAll(g);
    } else {
      root->paintAll(g);
    }
    cairo_surface_flush(g.impl().surface);
  }
}
BENCHMARK(BM_PaintAllSceneTree)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_MeasureOurs(benchmark::State& state) {
  fonts();
  Font f("normal", 12);
  int salt = 0;
  for (auto _ : state) {
    // Building the strings is kept out of the timing. The first batch holds the numbers 100000 to
    // 106993 and the second starts at 200000, so they share no string and a width measured earlier
    // is of no help.
    state.PauseTiming();
    auto text = labels(1000, ++salt * 100000);
    state.ResumeTiming();
    for (const auto& t : text) benchmark::DoNotOptimize(f.measure(t));
  }
}
BENCHMARK(BM_MeasureOurs)->Unit(benchmark::kMillisecond);

void BM_MeasureBare(benchmark::State& state) {
  fonts();
  Font f("normal", 12);
  int salt = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto text = labels(1000, ++salt * 100000);
    state.ResumeTiming();
    for (const auto& t : text) {
      // The font supplies its own context and description, so both measuring benchmarks shape the
      // same strings with the same settings.
      PangoLayout* l = pango_layout_new(f.impl().context);
      pango_layout_set_font_description(l, f.impl().desc);
      pango_layout_set_text(l, t.data(), int(t.size()));
      PangoRectangle r;
      pango_layout_get_extents(l, nullptr, &r);
      benchmark::DoNotOptimize(r);
      g_object_unref(l);
    }
  }
}
BENCHMARK(BM_MeasureBare)->Unit(benchmark::kMillisecond);

void BM_MeasureCacheHit(benchmark::State& state) {
  fonts();
  Font f("normal", 12);
  // The local keeps the cache object alive through the loop. The one measurement before the loop
  // comes after its creation, so the timed calls repeat a string already seen.
  auto cache = Font::WidthCache::create();
  f.measure("A cached label");
  for (auto _ : state) benchmark::DoNotOptimize(f.measure("A cached label"));
}
BENCHMARK(BM_MeasureCacheHit);

void BM_LuminosityOurs(benchmark::State& state) {
  Graphics g(600, 400, 0, Point(1, 1));
  for (auto _ : state) {
    Graphics::DrawScope draw(g);
    // The scopes end in reverse order inside the iteration: the layer closes before the drawing
    // does, and both are timed.
    Graphics::LayerScope layer(g, Graphics::luminosity);
    g.setFillColor(Color(200, 60, 90, 220));
    g.paintRect({0, 0, 600, 400}, Graphics::Fill);
  }
}
BENCHMARK(BM_LuminosityOurs)->Unit(benchmark::kMillisecond);

void BM_LuminosityBare(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 400);
  cairo_t* cr = cairo_create(s);
  for (auto _ : state) {
    // The fill goes to a temporary group, which then becomes the source of a paint with the
    // luminosity operator. The save and restore around that paint put the default operator back
    // for the next pass.
    cairo_push_group(cr);
    cairo_set_source_rgba(cr, 200 / 255., 60 / 255., 90 / 255., 220 / 255.);
    cairo_rectangle(cr, 0, 0, 600, 400);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_HSL_LUMINOSITY);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_flush(s);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_LuminosityBare)->Unit(benchmark::kMillisecond);

void BM_DecodePng512(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* p = cairo_pattern_create_radial(256, 256, 0, 256, 256, 300);
  // The corners lie about 362 from the centre, beyond the radius of 300, where cairo continues the
  // last colour. Its alpha of 0.5 gives the picture real transparency to decode.
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.5, 0, 1);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0.2, 0.8, 0.5);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      s, [](void* c, const unsigned char* d, unsigned n) {
        // Cairo delivers the PNG in pieces and passes &png back as c. The lambda captures nothing,
        // which is what lets it convert to a C callback.
        static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  for (auto _ : state) {
    // The PNG was encoded once before the loop; each iteration opens a new stream, so decoding
    // starts at the first byte again.
    KVLib::IO::ByteInStream in(png.data(), std::int64_t(png.size()));
    Bitmap b(in, 1);
    benchmark::DoNotOptimize(b.impl().get());
  }
}
BENCHMARK(BM_DecodePng512)->Unit(benchmark::kMillisecond);

} // namespace
