#include <kvui/types/geometry.h>
#include <kvui/types/hash.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <sstream>

namespace KVUi {

DpiScale& systemDpiScale() noexcept {
  static DpiScale scale;
  return scale;
}

namespace detail {
constexpr double kWhole = 9223372036854775808.0; // 2^63
double roundUp(double v) noexcept { return std::fabs(v) >= kWhole ? v : std::ceil(v); }
double roundDown(double v) noexcept { return std::fabs(v) >= kWhole ? v : std::floor(v); }
double roundHalfAway(double v) noexcept { return std::fabs(v) >= kWhole ? v : std::round(v); }
double truncate(double v) noexcept { return std::fabs(v) >= kWhole ? v : std::trunc(v); }
} // namespace detail

template <typename Self>
double XY<Self>::length() const noexcept { return std::sqrt(a() * a() + b() * b()); }
template struct XY<Point>;
template struct XY<Size>;

bool Point::isWithin(const Rect& r) const noexcept { return r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2; }

Rect& Rect::centerIn(const Rect& other) noexcept {
  Point a = other.center(), b = center();
  return translate({a.x - b.x, a.y - b.y});
}

Rect& Rect::translate(const Point& d) noexcept {
  x1 += d.x; x2 += d.x; y1 += d.y; y2 += d.y;
  return *this;
}

Rect Rect::translated(const Point& d) const noexcept {
  double nx = x1 + d.x, ny = y1 + d.y;
  return {nx, ny, nx + (x2 - x1), ny + (y2 - y1)};
}

bool Rect::containsRect(const Rect& in) const noexcept {
  return in.x2 >= in.x1 && in.y2 >= in.y1 && in.x1 >= x1 && in.x2 <= x2 && in.y1 >= y1 && in.y2 <= y2;
}

Rect& Rect::normalize() noexcept {
  if (x2 < x1) x2 = x1;
  if (y2 < y1) y2 = y1;
  return *this;
}

Rect& Rect::unite(const Rect& o) noexcept {
  x1 = std::min(x1, o.x1); y1 = std::min(y1, o.y1);
  x2 = std::max(x2, o.x2); y2 = std::max(y2, o.y2);
  return *this;
}

Rect Rect::united(const std::optional<Rect>& o) const noexcept {
  Rect r = *this;
  if (o) r.unite(*o);
  return r;
}

static double clampTo(double v, double lo, double hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

Rect& Rect::clampTo(const Rect& o) noexcept {
  x1 = KVUi::clampTo(x1, o.x1, o.x2); x2 = KVUi::clampTo(x2, o.x1, o.x2);
  y1 = KVUi::clampTo(y1, o.y1, o.y2); y2 = KVUi::clampTo(y2, o.y1, o.y2);
  return *this;
}

Rect Rect::clampedTo(const std::optional<Rect>& o) const noexcept {
  if (!o) return *this;
  Rect r = *o;
  r.x1 = KVUi::clampTo(r.x1, x1, x2); r.x2 = KVUi::clampTo(r.x2, x1, x2);
  r.y1 = KVUi::clampTo(r.y1, y1, y2); r.y2 = KVUi::clampTo(r.y2, y1, y2);
  return r;
}

Rect& Rect::snap() noexcept {
  double w = detail::roundUp(x2 - x1), h = detail::roundUp(y2 - y1);
  x1 = detail::roundHalfAway(x1); y1 = detail::roundHalfAway(y1);
  x2 = x1 + w; y2 = y1 + h;
  return *this;
}

Rect& Rect::roundOut() noexcept {
  x1 = detail::truncate(x1); y1 = detail::truncate(y1);
  x2 = detail::roundUp(x2); y2 = detail::roundUp(y2);
  return *this;
}

Rect& Rect::truncate() noexcept {
  x1 = detail::truncate(x1); y1 = detail::truncate(y1);
  x2 = detail::truncate(x2); y2 = detail::truncate(y2);
  return *this;
}

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << '[' << p.x << ", " << p.y << ']'; }
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << '[' << s.w << ", " << s.h << ']'; }
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << '[' << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2 << ']';
}

std::string toString(const Point& p) {
  std::ostringstream s;
  s << p;
  return s.str();
}
std::string toString(const Rect& r) {
  std::ostringstream s;
  s << r;
  return s.str();
}

bool KeyCode::matches(int ch) const noexcept {
  if (special || modifiers.bits) return false;
  auto u = static_cast<unsigned>(ch);
  if (static_cast<unsigned>(character) == u) return true;
  return u < 128 && character == std::toupper(static_cast<int>(u));
}

std::size_t KeyCodeHash::operator()(const KeyCode& k) const noexcept {
  std::uint64_t h = fnv1a64(&k.modifiers.bits, 2);
  auto mix = [&h](std::uint64_t v) { h = v + 0x9e3779b9ull + (h << 6) + (h >> 2); };
  mix(fnv1a64(&k.special, 1));
  mix(fnv1a64(&k.character, 4));
  return std::size_t(h);
}

} // namespace KVUi
