// The boxes of axis-aligned solid strokes, filled with cairo directly: the context's own state
// (brushes, pen, path) is left as drawing the lines would leave it.
#include "graphics/axisline.h"

#include "platform/cairo/graphics_impl.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace KVUi {

namespace {
// As the context's own colours are made, so that the pixels agree to the bit.
double unit(std::uint8_t c) { return c * 0.003921569; }
} // namespace

bool fillAxisLines(Graphics& g, const Point* pairs, std::size_t count) {
  Graphics::Impl& d = g.impl();
  const double w = d.lineWidth;
  if (count == 0 || d.stroke.current || !(w > 0) || !std::isfinite(w) || !d.lineStyle.dashes.empty() ||
      d.lineStyle.cap != 0 || d.antialias != 1)
    return false;
  cairo_matrix_t m;
  cairo_get_matrix(d.cr, &m);
  if (m.xy != 0 || m.yx != 0) return false;
  // The boxes in user units; two that meet or overlap would blend once as a stroke.
  std::vector<Rect> boxes;
  boxes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Point a = pairs[2 * i], b = pairs[2 * i + 1];
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
    if (a.y == b.y && a.x != b.x)
      boxes.emplace_back(std::min(a.x, b.x), a.y - w / 2, std::max(a.x, b.x), a.y + w / 2);
    else if (a.x == b.x && a.y != b.y)
      boxes.emplace_back(a.x - w / 2, std::min(a.y, b.y), a.x + w / 2, std::max(a.y, b.y));
    else
      return false;   // a point or a slanted line: the stroker's caps and joins decide
  }
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const Rect& p = boxes[i];
      const Rect& q = boxes[j];
      // A pixel apart, so that no pixel takes coverage from both.
      const double gap = 1 / std::min(std::fabs(m.xx) * d.scale.x, std::fabs(m.yy) * d.scale.y) + 1e-9;
      if (p.x1 < q.x2 + gap && q.x1 < p.x2 + gap && p.y1 < q.y2 + gap && q.y1 < p.y2 + gap) return false;
    }
  cairo_t* cr = d.cr;
  cairo_save(cr);
  cairo_new_path(cr);
  for (const Rect& r : boxes) cairo_rectangle(cr, r.x1, r.y1, r.width(), r.height());
  const Color& c = d.stroke.solid;
  cairo_set_source_rgba(cr, unit(c.r), unit(c.g), unit(c.b), unit(c.a) * d.opacity);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_restore(cr);
  d.current = pairs[2 * count - 1];
  return true;
}

} // namespace KVUi
