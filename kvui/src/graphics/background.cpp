/*
 * Paints shapes with brushes and other backgrounds, and describes them as text.
 * Background::paintShape reduces a shape to a mask and a paintRect, while Brush::paintShape sets
 * the brush as the fill and lets Graphics draw the shape. Brush::paintRect leads back to
 * paintShape, so a class that keeps Background's paintShape needs a paintRect that does not call
 * it. BrushMapper picks a brush by state, and the shared colours, default pen and device context
 * are built on first use and kept.
 */
#include <kvui/graphics/background.h>
#include <kvui/graphics/path.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

namespace KVUi {

// Bit i stands for names[i] and the parts join with colons: 3 gives "over:active" and 0 an empty
// text. Bit 7 has no name and is left out.
std::string stateText(std::uint8_t state) {
  static const char* const names[] = {"over", "active", "first-child", "last-child", "bidirectional", "horizontal", "vertical"};
  std::string s;
  for (int i = 0; i < 7; ++i)
    if (state & (1 << i)) {
      if (!s.empty()) s += ':';
      s += names[i];
    }
  return s;
}

// Maps value's place in the range to the nearest frame: with 5 frames, 30 in 0 to 100 gives 4 *
// 0.3 + 0.5 = 1.7, so frame 1. A frame count that is negative as a signed number hands the value
// through unchanged.
std::uint32_t Background::frameIndex(std::int64_t value, std::int64_t minimum, std::int64_t maximum) const {
  const auto n = std::int32_t(frameCount());
  if (n < 0) return std::uint32_t(value);
  if (n <= 1) return 0;
  double f = (double(value) - double(minimum)) / (double(maximum) - double(minimum));
  // An empty range divides by zero: 0/0 is NaN and becomes frame 0, while a value above it gives
  // infinity, which the clamp turns into the last frame. NaN has to go first, as clamp would let
  // it through.
  if (std::isnan(f)) f = 0;
  f = std::clamp(f, 0.0, 1.0);
  return std::uint32_t(double(n - 1) * f + 0.5);
}

namespace {
template <typename... F> struct Overload : F... { using F::operator()...; };
template <typename... F> Overload(F...) -> Overload<F...>;
} // namespace

// A rounded rectangle goes on as a path; for a path, the mask shapes a plain paintRect over its
// bounds. Shape holds pointers, so what they point to must outlive the call.
void Background::paintShape(Graphics& g, const Shape& shape, std::uint32_t value, std::uint8_t state) const {
  std::visit(Overload{
                 [&](const Rect* r) { paintRect(g, *r, value, state); },
                 [&](const RoundedRect* r) {
                   Path p;
                   p.roundedRect(*r);
                   paintPath(g, p, value, state);
                 },
                 [&](const Ellipse* e) {
                   Path p;
                   p.ellipse(e->rect);
                   Graphics::MaskScope mask(g, std::nullopt, &p, nullptr);
                   paintRect(g, e->rect, value, state);
                 },
                 [&](const Path* p) {
                   Rect b = p->bounds();
                   Graphics::MaskScope mask(g, b, p, nullptr);
                   paintRect(g, b, value, state);
                 },
             },
             shape);
}

void Background::paintPath(Graphics& g, const Path& p, std::uint32_t value, std::uint8_t state) const {
  paintShape(g, Shape(&p), value, state);
}
void Background::paintEllipse(Graphics& g, const Ellipse& e, std::uint32_t value, std::uint8_t state) const {
  paintShape(g, Shape(&e), value, state);
}
void Background::paintRoundedRect(Graphics& g, const RoundedRect& r, std::uint32_t value, std::uint8_t state) const {
  paintShape(g, Shape(&r), value, state);
}
void Background::paint(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state, const Rect&) const {
  paintRect(g, r, value, state);
}

std::ostream& operator<<(std::ostream& os, const Background& b) { return os << b.describe(); }

} // namespace KVUi

NoBackground& NoBackground::instance() {
  // Held once and never released, so counting never frees it.
  static NoBackground* none = [] {
    auto* n = new NoBackground;
    n->refAcquire();
    return n;
  }();
  return *none;
}

namespace KVUi {

const KVLib::Ref<DeviceContext>& DeviceContext::instance() {
  static const KVLib::Ref<DeviceContext> context(new DeviceContext);
  return context;
}

Brush::~Brush() { m_context->forget(this); }

// The fill stays set on g afterwards, since no state scope is opened here; a caller that needs the
// old one has to save it.
void Brush::paintShape(Graphics& g, const Shape& shape, std::uint32_t, std::uint8_t) const {
  g.setFill(KVLib::Ref<Brush>(const_cast<Brush*>(this)));
  std::visit(Overload{
                 [&](const Rect* r) { g.paintRect(*r, Graphics::Fill); },
                 [&](const RoundedRect* r) { g.paintRoundedRect(*r, Graphics::Fill); },
                 [&](const Ellipse* e) { g.paintEllipse(e->rect, Graphics::Fill); },
                 [&](const Path* p) { g.paintPath(*p, Graphics::Fill); },
             },
             shape);
}

void Brush::paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const {
  paintShape(g, Shape(&r), value, state);
}

void Brush::fitTo(FitContext&, const Rect&, bool) const {}

// Each colour is built on its first call, so static initialisers in other files can ask for one in
// whatever order they run.
#define KV_SHARED_SOLID(name, ...)                                         \
  const KVLib::Ref<SolidColor>& SolidColor::name() {                       \
    static const KVLib::Ref<SolidColor> c(new SolidColor(Color(__VA_ARGS__))); \
    return c;                                                              \
  }
KV_SHARED_SOLID(black, 0, 0, 0, 255)
KV_SHARED_SOLID(white, 255, 255, 255, 255)
KV_SHARED_SOLID(transparent, 255, 255, 255, 0)
KV_SHARED_SOLID(red, 255, 0, 0, 255)
KV_SHARED_SOLID(green, 0, 255, 0, 255)
KV_SHARED_SOLID(blue, 0, 0, 255, 255)
KV_SHARED_SOLID(cyan, 0, 255, 255, 255)
KV_SHARED_SOLID(magenta, 255, 0, 255, 255)
KV_SHARED_SOLID(yellow, 255, 255, 0, 255)
KV_SHARED_SOLID(gray, 127, 127, 127, 255)
#undef KV_SHARED_SOLID

const LinearGradient::Direction LinearGradient::directions[8] = {
    {"left", {0, 0.5}}, {"top left", {0, 0}}, {"top", {0.5, 0}}, {"top right", {1, 0}},
    {"right", {1, 0.5}}, {"bottom right", {1, 1}}, {"bottom", {0.5, 1}}, {"bottom left", {0, 1}},
};

LinearGradient::LinearGradient(Point start, Point end, std::vector<GradientStop> stops)
    : m_start(start), m_end(end), m_stops(std::move(stops)) {}

LinearGradient::LinearGradient(Point start, Point end, double angle, std::vector<GradientStop> stops)
    : m_start(Matrix::rotation(angle, 0.5, 0.5).map(start)), m_end(Matrix::rotation(angle, 0.5, 0.5).map(end)),
      m_stops(std::move(stops)) {}

// Indexes go round directions from left, so & 7 wraps 9 to 1, and opposite sides lie four apart: 2
// to 6 runs from top to bottom before angle turns both points about the box centre.
LinearGradient::LinearGradient(int from, int to, double angle, std::vector<GradientStop> stops)
    : LinearGradient(directions[from & 7].point, directions[to & 7].point, angle, std::move(stops)) {}

static void writeStops(std::ostream& os, const std::vector<GradientStop>& stops) {
  for (const GradientStop& s : stops) os << ", " << s.color << ' ' << int(s.offset * 100) << '%';
}

std::string LinearGradient::describe() const {
  auto find = [](const Point& p) {
    for (int i = 0; i < 8; ++i)
      if (directions[i].point == p) return i;
    return -1;
  };
  int a = find(m_start), b = find(m_end);
  std::ostringstream os;
  os << "linear-gradient(";
  // Four ahead is the opposite side: 2 and 6 print "to bottom", while 0 and 2 print "left, top".
  // If find does not match either point exactly, both print as coordinates.
  if (a >= 0 && b >= 0 && b == a + 4) os << "to " << directions[b].name;
  else if (a >= 0 && b >= 0) os << directions[a].name << ", " << directions[b].name;
  else os << m_start << ", " << m_end;
  writeStops(os, m_stops);
  os << ')';
  return os.str();
}

RadialGradient::RadialGradient(std::int32_t shape, Point center, Point radius, Point originOffset,
                               std::vector<GradientStop> stops)
    : m_shape(shape), m_center(center), m_radius(radius), m_origin(originOffset), m_stops(std::move(stops)) {}

// The gradient fills a unit box from its middle with radius 0.5, and half the distance is turned
// by angle: distance 1 gives an origin offset of length 0.5, which is the rim.
RadialGradient::RadialGradient(std::int32_t shape, double angle, double distance, std::vector<GradientStop> stops)
    : m_shape(shape), m_center(0.5, 0.5), m_radius(0.5, 0.5),
      m_origin(Matrix::rotation(angle).map(Point(0, distance / 2))), m_stops(std::move(stops)) {}

std::string RadialGradient::describe() const {
  std::ostringstream os;
  os << "radial-gradient(" << (m_shape == CircleShape ? "circle" : "ellipse");
  writeStops(os, m_stops);
  os << ')';
  return os.str();
}

// Tries the exact state, then state 0, then a transparent colour, so even an empty map yields a
// usable reference. An entry with a null brush counts as missing.
const Brush& BrushMapper::choose(std::uint8_t state) const {
  if (auto it = m_map.find(state); it != m_map.end() && it->second) return *it->second;
  if (auto it = m_map.find(0); it != m_map.end() && it->second) return *it->second;
  return *SolidColor::transparent();
}

void BrushMapper::fitTo(FitContext& ctx, const Rect& shape, bool stroke) const {
  choose(ctx.state).fitTo(ctx, shape, stroke);
}

std::string BrushMapper::describe() const {
  std::ostringstream os;
  os << "mapped {";
  bool first = true;
  for (const auto& [state, brush] : m_map) {
    if (!first) os << ", ";
    first = false;
    os << "{ " << stateText(state) << ", " << (brush ? brush->describe() : std::string("<none>")) << " }";
  }
  os << '}';
  return os.str();
}

Pen::Pen() : brush(SolidColor::black()), style(LineStyle::solid()), width(1.0) {}

const Pen& Pen::defaultPen() {
  static const Pen p;
  return p;
}

std::ostream& operator<<(std::ostream& os, const Pen& p) {
  os << (p.brush ? p.brush->describe() : std::string("<none>")) << ' ' << p.width;
  if (p.style == LineStyle::dashed()) os << " dashed";
  return os;
}

} // namespace KVUi
