/*
 * Builds backgrounds out of other backgrounds: layers, a choice by state, outlines, sliding and
 * scaled pictures, tiled and multi-frame images. Where a shape is passed on, paintAs calls the
 * inner background's own operation for that kind of shape, so its overrides still take part.
 * Layered and mapped backgrounds gather size, stretch and frame count through fold as members are
 * added, while wrappers ask their one wrapped background. Value and state travel down with the
 * shape, and some classes change them on the way.
 */
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/path.h>

#include "graphics/boxcache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

namespace KVUi {

namespace {
template <typename... F> struct Overload : F... { using F::operator()...; };
template <typename... F> Overload(F...) -> Overload<F...>;

// b's own operation for the shape.
void paintAs(const Background& b, Graphics& g, const Shape& shape, std::uint32_t v, std::uint8_t s) {
  std::visit(Overload{[&](const Rect* r) { b.paintRect(g, *r, v, s); },
                      [&](const RoundedRect* r) { b.paintRoundedRect(g, *r, v, s); },
                      [&](const Ellipse* e) { b.paintEllipse(g, *e, v, s); },
                      [&](const Path* p) { b.paintPath(g, *p, v, s); }},
             shape);
}

Rect boundsOf(const Shape& shape) {
  return std::visit(Overload{[](const Rect* r) { return *r; }, [](const RoundedRect* r) { return r->rect; },
                             [](const Ellipse* e) { return e->rect; }, [](const Path* p) { return p->bounds(); }},
                    shape);
}

// Paints b's operation for the shape mapped by m, or strokes the mapped shape when b is null.
void withMapped(const Shape& shape, const Matrix& m, const std::function<void(const Shape&)>& f) {
  // Shape holds a pointer, so f gets one to a mapped copy on this stack frame: it may use the copy
  // during the call but must not keep it.
  std::visit(Overload{[&](const Rect* r) {
                        Rect x = m.map(*r);
                        f(Shape(&x));
                      },
                      [&](const RoundedRect* r) {
                        RoundedRect x = m.map(*r);
                        f(Shape(&x));
                      },
                      [&](const Ellipse* e) {
                        Ellipse x{m.map(e->rect)};
                        f(Shape(&x));
                      },
                      [&](const Path* p) {
                        Path x(*p, &m);
                        f(Shape(&x));
                      }},
             shape);
}

void strokeShape(Graphics& g, const Shape& shape) {
  std::visit(Overload{[&](const Rect* r) { g.paintRect(*r, Graphics::Stroke); },
                      [&](const RoundedRect* r) { g.paintRoundedRect(*r, Graphics::Stroke); },
                      [&](const Ellipse* e) { g.paintEllipse(e->rect, Graphics::Stroke); },
                      [&](const Path* p) { g.paintPath(*p, Graphics::Stroke); }},
             shape);
}

Matrix scaleAbout(Point c, double sx, double sy) { return {sx, 0, 0, sy, c.x - sx * c.x, c.y - sy * c.y}; }
} // namespace

void Backgrounds::paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const {
  Graphics::StateScope scope(g, state);
  paintShape(g, Shape(&r), value, state);
}

// One member without a stretch bit clears it for the whole, while frame count and size grow to the
// largest seen.
void Backgrounds::fold(const Background& b) {
  m_frameCount = std::max(m_frameCount, b.frameCount());
  m_stretch &= b.stretch();
  m_size.expandTo(b.size());
}

LayeredBackground::LayeredBackground(std::vector<BackgroundRef> layers) : m_layers(std::move(layers)) {
  for (const auto& l : m_layers)
    if (l) fold(*l);
}

// Goes from last to first, so the first layer ends up on top; color answers for that one too. Null
// layers are skipped.
void LayeredBackground::paintShape(Graphics& g, const Shape& shape, std::uint32_t v, std::uint8_t s) const {
  for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it)
    if (*it) paintAs(**it, g, shape, v, s);
}

bool LayeredBackground::handlesState(std::uint8_t state) const {
  return std::any_of(m_layers.begin(), m_layers.end(), [&](const BackgroundRef& l) { return l && l->handlesState(state); });
}

Color LayeredBackground::color() const {
  return !m_layers.empty() && m_layers.front() ? m_layers.front()->color() : Color(255, 255, 255, 0);
}

std::string LayeredBackground::describe() const {
  std::string s = "layered {";
  for (std::size_t i = 0; i < m_layers.size(); ++i) {
    if (i) s += ", ";
    s += m_layers[i] ? m_layers[i]->describe() : "<none>";
  }
  return s + "}";
}

BackgroundMapper::BackgroundMapper(Map map) : m_map(std::move(map)) {
  for (const auto& [state, b] : m_map)
    if (b) fold(*b);
}

void BackgroundMapper::set(std::uint8_t state, BackgroundRef b) {
  if (b) fold(*b);
  m_map[state] = std::move(b);
}

BackgroundRef BackgroundMapper::get(std::uint8_t state) const {
  auto it = m_map.find(state);
  return it == m_map.end() ? BackgroundRef() : it->second;
}

// Only a state with no entry falls back to state 0, and the member is then painted with 0 as its
// state. An entry holding null paints nothing, which lets one state be left blank.
void BackgroundMapper::paintShape(Graphics& g, const Shape& shape, std::uint32_t v, std::uint8_t s) const {
  auto it = m_map.find(s);
  if (it == m_map.end() && s != 0) {
    s = 0;
    it = m_map.find(0);
  }
  if (it != m_map.end() && it->second) paintAs(*it->second, g, shape, v, s);
}

Color BackgroundMapper::color() const {
  auto it = m_map.find(0);
  return it != m_map.end() && it->second ? it->second->color() : Color(255, 255, 255, 0);
}

std::string BackgroundMapper::describe() const {
  std::string s = "mapped {";
  bool first = true;
  for (const auto& [state, b] : m_map) {
    if (!first) s += ", ";
    first = false;
    s += "{ " + stateText(state) + ", " + (b ? b->describe() : std::string("<none>")) + " }";
  }
  return s + "}";
}

void BackgroundWrapper::paintWrapped(Graphics& g, const Shape& shape, std::uint32_t v, std::uint8_t s) const {
  if (m_wrapped) paintAs(*m_wrapped, g, shape, v, s);
}

void BackgroundWrapper::paintShape(Graphics& g, const Shape& shape, std::uint32_t v, std::uint8_t s) const {
  paintWrapped(g, shape, v, s);
}

void BackgroundWrapper::paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s) const {
  paintShape(g, Shape(&r), v, s);
}

std::string BackgroundWrapper::describe() const { return m_wrapped ? m_wrapped->describe() : "<none>"; }

void SlidingBackground::paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s) const {
  if (!m_wrapped) return;
  std::uint32_t n = m_wrapped->frameCount();
  std::uint32_t passed = v;
  // v is a percentage, so a background of 101 frames takes it as it is; others get the nearest
  // frame: 5 frames at 30 give 4 * 0.3 + 0.5 = 1.7, so frame 1.
  if (n != 101) {
    double p = std::clamp(double(v) / 100, 0.0, 1.0);
    passed = std::uint32_t(std::trunc((double(n) - 1) * p + 0.5));
  }
  Graphics::ClipScope clip(g, r);
  Rect slid = r;
  if (m_horizontal) {
    // The picture spans two widths and moves left by v percent of one: for r from 0 to 100 and v =
    // 25, slid runs from -25 to 175. The clip shows its left half at 0 and its right half at 100.
    double w = r.x2 - r.x1, d = -w * double(v) / 100;
    slid.x1 = r.x1 + d;
    slid.x2 = r.x2 + w + d;
  } else {
    double h = r.y2 - r.y1, d = -h * double(v) / 100;
    slid.y1 = r.y1 + d;
    slid.y2 = r.y2 + h + d;
  }
  m_wrapped->paintRect(g, slid, passed, s);
}

void FrameBackground::paintShape(Graphics& g, const Shape& shape, std::uint32_t v, std::uint8_t s) const {
  // Bits of m_sides: 1 left, 2 right, 4 top, 8 bottom; 15 is the full outline and 0 none.
  if (m_sides == 0) {
    paintWrapped(g, shape, v, s);
    return;
  }
  Rect b = boundsOf(shape);
  // The inset is cut to a whole number so that the inner edges keep the box's place on the pixel
  // grid: a pen of 3 insets by 1, not 1.5.
  double e = m_pen.width, h = e / 2, gi = std::trunc(h);
  Rect inner(b.x1 + gi, b.y1 + gi, b.x2 - gi, b.y2 - gi);
  double W = b.width(), H = b.height();
  Matrix shrink = scaleAbout(inner.center(), W ? inner.width() / W : 1, H ? inner.height() / H : 1);
  withMapped(shape, shrink, [&](const Shape& inside) {
    paintWrapped(g, inside, v, s);
    // Set after the wrapped background has painted, so that whatever it sets on g cannot replace
    // the pen before the stroke.
    g.setAntialias(1);
    g.setPen(m_pen);
    if (m_sides == 15) {
      strokeShape(g, inside);
      return;
    }
    bool left = m_sides & 1, right = m_sides & 2, top = m_sides & 4, bottom = m_sides & 8;
    int k = int(left) + int(right), m = int(top) + int(bottom);
    // The hole takes in the sides without an outline. For a box from 0 to 100, a pen of 4 and the
    // left side only, scale 0.96 gives 2 to 98 and dx = 2 moves that to 4 to 100, so the strip 0
    // to 4 stays outside it. With left and right both set, 0.92 gives 4 to 96 and no shift is
    // needed.
    Matrix hole = scaleAbout(inner.center(), W ? (W - e * k) / W : 1, H ? (H - e * m) / H : 1);
    hole.dx += left && !right ? h : (right && !left ? -h : 0);
    hole.dy += top && !bottom ? h : (bottom && !top ? -h : 0);
    // The mask path pairs a rectangle reaching four pen widths past the box with the hole, so the
    // stroke of the whole shape shows only along the chosen sides.
    Path mask;
    mask.rect(b.grown(4 * e));
    withMapped(shape, hole, [&](const Shape& hs) {
      std::visit(Overload{[&](const Rect* r) { mask.rect(*r); }, [&](const RoundedRect* r) { mask.roundedRect(*r); },
                          [&](const Ellipse* el) { mask.ellipse(el->rect); }, [&](const Path* p) { mask.append(*p); }},
                 hs);
    });
    Graphics::MaskScope scope(g, b, &mask, nullptr);
    strokeShape(g, inside);
  });
}

Size FrameBackground::preferredSize() const {
  Size s = m_wrapped ? m_wrapped->preferredSize() : Size();
  return {s.w + m_pen.width, s.h + m_pen.width};
}

std::map<std::string, std::string> FrameBackground::styleProperties() const {
  std::ostringstream s;
  s << m_pen;
  return {{"frame", s.str()}};
}

std::string FrameBackground::describe() const {
  std::string s = BackgroundWrapper::describe() + " ";
  if (m_sides == 15) return s + "outline";
  if (m_sides & 1) s += "outline-left";
  if (m_sides & 2) s += "outline-right";
  if (m_sides & 4) s += "outline-top";
  if (m_sides & 8) s += "outline-bottom";
  return s;
}

// Pictures are kept per background object; dropped here, they cannot be met by a later one at the
// same address.
RoundedBackground::~RoundedBackground() { BoxCache::forget(this); }

// A rounded face is a fill and an antialiased stroke along curves: kept as a picture, since a
// button face repaints at the same size and state far more often than either changes.
void RoundedBackground::paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s) const {
  // The drawing goes through paintRoundedRect, as paintRect would lead straight back here.
  BoxCache::paint(g, *this, r, v, s, [&](Graphics& p) { paintRoundedRect(p, RoundedRect{r, m_radius}, v, s); });
}

std::map<std::string, std::string> RoundedBackground::styleProperties() const {
  char text[96];
  std::snprintf(text, sizeof text, "%f/%f", m_radius.x, m_radius.y);
  return {{"border-radius", text}};
}

void InverseAnimationBackground::paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s) const {
  paintShape(g, Shape(&r), frameCount() - v, s);
}

std::string SizedBackground::describe() const {
  std::ostringstream s;
  s << BackgroundWrapper::describe() << ' ' << m_size.w << '/' << m_size.h;
  return s.str();
}

// The mask gives the icon its outline and the fill its colour. The fill is painted as state 0
// whatever state comes in, and without a fill nothing is drawn.
void Icon::paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t) const {
  Graphics::MaskScope scope(g, r, nullptr, m_mask.get());
  if (m_fill) m_fill->paintRect(g, r, v, 0);
}

std::string Icon::describe() const {
  return "fill: " + (m_fill ? m_fill->describe() : std::string("<none>")) + ", mask: " + m_mask->describe();
}

// Frames are stacked top to bottom: a 16 by 64 image of 4 frames has frames of 16 by 16. The count
// is held to at least 1 for the division, and inner must not be null.
MultiFrameMap::MultiFrameMap(BackgroundRef inner, int frames)
    : m_inner(std::move(inner)), m_frames(std::max(1, frames)) {
  Size p = m_inner->preferredSize();
  m_frameSize = Size(p.w, p.h / m_frames);
}

MultiFrameMap::MultiFrameMap(BackgroundRef inner, Size frameSize, int frames)
    : m_inner(std::move(inner)), m_frameSize(frameSize), m_frames(std::max(1, frames)) {}

void MultiFrameMap::paint(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s, const Rect& src) const {
  int k = std::clamp(int(std::int32_t(v)), 0, m_frames - 1);
  m_inner->paint(g, r, 0, s, src.translated({0, k * m_frameSize.h}));
}

void MultiFrameMap::paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s) const {
  paint(g, r, v, s, Rect(0, 0, r.width(), r.height()));
}

NinePartTiledMap::NinePartTiledMap(BackgroundRef inner, double left, double top, double right, double bottom,
                                   double width, double height)
    : m_inner(std::move(inner)), m_left(left), m_top(top), m_right(right), m_bottom(bottom) {
  Size p = m_inner->preferredSize();
  if (width != 0) p.w = width;
  if (height != 0) p.h = height;
  m_parts = grid(Rect(0, 0, p.w, p.h));
}

std::array<Rect, 9> NinePartTiledMap::grid(const Rect& r) const {
  // Margins wider than the box cross over, and min and max put the cuts back in order: from 0 to
  // 10 with 6 on each side, a = 6 and b = 4 give columns 0 to 4, 4 to 6 and 6 to 10.
  double a = r.x1 + m_left, b = r.x2 - m_right, c = r.y1 + m_top, d = r.y2 - m_bottom;
  double cx1 = std::min(a, b), cx2 = std::max(a, b), cy1 = std::min(c, d), cy2 = std::max(c, d);
  double xs[4] = {r.x1, cx1, cx2, r.x2}, ys[4] = {r.y1, cy1, cy2, r.y2};
  std::array<Rect, 9> out;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      out[std::size_t(row * 3 + col)] = Rect(std::min(xs[col], xs[col + 1]), std::min(ys[row], ys[row + 1]),
                                             std::max(xs[col], xs[col + 1]), std::max(ys[row], ys[row + 1]));
  return out;
}

void NinePartTiledMap::paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s) const {
  std::array<Rect, 9> dst = grid(r);
  for (std::size_t i = 0; i < 9; ++i) {
    const Rect& src = m_parts[i];
    const Rect& to = dst[i];
    // An empty source part has to be skipped, as its zero width or height would be the step of the
    // loops below and they would never end.
    if (src.isEmpty() || to.isEmpty()) continue;
    double sw = src.width(), sh = src.height();
    for (double y = to.y1; y < to.y2; y += sh) {
      // The last tile is cut in source and target alike, so it is not squeezed: a part 10 wide
      // across 25 gives 10, 10 and 5.
      double th = std::min(sh, to.y2 - y);
      for (double x = to.x1; x < to.x2; x += sw) {
        double tw = std::min(sw, to.x2 - x);
        m_inner->paint(g, Rect(x, y, x + tw, y + th), v, s, Rect(src.x1, src.y1, src.x1 + tw, src.y1 + th));
      }
    }
  }
}

BackgroundRef BackgroundScaler::shrinkToFit(const BackgroundRef& b, Size target, bool keepAspect) {
  if (!b) return {};
  Size p = b->preferredSize();
  if ((p.w <= target.w && p.h <= target.h) || p == target) return b;
  // Factors above 1 shrink: 200 by 100 into 50 by 50 gives 4 and 2, and keeping the aspect takes 4
  // for both, which ends at 50 by 25.
  double fx = p.w / target.w, fy = p.h / target.h;
  if (keepAspect) fx = fy = std::max(fx, fy);
  return BackgroundRef(new BackgroundScaler(b, fx, fy));
}

void BackgroundScaler::paintRect(Graphics& g, const Rect& r, std::uint32_t v, std::uint8_t s) const {
  // The wrapped background paints at its larger size from the origin and the transform brings it
  // down to r: 50 wide with a factor of 4 is painted 200 wide.
  Size big(r.width() * m_fx, r.height() * m_fy);
  Graphics::TransformScope scope(g, Matrix{1 / m_fx, 0, 0, 1 / m_fy, r.x1, r.y1});
  BackgroundWrapper::paintRect(g, Rect(0, 0, big.w, big.h), v, s);
}

Size BackgroundScaler::preferredSize() const {
  Size p = BackgroundWrapper::preferredSize();
  return {p.w / m_fx, p.h / m_fy};
}

} // namespace KVUi
