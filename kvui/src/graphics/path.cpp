/*
 * Records shapes as figures of line, cubic and arc segments, and supplies the matrix arithmetic
 * that transforms them. Building methods append to the last figure while Impl::open is set and
 * keep Impl::current at the pen position. After endFigure(), closeFigure() or append(), the calls
 * lineTo(), bezierTo() and quadTo() are ignored until a figure is begun; the shape methods begin
 * one themselves when needed. Mapping a path goes through the copying constructor to append(),
 * which turns arcs into cubics.
 */
#include "graphics/path_impl.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace KVUi {

namespace {
constexpr double kDeg = std::numbers::pi / 180;

Point onEllipse(const Rect& r, double deg) {
  Point c = r.center();
  double rx = (r.x2 - r.x1) / 2, ry = (r.y2 - r.y1) / 2;
  return {c.x + rx * std::cos(deg * kDeg), c.y + ry * std::sin(deg * kDeg)};
}
} // namespace

Path::Path() : m_impl(std::make_unique<Impl>()) {}
Path::Path(const Path& other, const Matrix* transform) : Path() { append(other, transform); }
Path::Path(Path&&) noexcept = default;
Path& Path::operator=(Path&&) noexcept = default;
Path::~Path() = default;

// A moved-from path has no Impl. This query and figureCount() accept that; the building methods
// need one.
bool Path::isEmpty() const noexcept { return !m_impl || m_impl->figures.empty(); }
std::size_t Path::figureCount() const noexcept { return m_impl ? m_impl->figures.size() : 0; }

Path& Path::beginFigure(const Point& p) {
  m_impl->figures.push_back({p, {}, false});
  m_impl->open = true;
  m_impl->current = p;
  return *this;
}

Path& Path::endFigure() {
  m_impl->open = false;
  return *this;
}

// The pen returns to the figure's start, and a second call does nothing because the figure is no
// longer open.
Path& Path::closeFigure() {
  if (m_impl->open) {
    m_impl->figures.back().closed = true;
    m_impl->current = m_impl->figures.back().start;
    m_impl->open = false;
  }
  return *this;
}

Path& Path::moveTo(const Point& p) {
  endFigure();
  return beginFigure(p);
}

Path& Path::lineTo(const Point& p) {
  if (!m_impl->open) return *this;
  m_impl->figures.back().segments.push_back({PathSegment::Line, {}, {}, p});
  m_impl->current = p;
  return *this;
}

Path& Path::bezierTo(const Point& c1, const Point& c2, const Point& end) {
  if (!m_impl->open) return *this;
  m_impl->figures.back().segments.push_back({PathSegment::Cubic, c1, c2, end});
  m_impl->current = end;
  return *this;
}

// Each control point lies two thirds of the way from an end point to c: from (0,0) with c (3,3)
// and end (6,0) they are (2,2) and (4,2).
Path& Path::quadTo(const Point& c, const Point& end) {
  if (!m_impl->open) return *this;
  Point p0 = m_impl->current;
  // The cubic with the same curve.
  Point c1{p0.x + 2.0 / 3 * (c.x - p0.x), p0.y + 2.0 / 3 * (c.y - p0.y)};
  Point c2{end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y)};
  return bezierTo(c1, c2, end);
}

// Continues the open figure when it ends at p, else starts a new one there.
static void beginOrContinue(Path& path, Path::Impl& d, const Point& p) {
  if (d.open && p == d.current) return;
  path.endFigure();
  path.beginFigure(p);
}

// Angles are in degrees, with 0 at the x2 side and 90 at the y2 side. A turn of exactly 360 has
// equal ends, so it adds no segment; ellipse() draws the full outline as two halves.
Path& Path::arc(const Rect& r, double a0, double a1, bool clockwise) {
  Point s = onEllipse(r, a0), e = onEllipse(r, a1);
  // Whole turns end exactly where they start, whatever the rounding of the sine says.
  if (std::fmod(a1 - a0, 360.0) == 0) e = s;
  Impl& d = *m_impl;
  if (d.open) {
    // An arc with equal ends only places the pen, so it starts a new figure at s; any other arc is
    // joined to the open figure by a line.
    if (s == e) {
      if (!(s == d.current)) moveTo(s);
    } else if (!(s == d.current)) {
      lineTo(s);
    }
  } else {
    beginFigure(s);
  }
  d.current = s;
  double sweep = a1 - a0;
  // The sweep takes the sign of the asked direction: from 350 to 10 the difference is -340, which
  // becomes 20 clockwise and stays -340 counter-clockwise.
  if (clockwise) {
    while (sweep < 0) sweep += 360;
    while (sweep > 360) sweep -= 360;
  } else {
    while (sweep > 0) sweep -= 360;
    while (sweep < -360) sweep += 360;
  }
  if (s == e) return *this; // a zero-length arc draws nothing
  PathSegment seg{PathSegment::Arc, r.center(), {(r.x2 - r.x1) / 2, (r.y2 - r.y1) / 2}, e};
  seg.start = a0 * kDeg;
  seg.sweep = sweep * kDeg;
  d.figures.back().segments.push_back(seg);
  d.current = e;
  return *this;
}

// Two half turns, from the y1 side through x2 to the y2 side and back through x1, since one arc
// with equal ends could not tell a full turn from none.
Path& Path::ellipse(const Rect& r) {
  double w = r.x2 - r.x1;
  Point t{r.x1 + w / 2, r.y1}, b{r.x1 + w / 2, r.y2};
  beginOrContinue(*this, *m_impl, t);
  Point c = r.center(), radii{w / 2, (r.y2 - r.y1) / 2};
  PathSegment down{PathSegment::Arc, c, radii, b};
  down.start = -std::numbers::pi / 2;
  down.sweep = std::numbers::pi;
  PathSegment up{PathSegment::Arc, c, radii, t};
  up.start = std::numbers::pi / 2;
  up.sweep = std::numbers::pi;
  m_impl->figures.back().segments.push_back(down);
  m_impl->figures.back().segments.push_back(up);
  m_impl->current = t;
  return *this;
}

// The last line returns to the first corner but leaves the figure open, so a shape that starts
// there continues the same figure.
Path& Path::rect(const Rect& r) {
  beginOrContinue(*this, *m_impl, r.topLeft());
  lineTo({r.x2, r.y1});
  lineTo({r.x2, r.y2});
  lineTo({r.x1, r.y2});
  lineTo({r.x1, r.y1});
  return *this;
}

// Only the corners are drawn here: arc() adds the straight sides as its joining lines, and
// closeFigure() supplies the one along y1. For (0,0)-(100,50) with radii 10 the pen starts at
// (90,0), and the second arc first draws a line from (100,10) to (100,40).
Path& Path::roundedRect(const Rect& in, const Size& radii) {
  if (radii.w == 0 && radii.h == 0) return rect(in);
  Rect r(std::min(in.x1, in.x2), std::min(in.y1, in.y2), std::max(in.x1, in.x2), std::max(in.y1, in.y2));
  double rx = radii.w, ry = radii.h;
  moveTo({r.x2 - rx, r.y1});
  arc({r.x2 - 2 * rx, r.y1, r.x2, r.y1 + 2 * ry}, 270, 360, true);
  arc({r.x2 - 2 * rx, r.y2 - 2 * ry, r.x2, r.y2}, 0, 90, true);
  arc({r.x1, r.y2 - 2 * ry, r.x1 + 2 * rx, r.y2}, 90, 180, true);
  arc({r.x1, r.y1, r.x1 + 2 * rx, r.y1 + 2 * ry}, 180, 270, true);
  return closeFigure();
}

void arcToCubics(const PathSegment& a, const Point& from, std::vector<PathSegment>& out) {
  // The small subtraction keeps rounding from splitting an exact quarter turn in two; a half turn
  // gives 2 pieces, and a tiny sweep still gives 1.
  int pieces = std::max(1, int(std::ceil(std::fabs(a.sweep) / (std::numbers::pi / 2) - 1e-9)));
  double step = a.sweep / pieces;
  // Length of the control arms relative to the radius, about 0.5523 for a quarter turn. A negative
  // sweep makes it negative, which points the arms the other way.
  double k = 4.0 / 3 * std::tan(step / 4);
  double cx = a.c1.x, cy = a.c1.y, rx = a.c2.x, ry = a.c2.y;
  Point prev = from;
  for (int i = 0; i < pieces; ++i) {
    double t0 = a.start + step * i, t1 = t0 + step;
    // The last piece takes the stored end point, so rounding leaves no gap before the next
    // segment.
    Point p1 = i + 1 == pieces ? a.end : Point{cx + rx * std::cos(t1), cy + ry * std::sin(t1)};
    Point c1{prev.x - k * rx * std::sin(t0), prev.y + k * ry * std::cos(t0)};
    Point c2{p1.x + k * rx * std::sin(t1), p1.y - k * ry * std::cos(t1)};
    out.push_back({PathSegment::Cubic, c1, c2, p1});
    prev = p1;
  }
}

// Without a matrix, figures are copied with their arcs intact. With one, arcs become cubics first,
// because a centre and two radii cannot describe a rotated or skewed ellipse.
Path& Path::append(const Path& other, const Matrix* m) {
  endFigure();
  if (other.isNull()) return *this;
  for (const PathFigure& f : other.m_impl->figures) {
    if (!m) {
      m_impl->figures.push_back(f);
      continue;
    }
    PathFigure g{m->map(f.start), {}, f.closed};
    // Stays in the source's coordinates, since arcs are split before they are mapped.
    Point at = f.start;
    std::vector<PathSegment> pieces;
    for (const PathSegment& s : f.segments) {
      pieces.clear();
      if (s.kind == PathSegment::Arc) arcToCubics(s, at, pieces);
      else pieces.push_back(s);
      for (PathSegment p : pieces) {
        if (p.kind == PathSegment::Cubic) {
          p.c1 = m->map(p.c1);
          p.c2 = m->map(p.c2);
        }
        p.end = m->map(p.end);
        g.segments.push_back(p);
      }
      at = s.end;
    }
    m_impl->figures.push_back(std::move(g));
  }
  if (!m_impl->figures.empty()) {
    const PathFigure& last = m_impl->figures.back();
    m_impl->current = last.closed || last.segments.empty() ? last.start : last.segments.back().end;
  }
  return *this;
}

void Path::clear() {
  m_impl->figures.clear();
  m_impl->open = false;
}

// The offsets keep (cx, cy) in place: 90 degrees about (10,0) gives dx 10 and dy -10, which takes
// (10,0) to itself and (20,0) to (10,10).
Matrix Matrix::rotation(double deg, double cx, double cy) noexcept {
  double s = std::sin(deg * kDeg), c = std::cos(deg * kDeg);
  return {c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy};
}

Matrix Matrix::skew(double degX, double degY, double cx, double cy) noexcept {
  double kx = std::tan(degX * kDeg), ky = std::tan(degY * kDeg);
  return {1, ky, kx, 1, -cy * kx, -cx * ky};
}

// Maps two corners only, so the result matches the mapped shape for scaling and translation but
// not for rotation or skew. Mirroring swaps the edges' order, leaving x1 above x2.
Rect Matrix::map(const Rect& r) const noexcept {
  Point a = map(r.topLeft()), b = map(r.bottomRight());
  return {a.x, a.y, b.x, b.y};
}

// The new radii are the distance between the mapped corner and the mapped corner of the inset
// rectangle, so translation cancels out: doubling x turns a horizontal radius of 5 into 10.
RoundedRect Matrix::map(const RoundedRect& q) const noexcept {
  Rect rect = map(q.rect);
  Rect inner(q.rect.x1 + q.radii.x, q.rect.y1 + q.radii.y, q.rect.x2 - q.radii.x, q.rect.y2 - q.radii.y);
  Rect mi = map(inner);
  return {rect, {mi.x1 - rect.x1, mi.y1 - rect.y1}};
}

Path Matrix::map(const Path& p) const { return Path(p, this); }

// Applies this matrix first and S second. A shift of 5 followed by a scale of 2 gives dx 10; the
// opposite order gives 5.
Matrix Matrix::then(const Matrix& S) const noexcept {
  const Matrix& M = *this;
  return {M.m11 * S.m11 + M.m12 * S.m21, M.m11 * S.m12 + M.m12 * S.m22,
          M.m21 * S.m11 + M.m22 * S.m21, M.m21 * S.m12 + M.m22 * S.m22,
          M.dx * S.m11 + M.dy * S.m21 + S.dx, M.dx * S.m12 + M.dy * S.m22 + S.dy};
}

Matrix Matrix::inverted() const {
  // In single precision, as the drawing back end keeps transforms.
  float a = float(m11), b = float(m12), c = float(m21), d = float(m22), e = float(dx), f = float(dy);
  float det = a * d - b * c;
  // A tiny scale can underflow to a zero determinant in single precision, and is refused like a
  // flat matrix.
  if (det == 0 || !std::isfinite(det)) throw std::invalid_argument("Invalid matrix");
  float id = 1 / det;
  return {double(d * id), double(-b * id), double(-c * id), double(a * id),
          double((c * f - d * e) * id), double((b * e - a * f) * id)};
}

} // namespace KVUi
