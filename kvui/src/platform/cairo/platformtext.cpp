// Text of KVUi::Graphics: pango layouts kept by the font, drawn run by run with the text slot;
// underlines and strikethroughs are fill rectangles from the font's metrics.
#include "graphics/cliptext.h"
#include "platform/cairo/font_impl.h"
#include "platform/cairo/graphics_impl.h"

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace KVUi {

namespace {
PangoAlignment pangoAlignment(int h) {
  switch (h) {
  case 1: return PANGO_ALIGN_CENTER;
  case 2: return PANGO_ALIGN_RIGHT;
  default: return PANGO_ALIGN_LEFT;
  }
}
double alignFactor(int a) { return a == 1 ? 0.5 : a == 2 ? 1.0 : 0.0; }
thread_local Graphics::TextWatch* t_watch = nullptr;
} // namespace

Graphics::TextWatch* Graphics::watchText(TextWatch* watch) noexcept { return std::exchange(t_watch, watch); }
Graphics::TextWatch* Graphics::textWatch() noexcept { return t_watch; }

LaidText::LaidText(PangoLayout* l) : layout(l) {
  try {
    PangoRectangle inked, logical;
    pango_layout_get_extents(layout, &inked, &logical);
    width = double(logical.width) / PANGO_SCALE;
    height = double(logical.height) / PANGO_SCALE;
    ink = Rect(double(inked.x) / PANGO_SCALE, double(inked.y) / PANGO_SCALE,
               double(inked.x + inked.width) / PANGO_SCALE, double(inked.y + inked.height) / PANGO_SCALE);
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
      if (!run) continue;
      PangoRectangle ext;
      pango_layout_iter_get_run_extents(it, nullptr, &ext);
      runs.push_back({run->item->analysis.font, run->glyphs, double(ext.x) / PANGO_SCALE,
                      double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE, double(ext.width) / PANGO_SCALE});
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
  } catch (...) {
    g_object_unref(layout);
    throw;
  }
}

LaidText::~LaidText() { g_object_unref(layout); }

std::size_t LayoutCache::Hash::operator()(const LayoutKey& k) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(k.text);
  for (std::size_t v :
       {std::size_t(k.cases), std::size_t(unsigned(k.width)), std::size_t(k.wrap), std::size_t(k.alignment)})
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

namespace {
// The run's glyphs where pango's cairo renderer would put them (the same arithmetic from the
// same current point, so the same pixels), without the renderer's setup on every call. False
// leaves the run to pango: unknown glyphs are drawn as boxes there.
bool showKnownGlyphs(cairo_t* cr, PangoFont* font, const PangoGlyphString* glyphs) {
  cairo_scaled_font_t* sf = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
  if (!sf || cairo_scaled_font_status(sf) != CAIRO_STATUS_SUCCESS) return false;
  const int n = glyphs->num_glyphs;
  for (int i = 0; i < n; ++i)
    if (glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
  double bx = 0, by = 0;
  cairo_get_current_point(cr, &bx, &by);
  constexpr int kStack = 96;
  cairo_glyph_t stack[kStack];
  std::vector<cairo_glyph_t> heap;
  cairo_glyph_t* out = stack;
  if (n > kStack) {
    heap.resize(std::size_t(n));
    out = heap.data();
  }
  int count = 0, at = 0;
  for (int i = 0; i < n; ++i) {
    const PangoGlyphInfo& g = glyphs->glyphs[i];
    if (g.glyph != PANGO_GLYPH_EMPTY) {
      out[count].index = g.glyph;
      out[count].x = bx + double(at + g.geometry.x_offset) / PANGO_SCALE;
      out[count].y = g.geometry.y_offset == 0 ? by : by + double(g.geometry.y_offset) / PANGO_SCALE;
      ++count;
    }
    at += g.geometry.width;
  }
  cairo_set_scaled_font(cr, sf);
  cairo_show_glyphs(cr, out, count);
  return true;
}
} // namespace

void showGlyphs(Graphics::Impl& d, PangoFont* font, PangoGlyphString* glyphs, double x, double y) {
  if (d.antialias != 0) {
    cairo_move_to(d.cr, x, y);
    if (!showKnownGlyphs(d.cr, font, glyphs)) pango_cairo_show_glyph_string(d.cr, font, glyphs);
    return;
  }
  // Aliased text: the run's scaled font again, without antialiasing.
  cairo_scaled_font_t* sf = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
  if (!sf) return;
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_get_font_options(sf, options);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_matrix_t fm, ctm;
  cairo_scaled_font_get_font_matrix(sf, &fm);
  cairo_scaled_font_get_ctm(sf, &ctm);
  cairo_scaled_font_t* aliased = cairo_scaled_font_create(cairo_scaled_font_get_font_face(sf), &fm, &ctm, options);
  cairo_font_options_destroy(options);
  std::vector<cairo_glyph_t> out;
  out.reserve(std::size_t(glyphs->num_glyphs));
  double at = x;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const PangoGlyphInfo& g = glyphs->glyphs[i];
    if (!(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) && g.glyph != PANGO_GLYPH_EMPTY)
      out.push_back(
          {g.glyph, at + double(g.geometry.x_offset) / PANGO_SCALE, y + double(g.geometry.y_offset) / PANGO_SCALE});
    at += double(g.geometry.width) / PANGO_SCALE;
  }
  cairo_save(d.cr);
  cairo_set_scaled_font(d.cr, aliased);
  cairo_show_glyphs(d.cr, out.data(), int(out.size()));
  cairo_restore(d.cr);
  cairo_scaled_font_destroy(aliased);
}

// Lays the text out in r (through the font's cache); origin is where the layout's top left lands.
static const LaidText& layOut(Graphics::Impl& d, const std::string& text, const Rect& r, int wrap, int hAlign,
                              int vAlign, Point& origin) {
  Font& font = *d.font;
  Font::Impl& f = font.impl();
  hAlign &= 0xFF;
  vAlign &= 0xFF;
  f.textAlignment = hAlign <= 3 ? hAlign : 0;
  f.paragraphAlignment = vAlign <= 2 ? vAlign : 0;
  d.realise(d.text, r, false);

  const std::uint32_t flags = font.flags();
  // 0 words, 1 any character, 2 none, 4 one line cut with an ellipsis.
  const int code = wrap & 0xFF;
  int wrapping = code == 1 ? 1 : code == 2 ? 2 : code == 3 ? 0 : code == Graphics::Ellipsis ? 4 : f.wordWrapping;
  double width = r.x2 - r.x1, height = r.y2 - r.y1;
  LayoutKey key{text, flags & (Font::SmallCaps | Font::AllCaps | Font::NoCaps), -1, 0, f.textAlignment};
  if (wrapping != 2) {
    key.width = int(std::max(0.0, width) * PANGO_SCALE);
    key.wrap = wrapping;
  }
  const LaidText& laid = f.layouts.get(f.context, key, [&] {
    PangoLayout* layout = f.layout(transformText(text, flags), flags);
    if (wrapping == 2) {
      pango_layout_set_width(layout, -1);
    } else if (wrapping == 4) {
      pango_layout_set_width(layout, key.width);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    } else {
      pango_layout_set_width(layout, key.width);
      pango_layout_set_wrap(layout, wrapping == 1 ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout, pangoAlignment(f.textAlignment));
    pango_layout_set_justify(layout, f.textAlignment == 3);
    return layout;
  });

  if (t_watch) {
    using W = Graphics::TextWatch;
    t_watch->drawn(text, r, Size(laid.width, laid.height),
                   wrapping == 0   ? W::AtWords
                   : wrapping == 1 ? W::Anywhere
                                   : W::OneLine,
                   wrapping == 4 && pango_layout_is_ellipsized(laid.layout));
  }
  // Without a width pango aligns the lines among themselves only; the box is ours to align in.
  double dx = wrapping == 2 ? (width - laid.width) * alignFactor(f.textAlignment == 3 ? 0 : f.textAlignment) : 0;
  double dy = (height - laid.height) * alignFactor(f.paragraphAlignment);
  origin = {r.x1 + dx, r.y1 + dy};
  return laid;
}

static void drawLaid(Graphics::Impl& d, Graphics& g, const LaidText& laid, Point origin) {
  Font::Impl& f = d.font->impl();
  const std::uint32_t flags = d.font->flags();
  bool underline = flags & Font::Underline, strike = flags & Font::Strikethrough;
  for (const LaidText::Run& run : laid.runs) {
    double x = origin.x + run.x;
    double y = origin.y + run.baseline;
    d.setSource(d.text);
    showGlyphs(d, run.font, run.glyphs, x, y);
    if (underline)
      g.paintRect(Rect(x, y - f.underlinePosition, x + run.width, y - f.underlinePosition + f.underlineThickness),
                  Graphics::Fill);
    if (strike)
      g.paintRect(Rect(x, y - f.strikePosition, x + run.width, y - f.strikePosition + f.strikeThickness),
                  Graphics::Fill);
  }
}

// The pixel box of r in device pixels, or nothing when the transform turns or shears.
static std::optional<Rect> devicePixels(const Graphics::Impl& d, const Rect& r) {
  cairo_matrix_t m;
  cairo_get_matrix(d.cr, &m);
  if (m.xy != 0 || m.yx != 0) return std::nullopt;
  double x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
  cairo_user_to_device(d.cr, &x1, &y1);
  cairo_user_to_device(d.cr, &x2, &y2);
  return Rect(std::min(x1, x2) * d.scale.x, std::min(y1, y2) * d.scale.y, std::max(x1, x2) * d.scale.x,
              std::max(y1, y2) * d.scale.y);
}

// True when every pixel a glyph can touch lies wholly inside r's clip: a clip to r would then
// leave every drawn pixel as it is. Glyphs land on whole pixels (half a pixel either way); the ink
// box is the outline as hinted at one pixel a unit, and hinting at another scale may move an
// outline's top or bottom by up to half a pixel of each scale.
static bool inkWellInside(const Graphics::Impl& d, const LaidText& laid, Point origin, const Rect& r) {
  if (d.font->flags() & (Font::Underline | Font::Strikethrough)) return false;
  if (!(laid.ink.width() > 0 && laid.ink.height() > 0)) return false;
  const auto box = devicePixels(d, r);
  const auto ink = devicePixels(
      d, Rect(origin.x + laid.ink.x1, origin.y + laid.ink.y1, origin.x + laid.ink.x2, origin.y + laid.ink.y2));
  if (!box || !ink) return false;
  cairo_matrix_t m;
  cairo_get_matrix(d.cr, &m);
  const double sy = std::fabs(m.yy) * d.scale.y;
  const double spare = sy == 1 ? 1 : 1 + 0.5 * sy;
  return std::floor(ink->x1 - 0.5) >= std::ceil(box->x1) && std::ceil(ink->x2 + 0.5) <= std::floor(box->x2) &&
         std::floor(ink->y1 - spare) >= std::ceil(box->y1) && std::ceil(ink->y2 + spare) <= std::floor(box->y2);
}

void Graphics::drawText(const std::string& text, const Rect& r, int wrap, int hAlign, int vAlign) {
  if (text.empty() || !m_impl->font || m_impl->missesClip(r)) return;
  Point origin;
  const LaidText& laid = layOut(*m_impl, text, r, wrap, hAlign, vAlign, origin);
  drawLaid(*m_impl, *this, laid, origin);
}

void drawTextClipped(Graphics& g, const std::string& text, const Rect& r, int hAlign, int vAlign) {
  Graphics::Impl& d = g.impl();
  if (text.empty() || !d.font || d.missesClip(r)) return;
  Point origin;
  const LaidText& laid = layOut(d, text, r, 0, hAlign, vAlign, origin);
  if (inkWellInside(d, laid, origin, r)) return drawLaid(d, g, laid, origin);
  Graphics::ClipScope clip(g, r);
  drawLaid(d, g, laid, origin);
}

bool drawTextEllipsized(Graphics& g, const std::string& text, const Rect& r, int hAlign, int vAlign) {
  Graphics::Impl& d = g.impl();
  if (text.empty() || !d.font) return false;
  Point origin;
  // Half a unit of slack: a text measured to fit its box exactly must not lose its end. The
  // measuring is no drawing: the watch hears of the text drawn below.
  Graphics::TextWatch* watch = std::exchange(t_watch, nullptr);
  const bool fits = layOut(d, text, r, 2, hAlign, vAlign, origin).width <= r.width() + 0.5;
  t_watch = watch;
  if (d.missesClip(r)) return !fits;
  if (fits) {
    drawTextClipped(g, text, r, hAlign, vAlign);
    return false;
  }
  const LaidText& cut = layOut(d, text, r, Graphics::Ellipsis, hAlign, vAlign, origin);
  Graphics::ClipScope clip(g, r);
  drawLaid(d, g, cut, origin);
  return true;
}

void Graphics::drawVerticalText(const std::string& text, const Rect& r, int wrap, int hAlign, int vAlign) {
  const double c = 6.123233995736766e-17;
  Matrix m{c, 1, -1, c, r.x2 - r.x2 * c + r.y1, r.y1 - r.x2 - r.y1 * c};
  TransformScope turn(*this, m);
  Size s = r.size();
  drawText(text, Rect(r.x2, r.y1, r.x2 + s.h, r.y1 + s.w), wrap, hAlign, vAlign);
}

} // namespace KVUi
