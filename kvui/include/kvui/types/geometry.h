// Points, sizes and rectangles in device-independent units (one unit is a pixel at 96 dpi, y down),
// the modifier bits of input events and the key record. Plain values: nothing here allocates or fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace KVUi {

struct Point;
struct Size;

// The process-wide display scale (device pixels per unit), 1 until the platform window measures it.
struct DpiScale {
  double x = 1.0;
  double y = 1.0;
};
DpiScale& systemDpiScale() noexcept;

namespace detail {
// Exact for every finite double: magnitudes of 2^63 and more are already whole.
double roundUp(double v) noexcept;
double roundDown(double v) noexcept;
double roundHalfAway(double v) noexcept;
double truncate(double v) noexcept;
} // namespace detail

// Point and Size share one layout; the component-wise operations take either for either operand.
template <typename Self>
struct XY {
  template <typename O> Self operator+(const O& o) const noexcept { return make(a() + o.xyA(), b() + o.xyB()); }
  template <typename O> Self operator-(const O& o) const noexcept { return make(a() - o.xyA(), b() - o.xyB()); }
  template <typename O> Self multiply(const O& o) const noexcept { return make(a() * o.xyA(), b() * o.xyB()); }
  template <typename O> Self divide(const O& o) const noexcept { return make(a() / o.xyA(), b() / o.xyB()); }
  template <typename O> Self& shrinkTo(const O& o) noexcept {
    if (o.xyA() < a()) a() = o.xyA();
    if (o.xyB() < b()) b() = o.xyB();
    return self();
  }
  template <typename O> Self& expandTo(const O& o) noexcept {
    if (o.xyA() > a()) a() = o.xyA();
    if (o.xyB() > b()) b() = o.xyB();
    return self();
  }
  Self& ceil() noexcept { a() = detail::roundUp(a()); b() = detail::roundUp(b()); return self(); }
  Self& floor() noexcept { a() = detail::roundDown(a()); b() = detail::roundDown(b()); return self(); }
  Self& round() noexcept { a() = detail::roundHalfAway(a()); b() = detail::roundHalfAway(b()); return self(); }
  double length() const noexcept;
  // Quotients of 1 or more become 0.
  template <typename O> Self fractionOf(const O& o) const noexcept {
    double qa = a() / o.xyA(), qb = b() / o.xyB();
    return make(qa >= 1 ? 0 : qa, qb >= 1 ? 0 : qb);
  }
  Self toDevice() const noexcept { return make(a() * systemDpiScale().x, b() * systemDpiScale().y); }
  Self fromDevice() const noexcept { return make(a() / systemDpiScale().x, b() / systemDpiScale().y); }
  // A friend of the derived type's own, not a member of this base: as a member, p == q converts
  // p to the base but not q, and C++20's reversed candidate converts q, which is as good.
  template <typename O> friend bool operator==(const Self& s, const O& o) noexcept {
    return s.xyA() == o.xyA() && s.xyB() == o.xyB();
  }

  double xyA() const noexcept { return a(); }
  double xyB() const noexcept { return b(); }

private:
  Self& self() noexcept { return static_cast<Self&>(*this); }
  const Self& self() const noexcept { return static_cast<const Self&>(*this); }
  double& a() noexcept { return self().first(); }
  double& b() noexcept { return self().second(); }
  double a() const noexcept { return self().first(); }
  double b() const noexcept { return self().second(); }
  static Self make(double x, double y) noexcept { return Self{x, y}; }
};

struct Rect;

struct Point : XY<Point> {
  double x = 0;
  double y = 0;
  constexpr Point() noexcept = default;
  constexpr Point(double x_, double y_) noexcept : x(x_), y(y_) {}
  // All four edges included.
  bool isWithin(const Rect& r) const noexcept;
  double& first() noexcept { return x; }
  double& second() noexcept { return y; }
  double first() const noexcept { return x; }
  double second() const noexcept { return y; }
};

struct Size : XY<Size> {
  double w = 0;
  double h = 0;
  constexpr Size() noexcept = default;
  constexpr Size(double w_, double h_) noexcept : w(w_), h(h_) {}
  double& first() noexcept { return w; }
  double& second() noexcept { return h; }
  double first() const noexcept { return w; }
  double second() const noexcept { return h; }
};

// Stored by its edges; an inverted rectangle is allowed and counts as empty.
struct Rect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  constexpr Rect() noexcept = default;
  constexpr Rect(double a, double b, double c, double d) noexcept : x1(a), y1(b), x2(c), y2(d) {}
  constexpr Rect(const Point& tl, const Size& s) noexcept : x1(tl.x), y1(tl.y), x2(tl.x + s.w), y2(tl.y + s.h) {}

  Point topLeft() const noexcept { return {x1, y1}; }
  Point topRight() const noexcept { return {x2, y1}; }
  Point bottomLeft() const noexcept { return {x1, y2}; }
  Point bottomRight() const noexcept { return {x2, y2}; }
  void setTopLeft(const Point& p) noexcept { x1 = p.x; y1 = p.y; }
  void setTopRight(const Point& p) noexcept { x2 = p.x; y1 = p.y; }
  void setBottomLeft(const Point& p) noexcept { x1 = p.x; y2 = p.y; }
  void setBottomRight(const Point& p) noexcept { x2 = p.x; y2 = p.y; }
  Size size() const noexcept { return {x2 - x1, y2 - y1}; }
  double width() const noexcept { return x2 - x1; }
  double height() const noexcept { return y2 - y1; }
  void setSize(const Size& s) noexcept { x2 = x1 + s.w; y2 = y1 + s.h; }
  Point center() const noexcept { return {(x2 - x1) * 0.5 + x1, (y2 - y1) * 0.5 + y1}; }
  Rect& centerIn(const Rect& other) noexcept;
  Rect& translate(const Point& d) noexcept;
  Rect translated(const Point& d) const noexcept;
  // Left and top edges belong to the rectangle, right and bottom do not.
  bool contains(const Point& p) const noexcept { return x1 <= p.x && p.x < x2 && y1 <= p.y && p.y < y2; }
  bool containsRect(const Rect& inner) const noexcept;
  bool isEmpty() const noexcept { return x1 >= x2 || y2 <= y1; }
  Rect& normalize() noexcept;
  Rect& unite(const Rect& o) noexcept;
  Rect united(const std::optional<Rect>& o) const noexcept;
  Rect& clampTo(const Rect& o) noexcept;
  Rect clampedTo(const std::optional<Rect>& o) const noexcept;
  Rect& snap() noexcept;
  Rect& roundOut() noexcept;
  Rect& truncate() noexcept;
  template <typename O> Rect multiplied(const O& f) const noexcept {
    return Rect(x1 * f.xyA(), y1 * f.xyB(), x1 * f.xyA() + (x2 - x1) * f.xyA(), y1 * f.xyB() + (y2 - y1) * f.xyB());
  }
  template <typename O> Rect divided(const O& f) const noexcept {
    return Rect(x1 / f.xyA(), y1 / f.xyB(), x1 / f.xyA() + (x2 - x1) / f.xyA(), y1 / f.xyB() + (y2 - y1) / f.xyB());
  }
  Rect toDevice() const noexcept { return multiplied(Size(systemDpiScale().x, systemDpiScale().y)); }
  Rect fromDevice() const noexcept { return divided(Size(systemDpiScale().x, systemDpiScale().y)); }
  Rect grown(double d) const noexcept { return {x1 - d, y1 - d, x2 + d, y2 + d}; }

  bool operator==(const Rect&) const noexcept = default;
};

inline bool containsPoint(const Rect& r, const Point& p) noexcept { return r.contains(p); }
inline bool containsRect(const Rect& outer, const Rect& inner) noexcept { return outer.containsRect(inner); }

// "[x, y]" and "[x1, y1, x2, y2]", numbers in the stream's default format.
std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Size& s);
std::ostream& operator<<(std::ostream& os, const Rect& r);
std::string toString(const Point& p);
std::string toString(const Rect& r);

// Mouse buttons and modifier keys held during an input event.
struct ButtonState {
  enum : std::uint16_t {
    DoubleClick = 0x0001, Left = 0x0002, Middle = 0x0004, Right = 0x0008, X1 = 0x0010, X2 = 0x0020,
    Shift = 0x0040, Alt = 0x0080, Windows = 0x0100, Control = 0x0200,
  };
  std::uint16_t bits = 0;

  constexpr ButtonState() noexcept = default;
  constexpr ButtonState(std::uint16_t b) noexcept : bits(b) {}
  bool isShift() const noexcept { return bits & Shift; }
  bool isAlt() const noexcept { return bits & Alt; }
  bool isWindows() const noexcept { return bits & Windows; }
  bool isControl() const noexcept { return bits & Control; }
  bool test(std::uint16_t mask) const noexcept { return (bits & mask) != 0; }
  bool operator==(const ButtonState&) const noexcept = default;
};

struct KeyCode {
  std::int32_t character = 0;   // upper case for letters
  std::uint8_t special = 0;     // named key (arrow, function key), 0 for others
  ButtonState modifiers;

  bool isShift() const noexcept { return modifiers.isShift(); }
  bool isAlt() const noexcept { return modifiers.isAlt(); }
  bool isWindows() const noexcept { return modifiers.isWindows(); }
  bool isControl() const noexcept { return modifiers.isControl(); }
  // A typed character; never with a modifier or a special key.
  bool matches(int ch) const noexcept;
  bool operator==(const KeyCode&) const noexcept = default;
};

struct KeyCodeHash {
  std::size_t operator()(const KeyCode& k) const noexcept;
};

} // namespace KVUi
