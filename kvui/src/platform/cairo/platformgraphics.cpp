// KVUi::Graphics over a cairo image surface: brush slots, pattern cache, scopes and layers.
#include "platform/cairo/graphics_impl.h"

#include <kvui/graphics/error.h>

#include <kvui/graphics/d2dsupport.h>

#include <kvlib/log/logger.h>

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace KVUi {

namespace {
// Draws shapes into a cairo image surface with brushes that are bound to patterns and then fitted
// to each shape. Setting a colour or brush fills a slot; a paint call realises the slot by setting
// its pattern's matrix, emits a path, then fills or strokes it. Slots can share a cached pattern,
// so fittedBy records which slot set its matrix last. Scopes change state, clip, transform or
// target in their constructor and undo or composite in their destructor, so they must nest
// strictly.
KVLib::Logger& log() {
  // Never deleted, so logging from the destructors of other statics still finds it alive.
  static KVLib::Logger* l = new KVLib::Logger("Graphics");
  return *l;
}

// The factor is 1/255 rounded up: 255 gives 1.000000095, which cairo's colour calls clamp to 1.
double unit(std::uint8_t c) { return c * 0.003921569; }

cairo_format_t pixelFormat(int n) {
  // Formats 0 and 1 share one pixel layout; a number outside 0 to 3 throws instead of getting a
  // default.
  static const std::unordered_map<int, cairo_format_t> table = {
      {0, CAIRO_FORMAT_ARGB32}, {1, CAIRO_FORMAT_ARGB32}, {2, CAIRO_FORMAT_RGB24}, {3, CAIRO_FORMAT_A8}};
  auto it = table.find(n);
  if (it == table.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
  return it->second;
}

// The longest side in pixels that a cairo image surface accepts.
constexpr int kMaxPixels = 32767;

// Patterns map user space to pattern space, the inverse of where the unit square lands. A
// zero extent would make that map singular and put the context in error.
cairo_matrix_t unitToBounds(double w, double h, double x, double y) {
  if (std::fabs(w) < 1e-9) w = 1e-9;
  if (std::fabs(h) < 1e-9) h = 1e-9;
  cairo_matrix_t m;
  cairo_matrix_init(&m, w, 0, 0, h, x, y);
  // Once inverted, w = 200, h = 100, x = 10, y = 20 takes the user point (110, 70) to (0.5, 0.5).
  cairo_matrix_invert(&m);
  return m;
}

// Cairo sorts each stop into its list as it comes, at the cost of the stops before it: the stops
// are sorted once here, by offset as cairo clamps it and stably (stops at one offset keep their
// order, a hard edge), thinned to the cap and added in order.
void addStops(cairo_pattern_t* p, const std::vector<GradientStop>& stops) {
  // std::clamp would pass NaN through, and NaN breaks the strict ordering that std::stable_sort
  // relies on, so a NaN offset counts as 0.
  const auto place = [](const GradientStop& s) { return std::isnan(s.offset) ? 0.0 : std::clamp(s.offset, 0.0, 1.0); };
  std::vector<const GradientStop*> order;
  order.reserve(stops.size());
  for (const GradientStop& s : stops) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(), [&](const GradientStop* a, const GradientStop* b) { return place(*a) < place(*b); });
  const std::size_t n = order.size(), count = std::min(n, GradientStop::maxStops);
  if (count < n) log().log(KVLib::Logger::WARN, "A gradient of {} stops paints with {} of them", n, count);
  for (std::size_t k = 0; k < count; ++k) {
    // Thinning picks evenly spaced stops, rounded to the nearest, and keeps the first and the
    // last: n = 6 and count = 4 give (5k + 1) / 3, which is 0, 2, 3, 5.
    const GradientStop& s = *order[count == n ? k : (k * (n - 1) + (count - 1) / 2) / (count - 1)];
    cairo_pattern_add_color_stop_rgba(p, place(s), unit(s.color.r), unit(s.color.g), unit(s.color.b), unit(s.color.a));
  }
  // Beyond the first and last stops the end colours carry on, where cairo would otherwise leave
  // some areas transparent.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
}
} // namespace

// Cairo calls record an error in their object instead of reporting it, so creation code has to
// pass the status here to get an exception.
void throwIfFailed(cairo_status_t s, const char* file, int line, const std::string& context) {
  if (s != CAIRO_STATUS_SUCCESS) throw graphics_error(int(s), file, line, context, cairo_status_to_string(s));
}

// Takes over the caller's surface reference, which the destructor drops. Bounds are in user units
// and deviceClip in pixels: a surface 300 pixels wide at scale 2 has bounds 150 wide and a
// deviceClip 300 wide.
Graphics::Impl::Impl(cairo_surface_t* s, Point sc, int fmt) : surface(s), scale(sc), format(fmt) {
  cr = cairo_create(surface);
  double w = cairo_image_surface_get_width(surface) / scale.x, h = cairo_image_surface_get_height(surface) / scale.y;
  bounds = clipBounds = Rect(0, 0, w, h);
  deviceClip = Rect(0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
  cache.max_load_factor(1.0f);
  cache.rehash(8);
  // DeviceContext::forget walks such objects to drop a brush's pattern from each cache, so the
  // destructor leaves before it destroys any pattern.
  DeviceContext::instance()->enter(this);
}

Graphics::Impl::~Impl() {
  DeviceContext::instance()->leave(this);
  // A layer still on the stack holds its own reference to its opacity pattern, separate from the
  // cache's.
  for (Layer& l : layers)
    if (l.opacity) cairo_pattern_destroy(l.opacity);
  for (auto& [brush, pattern] : cache)
    if (pattern) cairo_pattern_destroy(pattern);
  for (DashTile& t : dashTiles) cairo_pattern_destroy(t.pattern);
  // The pixman image borrows the surface's pixel memory, so it goes before the surface does.
  if (pixmanPixels) pixman_image_unref(pixmanPixels);
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
}

// Wraps the surface's own memory in a pixman image on first use, without a copy. pixmanTried makes
// the outcome final: a surface that is not ARGB32 gives null on this and later calls, and callers
// have to cope with that.
pixman_image_t* Graphics::Impl::pixels() {
  if (!pixmanTried) {
    pixmanTried = true;
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
      pixmanPixels = pixman_image_create_bits(PIXMAN_a8r8g8b8, cairo_image_surface_get_width(surface),
                                              cairo_image_surface_get_height(surface),
                                              reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)),
                                              cairo_image_surface_get_stride(surface));
  }
  return pixmanPixels;
}

// Clears the slots and the fittedBy entry before destroying the pattern, because a later pattern
// can get the same address and would inherit the old entry. A slot that was using the pattern then
// paints with its solid colour.
void Graphics::Impl::forget(const Brush* b) noexcept {
  auto it = cache.find(b);
  if (it == cache.end()) return;
  for (detail::BrushSlot* s : {&fill, &stroke, &text})
    if (s->current == it->second) s->current = nullptr;
  fittedBy.erase(it->second);
  if (it->second) cairo_pattern_destroy(it->second);
  cache.erase(it);
}

// Takes the grown rectangle's four corners to device space and compares their bounding box with
// deviceClip, since under a rotation a different corner may be outermost. The box can be larger
// than the shape, and touching the clip counts as inside, so a doubtful shape is drawn.
bool Graphics::Impl::missesClip(const Rect& r, double grow) const {
  // A box picture starts with no line width (NaN) to see which one its box sets: a fill before
  // the pen is set must not count as outside.
  if (std::isnan(grow)) grow = 0;
  double xs[4] = {r.x1 - grow, r.x2 + grow, r.x1 - grow, r.x2 + grow};
  double ys[4] = {r.y1 - grow, r.y1 - grow, r.y2 + grow, r.y2 + grow};
  double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
  for (int i = 0; i < 4; ++i) {
    double x = xs[i], y = ys[i];
    cairo_user_to_device(cr, &x, &y);
    x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
  }
  // Device units here are pixels: the surface's device scale is applied by cairo afterwards.
  double sx = scale.x, sy = scale.y;
  return x2 * sx < deviceClip.x1 || x1 * sx > deviceClip.x2 || y2 * sy < deviceClip.y1 || y1 * sy > deviceClip.y2;
}

// One brush can have a pattern in several Graphics at once, so each one has to drop its own.
void DeviceContext::forget(const Brush* b) noexcept {
  for (Graphics::Impl* g : m_graphics) g->forget(b);
}

// A cairo error sticks: the context ignores further drawing until it is replaced. The surface
// keeps its pixels, while clip and layers start afresh because their saves and groups lived in the
// old context. The pattern cache stays, as patterns do not belong to a context.
void Graphics::Impl::remake() {
  cairo_destroy(cr);
  cr = cairo_create(surface);
  clipBounds = bounds;
  deviceClip = Rect(0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
  for (Layer& l : layers)
    if (l.opacity) cairo_pattern_destroy(l.opacity);
  layers.clear();
  clipOnPixels = true;
  strokeStyleBuilt = false;
  broken = false;
}

// With neither brush nor pattern in the slot, realise returns at once and setSource takes the
// solid colour.
void Graphics::Impl::setColor(detail::BrushSlot& slot, Color c) {
  slot.solid = c;
  slot.current = nullptr;
  slot.brush.reset();
  slot.fitted.reset();
}

void Graphics::Impl::setBrush(detail::BrushSlot& slot, KVLib::Ref<Brush>&& b) {
  if (!b) throw std::invalid_argument("Empty brush");
  // bind() is given the state, so the same brush under a different state has to be bound again.
  if (b == slot.brush && state == slot.boundState) return;
  BindContext ctx{this, state, nullptr, std::nullopt};
  // The slot changes only after bind() returns, so a throw leaves the previous brush in place.
  b->bind(ctx);
  slot.current = detail::native(ctx.pattern);
  // A brush that gives no solid colour leaves the slot's earlier one standing.
  if (ctx.solid) slot.solid = *ctx.solid;
  slot.brush = std::move(b);
  slot.fitted.reset();
  slot.boundState = state;
}

// Fits the slot's pattern to the shape and skips the work while nothing has changed. Fill and
// stroke may share one brush and so one pattern with a single matrix. Equal bounds are therefore
// not enough: if the stroke slot has refitted the pattern since, fittedBy names that slot and the
// fill has to fit again. Strokes use the shape grown by the line width.
void Graphics::Impl::realise(detail::BrushSlot& slot, const Rect& shape, bool stroke) {
  Rect b = stroke ? shape.grown(lineWidth) : shape;
  if (!slot.brush || !slot.current) return;
  auto by = fittedBy.find(slot.current);
  bool mine = by != fittedBy.end() && by->second == &slot;
  if (slot.fitted && *slot.fitted == b && mine) return;
  FitContext ctx{this, state, detail::opaque(slot.current), b};
  slot.brush->fitTo(ctx, shape, stroke);
  slot.fitted = b;
  fittedBy[slot.current] = &slot;
}

// Opacity goes into the alpha of a solid colour here: alpha 128 at opacity 0.5 becomes about
// 0.251. A pattern is set unchanged, so fillWith and strokeWith have to apply opacity to it
// themselves.
void Graphics::Impl::setSource(detail::BrushSlot& slot) {
  if (slot.current) cairo_set_source(cr, slot.current);
  else cairo_set_source_rgba(cr, unit(slot.solid.r), unit(slot.solid.g), unit(slot.solid.b), unit(slot.solid.a) * opacity);
}

void Graphics::Impl::fillWith(detail::BrushSlot& slot) {
  // Under even-odd, a figure inside another cuts a hole, whichever way each one runs.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  if (!slot.current || opacity >= 1.0f) {
    setSource(slot);
    cairo_fill(cr);
    return;
  }
  // cairo_fill takes no alpha, so the path becomes a clip and the pattern is painted through it.
  // The restore lifts that clip again; the path itself is used up by cairo_clip, just as
  // cairo_fill would use it up.
  cairo_save(cr);
  cairo_clip(cr);
  cairo_set_source(cr, slot.current);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

void Graphics::Impl::applyStrokeStyle() {
  // The setters for width and style only store their values; this hands them to the context before
  // each stroke.
  cairo_set_line_width(cr, lineWidth);
  static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
  static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
  // A cap or join outside the table falls back to entry 0, butt or miter.
  cairo_set_line_cap(cr, caps[lineStyle.cap < 3 ? lineStyle.cap : 0]);
  cairo_set_line_join(cr, joins[lineStyle.join < 3 ? lineStyle.join : 0]);
  cairo_set_miter_limit(cr, 10.0);
  // Dashes are in line widths; a pattern cairo refuses (a negative or all-zero one) strokes solid.
  bool usable = !lineStyle.dashes.empty() && lineWidth > 0;
  double total = 0;
  for (double d : lineStyle.dashes) {
    if (d < 0 || !std::isfinite(d)) usable = false;
    total += d;
  }
  if (usable && total > 0) {
    // Up to 16 dashes fit on the stack, which spares an allocation on each stroke.
    double dashes[16];
    std::vector<double> many;
    double* out = dashes;
    if (lineStyle.dashes.size() > 16) {
      many.resize(lineStyle.dashes.size());
      out = many.data();
    }
    // At line width 3, dashes of 2 and 1 become 6 and 3 user units, and a dashOffset of 1 becomes
    // 3.
    for (std::size_t i = 0; i < lineStyle.dashes.size(); ++i) out[i] = lineStyle.dashes[i] * lineWidth;
    cairo_set_dash(cr, out, int(lineStyle.dashes.size()), lineStyle.dashOffset * lineWidth);
  } else {
    // The context remembers its last dash pattern, so a solid line has to clear it.
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

void Graphics::Impl::strokeWith(detail::BrushSlot& slot) {
  applyStrokeStyle();
  if (!slot.current || opacity >= 1.0f) {
    setSource(slot);
    cairo_stroke(cr);
    return;
  }
  // A stroke cannot be turned into a clip as a fill can, so it is drawn at full strength into a
  // group, and the finished group is painted once at the opacity. The current path is not part of
  // the state a group saves, so it is still there to be stroked.
  cairo_push_group(cr);
  cairo_set_source(cr, slot.current);
  cairo_stroke(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, opacity);
}

// Brush kinds that make patterns.

void LinearGradient::bind(BindContext& ctx) const {
  // The gradient's points are in unit-square coordinates, so the cached pattern can serve shapes
  // of different sizes, with fitTo supplying the map for each.
  cairo_pattern_t* p = ctx.graphics->cached(this, [&] {
    cairo_pattern_t* l = cairo_pattern_create_linear(m_start.x, m_start.y, m_end.x, m_end.y);
    addStops(l, m_stops);
    throwIfFailed(cairo_pattern_status(l), "kvui/src/platform/cairo/platformgraphics.cpp", __LINE__);
    return l;
  });
  ctx.pattern = detail::opaque(p);
}

// The shape and the stroke flag can be ignored because realise has already put the growth for the
// line width into ctx.bounds.
void LinearGradient::fitTo(FitContext& ctx, const Rect&, bool) const {
  cairo_matrix_t m = unitToBounds(ctx.bounds.width(), ctx.bounds.height(), ctx.bounds.x1, ctx.bounds.y1);
  cairo_pattern_set_matrix(detail::native(ctx.pattern), &m);
}

void RadialGradient::bind(BindContext& ctx) const {
  cairo_pattern_t* p = ctx.graphics->cached(this, [&] {
    // In the space where the gradient's ellipse is the unit circle: the focal point inside it.
    double rx = std::fabs(m_radius.x) < 1e-9 ? 1e-9 : m_radius.x, ry = std::fabs(m_radius.y) < 1e-9 ? 1e-9 : m_radius.y;
    // The outer circle has its centre at 0 and radius 1, so m_origin acts as an offset from the
    // centre, measured in radii: an origin of 0.25 with a radius of 0.5 lands at 0.5. fitTo has to
    // replace tiny radii in the same way, or the two spaces would not match.
    cairo_pattern_t* r = cairo_pattern_create_radial(m_origin.x / rx, m_origin.y / ry, 0, 0, 0, 1);
    addStops(r, m_stops);
    throwIfFailed(cairo_pattern_status(r), "kvui/src/platform/cairo/platformgraphics.cpp", __LINE__);
    return r;
  });
  ctx.pattern = detail::opaque(p);
}

void RadialGradient::fitTo(FitContext& ctx, const Rect&, bool) const {
  Rect b = ctx.bounds;
  double w = b.width(), h = b.height();
  // A circle uses the largest centred square: bounds of 200 by 100 at (0, 0) give side 100 and the
  // corner (50, 0). Only that corner is read from b afterwards, so its other one can be zero.
  if (m_shape == CircleShape) {
    double side = std::min(w, h);
    b = Rect(b.x1 + (w - side) / 2, b.y1 + (h - side) / 2, 0, 0);
    w = h = side;
  }
  // unit circle -> unit square of the bounds -> user space
  double rx = std::fabs(m_radius.x) < 1e-9 ? 1e-9 : m_radius.x, ry = std::fabs(m_radius.y) < 1e-9 ? 1e-9 : m_radius.y;
  // With that square, a centre of 0.5 and radii of 0.5, the unit circle lands at (100, 50) with
  // radius 50.
  cairo_matrix_t m = unitToBounds(w * rx, h * ry, b.x1 + w * m_center.x, b.y1 + h * m_center.y);
  cairo_pattern_set_matrix(detail::native(ctx.pattern), &m);
}

// Graphics.

Graphics::Graphics(Size size, int format, std::optional<Point> scale) {
  if (size.w == 0 && size.h == 0) throw std::invalid_argument("Invalid size");
  Point s = scale ? *scale : Point(systemDpiScale().x, systemDpiScale().y);
  s.ceil();
  // Zero and negative scales become 1 as well, so the divisions by scale in Impl cannot hit zero.
  if (s.x < 1) s.x = 1;
  if (s.y < 1) s.y = 1;
  cairo_format_t f = pixelFormat(format);
  double pw = std::trunc(size.w * s.x), ph = std::trunc(size.h * s.y);
  // Phrased as a negation so that NaN, which fails each comparison, is refused too. Converting NaN
  // or an infinity to int would be undefined.
  if (!(pw >= 0 && ph >= 0 && pw <= kMaxPixels && ph <= kMaxPixels)) throw std::invalid_argument("Invalid size");
  cairo_surface_t* surface = cairo_image_surface_create(f, int(pw), int(ph));
  // On failure cairo returns an error surface and not null, and that still has to be destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::invalid_argument("Invalid size");
  }
  // From here on coordinates are in user units: at scale 2 a line of 100 units covers 200 pixels.
  cairo_surface_set_device_scale(surface, s.x, s.y);
  m_impl = std::make_unique<Impl>(surface, s, format);
  setStrokeColor(Color(255, 255, 255, 255));
  setLineStyle(LineStyle());
  setLineWidth(1.0);
  setFillColor(Color(0, 0, 0, 255));
  setTextColor(Color(255, 255, 255, 255));
  // Without an anchor there is no font set: text then draws nothing.
  if (D2DSupport::current()) setFont(Font::systemFont());
  setAntialias(1);
}

Graphics::~Graphics() = default;

void Graphics::setFillColor(Color c) { m_impl->setColor(m_impl->fill, c); }
void Graphics::setFill(KVLib::Ref<Brush> b) { m_impl->setBrush(m_impl->fill, std::move(b)); }
void Graphics::setStrokeColor(Color c) { m_impl->setColor(m_impl->stroke, c); }
void Graphics::setStroke(KVLib::Ref<Brush> b) { m_impl->setBrush(m_impl->stroke, std::move(b)); }
void Graphics::setTextColor(Color c) { m_impl->setColor(m_impl->text, c); }
void Graphics::setTextBrush(KVLib::Ref<Brush> b) { m_impl->setBrush(m_impl->text, std::move(b)); }
void Graphics::setFont(Font* f) { m_impl->font = f; }
Font* Graphics::font() const noexcept { return m_impl->font.get(); }

void Graphics::setPen(const Pen& p) {
  // An empty brush throws here, before the width or the style has changed.
  setStroke(p.brush);
  setLineWidth(p.width);
  setLineStyle(p.style);
}

void Graphics::setLineStyle(const LineStyle& s) {
  // After remake() strokeStyleBuilt is false, so even an equal style goes through once more and is
  // counted in strokeStyleBuilds.
  if (m_impl->strokeStyleBuilt && m_impl->lineStyle == s) return;
  m_impl->lineStyle = s;
  m_impl->strokeStyleBuilt = true;
  ++m_impl->strokeStyleBuilds;
}

void Graphics::setLineWidth(double w) { m_impl->lineWidth = w; }
double Graphics::lineWidth() const noexcept { return m_impl->lineWidth; }
void Graphics::setOpacity(float o) { m_impl->opacity = o; }
float Graphics::opacity() const noexcept { return m_impl->opacity; }

void Graphics::setAntialias(int mode) {
  // An unknown mode leaves the current setting alone.
  if (mode != 0 && mode != 1) return;
  m_impl->antialias = mode;
  cairo_set_antialias(m_impl->cr, mode ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Graphics::moveTo(const Point& p) { m_impl->current = p; }
const Point& Graphics::currentPoint() const noexcept { return m_impl->current; }
const Rect& Graphics::clipBounds() const noexcept { return m_impl->clipBounds; }
std::uint8_t Graphics::state() const noexcept { return m_impl->state; }
Size Graphics::size() const noexcept { return m_impl->bounds.size(); }
Point Graphics::scale() const noexcept { return m_impl->scale; }

void Graphics::clear(Color c) {
  cairo_t* cr = m_impl->cr;
  cairo_save(cr);
  // SOURCE replaces the pixels, alpha included, so a transparent colour erases where the default
  // operator would change nothing. The clip still holds, which is how fillClear limits this to one
  // rectangle.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, unit(c.r), unit(c.g), unit(c.b), unit(c.a));
  cairo_paint(cr);
  cairo_restore(cr);
}

void Graphics::fillClear(const Rect& r, Color c) {
  ClipScope clip(*this, r);
  clear(c);
}

void Graphics::paintRect(const Rect& r, PaintMode mode) {
  Impl& d = *m_impl;
  if (d.missesClip(r, d.lineWidth)) return;
  if (mode == Fill || mode == FillAndStroke) {
    d.realise(d.fill, r, false);
    // The path is built again for the stroke below, because filling uses it up.
    cairo_rectangle(d.cr, r.x1, r.y1, r.width(), r.height());
    d.fillWith(d.fill);
  }
  if (mode == Stroke || mode == FillAndStroke) {
    d.realise(d.stroke, Rect(r.x1, r.y1, r.x2 - 1, r.y2 - 1), true);
    cairo_rectangle(d.cr, r.x1, r.y1, r.width(), r.height());
    d.strokeWith(d.stroke);
  }
}

static void roundedRectPath(cairo_t* cr, const Rect& r, Point radii) {
  double w = r.width(), h = r.height();
  // Radii count by magnitude and stop at half a side: radii of 30 on a 100 by 20 rectangle become
  // 30 and 10. If either ends up zero, the scale in corner would be singular, so a plain rectangle
  // is drawn.
  double rx = std::min(std::fabs(radii.x), std::fabs(w) / 2), ry = std::min(std::fabs(radii.y), std::fabs(h) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, r.x1, r.y1, w, h);
    return;
  }
  // Otherwise cairo_arc would first draw a line from a point left over from earlier to the arc's
  // start.
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0, double a1) {
    // Cairo stores path points already transformed, so the scale can be undone straight after the
    // arc. If it stayed, the pen would be stretched along with the corner.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
  };
  constexpr double pi = 3.14159265358979323846;
  // The corners run clockwise on screen from the top right. cairo_arc joins each start to the
  // previous end, and those joining lines are the straight sides.
  corner(r.x2 - rx, r.y1 + ry, -pi / 2, 0);
  corner(r.x2 - rx, r.y2 - ry, 0, pi / 2);
  corner(r.x1 + rx, r.y2 - ry, pi / 2, pi);
  corner(r.x1 + rx, r.y1 + ry, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void Graphics::paintRoundedRect(const Rect& r, Point radii, PaintMode mode) {
  Impl& d = *m_impl;
  if (d.missesClip(r, d.lineWidth)) return;
  if (mode == Fill || mode == FillAndStroke) {
    d.realise(d.fill, r, false);
    roundedRectPath(d.cr, r, radii);
    d.fillWith(d.fill);
  }
  if (mode == Stroke || mode == FillAndStroke) {
    // The outline stops one unit short on the right and at the bottom: a rectangle from 0 to 100
    // is stroked along 0 and 99.
    Rect s(r.x1, r.y1, r.x2 - 1, r.y2 - 1);
    d.realise(d.stroke, s, true);
    roundedRectPath(d.cr, s, radii);
    d.strokeWith(d.stroke);
  }
}

static void ellipsePath(cairo_t* cr, const Rect& r) {
  double rx = r.width() / 2, ry = r.height() / 2;
  Point c = r.center();
  cairo_new_sub_path(cr);
  // A flat ellipse cannot be scaled from the unit circle without a singular matrix. It becomes a
  // line between opposite corners, which shows when stroked but has no area to fill.
  if (rx == 0 || ry == 0) {
    cairo_move_to(cr, c.x - rx, c.y - ry);
    cairo_line_to(cr, c.x + rx, c.y + ry);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979323846);
  cairo_restore(cr);
  cairo_close_path(cr);
}

void Graphics::paintEllipse(const Rect& r, PaintMode mode) {
  Impl& d = *m_impl;
  if (d.missesClip(r, d.lineWidth)) return;
  if (mode == Fill || mode == FillAndStroke) {
    d.realise(d.fill, r, false);
    ellipsePath(d.cr, r);
    d.fillWith(d.fill);
  }
  if (mode == Stroke || mode == FillAndStroke) {
    d.realise(d.stroke, r, true);
    ellipsePath(d.cr, r);
    d.strokeWith(d.stroke);
  }
}

void Graphics::paintArc(const Rect& r, float startDeg, float endDeg, PaintMode mode) {
  // Tested before the Path is built, since paintPath does no clip test of its own.
  if (m_impl->missesClip(r, m_impl->lineWidth)) return;
  Path p;
  p.arc(r, startDeg, endDeg, true);
  paintPath(p, mode, nullptr, std::nullopt);
}

void Graphics::paintPath(const Path& p, PaintMode mode, std::optional<Rect> brushBounds) {
  paintPath(p, mode, nullptr, brushBounds);
}

void Graphics::paintPath(const Path& path, PaintMode mode, const Matrix* m, std::optional<Rect> brushBounds) {
  if (mode != Stroke && mode != Fill && mode != FillAndStroke) return;
  Impl& d = *m_impl;
  std::optional<Path> moved;
  // The matrix moves the points and not the context, so the line width stays as set, and the brush
  // bounds below come from the moved path.
  if (m) moved.emplace(path, m);
  const Path& p = moved ? *moved : path;
  if (mode == Fill || mode == FillAndStroke) {
    if (brushBounds) d.realise(d.fill, *brushBounds, false);
    else if (d.fill.brush) d.realise(d.fill, p.bounds(), false);
    emitPath(d.cr, p);
    d.fillWith(d.fill);
  }
  if (mode == Stroke || mode == FillAndStroke) {
    emitPath(d.cr, p);
    if (brushBounds) {
      d.realise(d.stroke, *brushBounds, true);
    } else if (d.stroke.brush) {
      // cairo_stroke_extents depends on width, caps, joins and dashes, so they must be on the
      // context before it measures. The result already covers the line's thickness, which is why
      // realise gets false and does not grow it again.
      d.applyStrokeStyle();
      double x1, y1, x2, y2;
      cairo_stroke_extents(d.cr, &x1, &y1, &x2, &y2);
      d.realise(d.stroke, Rect(x1, y1, x2, y2), false);
    }
    d.strokeWith(d.stroke);
  }
}

void Graphics::paintPolyline(const Point* pts, std::size_t n, PaintMode mode) {
  if (n == 0) return;
  Impl& d = *m_impl;
  if (mode == Stroke) {
    // The brush is fitted to the clip and not to the line, so separate lines share one continuous
    // gradient.
    d.realise(d.stroke, d.clipBounds, true);
    d.current = pts[0];
    if (n == 1) return;
    for (std::size_t i = 1; i < n; ++i) {
      // Each segment is its own sub-path: its ends get caps instead of joins, and the dashes start
      // over at each point. One stroke call covers them all, so translucent segments do not darken
      // where they meet.
      cairo_move_to(d.cr, d.current.x, d.current.y);
      cairo_line_to(d.cr, pts[i].x, pts[i].y);
      d.current = pts[i];
    }
    d.strokeWith(d.stroke);
    return;
  }
  Path p;
  p.moveTo(pts[0]);
  for (std::size_t i = 1; i < n; ++i) p.lineTo(pts[i]);
  paintPath(p, mode, nullptr, std::nullopt);
}

void Graphics::drawLines(const Point* pairs, std::size_t count) {
  Impl& d = *m_impl;
  d.realise(d.stroke, d.clipBounds, true);
  if (count == 0) return;
  // True means the line has already been drawn, so only the current point is left to move. Several
  // lines go straight to one shared stroke.
  if (count == 1 && d.fillDashedLine(pairs[0], pairs[1])) {
    d.current = pairs[1];
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // The array holds 2 * count points, start and end by turns: line i uses entries 2i and 2i + 1.
    cairo_move_to(d.cr, pairs[2 * i].x, pairs[2 * i].y);
    cairo_line_to(d.cr, pairs[2 * i + 1].x, pairs[2 * i + 1].y);
    d.current = pairs[2 * i + 1];
  }
  d.strokeWith(d.stroke);
}

void Graphics::lineTo(const Point& p) {
  Impl& d = *m_impl;
  d.realise(d.stroke, d.clipBounds, true);
  // The current point moves to p whichever way the line is drawn, so successive calls continue
  // from there.
  if (!d.fillDashedLine(d.current, p)) {
    cairo_move_to(d.cr, d.current.x, d.current.y);
    cairo_line_to(d.cr, p.x, p.y);
    d.strokeWith(d.stroke);
  }
  d.current = p;
}

void Graphics::plot(const Point& p) {
  Impl& d = *m_impl;
  d.current = p;
  // A dot is a line one unit long, and it leaves the current point at its right end, not at p.
  lineTo({p.x + 1, p.y});
}

Graphics::Pixels Graphics::pixels() {
  // Drawing that cairo still holds back must reach memory before it is read directly. The data
  // pointer is the surface's own memory, so it lasts only as long as this Graphics.
  cairo_surface_flush(m_impl->surface);
  Pixels px;
  px.data = cairo_image_surface_get_data(m_impl->surface);
  px.width = cairo_image_surface_get_width(m_impl->surface);
  px.height = cairo_image_surface_get_height(m_impl->surface);
  px.stride = cairo_image_surface_get_stride(m_impl->surface);
  px.format = m_impl->format;
  return px;
}

// Scopes.

Graphics::DrawScope::DrawScope(Graphics& g) : m_g(g) {
  // Replacing the context drops its saved states and groups, so a DrawScope has to be opened
  // outside any clip, mask or layer scope; those would otherwise restore on a context that never
  // saw their save.
  if (g.m_impl->broken) {
    log().log(KVLib::Logger::WARN, "Rebuilding the drawing target after an error");
    g.m_impl->remake();
  }
}

Graphics::DrawScope::~DrawScope() {
  Impl& d = *m_g.m_impl;
  cairo_surface_flush(d.surface);
  // The context keeps its first error, so one check at the end covers the drawing calls made
  // before it.
  cairo_status_t s = cairo_status(d.cr);
  if (s != CAIRO_STATUS_SUCCESS) {
    // Never out of a destructor: the next draw scope starts on a new context.
    try {
      log().log(KVLib::Logger::ERROR, "Drawing failed: {}", std::string(cairo_status_to_string(s)));
    } catch (...) {
    }
    d.broken = true;
  }
}

// Changing the state rebinds nothing by itself; setBrush compares it with boundState at its next
// call.
Graphics::StateScope::StateScope(Graphics& g, int state) : m_g(g), m_saved(g.m_impl->state) {
  g.m_impl->state = std::uint8_t(state);
}
Graphics::StateScope::~StateScope() { m_g.m_impl->state = m_saved; }

Graphics::ClipScope::ClipScope(Graphics& g, const Rect& r) : m_g(g), m_saved(g.m_impl->clipBounds) {
  Impl& d = *g.m_impl;
  // clipBounds is the rectangle as given, in user units, and may reach past an outer clip;
  // deviceClip holds the actual intersection.
  d.clipBounds = r;
  m_savedDevice = d.deviceClip;
  cairo_save(d.cr);
  cairo_rectangle(d.cr, r.x1, r.y1, r.width(), r.height());
  cairo_clip(d.cr);
  // The visible part in pixels: the intersection of every clip pushed so far.
  double xs[4] = {r.x1, r.x2, r.x1, r.x2}, ys[4] = {r.y1, r.y1, r.y2, r.y2};
  Rect dev(1e300, 1e300, -1e300, -1e300);
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(d.cr, &xs[i], &ys[i]);
    dev.x1 = std::min(dev.x1, xs[i] * d.scale.x), dev.x2 = std::max(dev.x2, xs[i] * d.scale.x);
    dev.y1 = std::min(dev.y1, ys[i] * d.scale.y), dev.y2 = std::max(dev.y2, ys[i] * d.scale.y);
  }
  d.deviceClip.clampTo(dev);
  m_savedOnPixels = d.clipOnPixels;
  cairo_matrix_t m;
  cairo_get_matrix(d.cr, &m);
  // The small tolerance absorbs rounding from the matrix and scale products.
  const auto whole = [](double v) { return std::fabs(v - std::nearbyint(v)) < 1e-7; };
  // Stays true only while this clip and those around it have edges on whole pixels and no rotation
  // or skew. At scale 2 an edge at 10.5 lands on pixel 21 and passes, while 10.25 lands on 20.5
  // and does not.
  d.clipOnPixels = d.clipOnPixels && m.xy == 0 && m.yx == 0 && whole(dev.x1) && whole(dev.x2) && whole(dev.y1) && whole(dev.y2);
}
Graphics::ClipScope::~ClipScope() {
  // This brings back the whole cairo state from the save, so a line style, source or transform set
  // on the context inside the scope is undone with the clip.
  cairo_restore(m_g.m_impl->cr);
  m_g.m_impl->clipBounds = m_saved;
  m_g.m_impl->deviceClip = m_savedDevice;
  m_g.m_impl->clipOnPixels = m_savedOnPixels;
}

Graphics::TransformScope::TransformScope(Graphics& g, const Matrix& m) : m_g(g) {
  cairo_matrix_t s;
  cairo_get_matrix(g.m_impl->cr, &s);
  m_saved = fromCairo(s);
  cairo_matrix_t mm = toCairo(m);
  // The new matrix applies to points before the existing one, so nested scopes work in the
  // coordinates of the outer scope.
  cairo_transform(g.m_impl->cr, &mm);
}
Graphics::TransformScope::~TransformScope() {
  // Setting the saved matrix returns to exactly the old values, where multiplying by an inverse
  // would leave rounding behind. No cairo_save is involved, so other settings made in the scope
  // survive it.
  cairo_matrix_t s = toCairo(m_saved);
  cairo_set_matrix(m_g.m_impl->cr, &s);
}

Graphics::MaskScope::MaskScope(Graphics& g, std::optional<Rect> content, const Path* mask, const Brush* brush) : m_g(g) {
  Impl& d = *g.m_impl;
  Impl::Layer layer;
  layer.content = content;
  if (mask) layer.mask.emplace(*mask, nullptr);
  // The content rectangle and the mask are in the coordinates valid here, and the destructor uses
  // them only later.
  cairo_get_matrix(d.cr, &layer.matrix);
  if (brush) {
    BindContext ctx{&d, d.state, nullptr, std::nullopt};
    brush->bind(ctx);
    if (ctx.pattern) {
      FitContext fit{&d, d.state, ctx.pattern, content ? *content : d.clipBounds};
      brush->fitTo(fit, fit.bounds, false);
      // The layer's own reference keeps the pattern alive even if the brush is forgotten before
      // the scope ends.
      layer.opacity = cairo_pattern_reference(detail::native(ctx.pattern));
      // The fit above moved a matrix that a slot may share. Without an owner on record, realise
      // fits it again before that slot's next use.
      d.fittedBy.erase(layer.opacity);
    } else if (ctx.solid) {
      // As a mask a colour matters only through its alpha, so a solid brush needs no pattern.
      layer.alpha = unit(ctx.solid->a);
    }
  }
  d.layers.push_back(std::move(layer));
  cairo_push_group(d.cr);
}

Graphics::MaskScope::~MaskScope() {
  Impl& d = *m_g.m_impl;
  // The last layer pushed belongs to this scope only if scopes end in reverse order.
  Impl::Layer layer = std::move(d.layers.back());
  d.layers.pop_back();
  cairo_t* cr = d.cr;
  cairo_pop_group_to_source(cr);
  cairo_save(cr);
  cairo_set_matrix(cr, &layer.matrix);
  // Content and mask both narrow the clip, so only what lies inside the two of them is shown.
  if (layer.content) {
    const Rect& c = *layer.content;
    cairo_rectangle(cr, c.x1, c.y1, c.width(), c.height());
    cairo_clip(cr);
  }
  if (layer.mask) {
    emitPath(cr, *layer.mask);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
  }
  if (layer.opacity) {
    // The pattern's alpha scales the group point by point; after that the reference taken in the
    // constructor is dropped.
    cairo_mask(cr, layer.opacity);
    cairo_pattern_destroy(layer.opacity);
  } else {
    cairo_paint_with_alpha(cr, layer.alpha);
  }
  cairo_restore(cr);
}

static cairo_operator_t blendOperator(Graphics::BlendMode mode) {
  static const cairo_operator_t ops[] = {
      CAIRO_OPERATOR_OVER, CAIRO_OPERATOR_MULTIPLY, CAIRO_OPERATOR_SCREEN, CAIRO_OPERATOR_OVERLAY,
      CAIRO_OPERATOR_DARKEN, CAIRO_OPERATOR_LIGHTEN, CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,
      CAIRO_OPERATOR_SOFT_LIGHT, CAIRO_OPERATOR_HARD_LIGHT, CAIRO_OPERATOR_DIFFERENCE, CAIRO_OPERATOR_EXCLUSION,
      CAIRO_OPERATOR_HSL_HUE, CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR, CAIRO_OPERATOR_HSL_LUMINOSITY};
  // Entry 0 keeps the table index equal to the mode; 0 itself is refused, as is a value above 15.
  if (mode < 1 || mode > 15) throw std::logic_error("Should not reach");
  return ops[mode];
}

Graphics::LayerScope::LayerScope(Graphics& g, BlendMode mode) : m_g(g), m_mode(mode) {
  // Normal content is drawn straight onto the target, which saves a group, and m_active then tells
  // the destructor there is nothing to pop.
  if (mode == normal) return;
  cairo_push_group(g.m_impl->cr);
  m_active = true;
}

Graphics::LayerScope::~LayerScope() {
  if (!m_active) return;
  cairo_t* cr = m_g.m_impl->cr;
  cairo_pop_group_to_source(cr);
  cairo_save(cr);
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  // An exception leaving a destructor would end the program, so it is caught here.
  try {
    op = blendOperator(m_mode);
  } catch (const std::logic_error&) {
    // An unknown mode shows the content unblended.
  }
  cairo_set_operator(cr, op);
  cairo_paint(cr);
  cairo_restore(cr);
}

} // namespace KVUi
