// Modulation curves: shapes, the knot spline and the step tables.
#include <kvplug/modulation/curve.h>

#include <algorithm>
#include <stdexcept>

namespace KVPlug::Modulation {

namespace {

[[noreturn]] void badSubscript() { throw std::out_of_range("invalid vector subscript"); }

// NaN fails both comparisons and comes out as lo.
inline float clampf(float x, float lo, float hi) noexcept { return x > hi ? hi : x >= lo ? x : lo; }

} // namespace

// Cubic Hermite blend: t = 0 gives p0, t = 1 gives p1, and the tangents steer the path between.
// They are scaled by the segment's width, so they vanish in a vertical segment.
Curve::Point Curve::Segment::at(float t) const noexcept {
  const float t2 = t * t, t3 = t2 * t;
  const float h00 = 2 * t3 - 3 * t2 + 1, h01 = 3 * t2 - 2 * t3, h10 = t3 - 2 * t2 + t, h11 = t3 - t2;
  const float dx = p1.x - p0.x;
  return {h00 * p0.x + h01 * p1.x + h10 * dx * t0.x + h11 * dx * t1.x,
          h00 * p0.y + h01 * p1.y + h10 * dx * t0.y + h11 * dx * t1.y};
}

// Works on |u| and copies the sign back, so the curves are odd around 0, running from 0 at 0 to 1
// at 1. The squaring case, for example, takes -0.5 to -0.25.
double Curve::shapeLevel(Shape shape, double u) noexcept {
  // 1 / (e - 1), as the stored tables were made with it.
  constexpr double E = 0.5819767068693265;
  const double a = std::fabs(u);
  double v;
  switch (shape) {
  case Shape::Exponential1: v = (std::exp(a) - 1.0) * E; break;
  case Shape::Exponential2: v = a * a; break;
  case Shape::Exponential3: v = a * a * a; break;
  case Shape::Logarithmic1: v = 1.0 - (std::exp(1.0 - a) - 1.0) * E; break;
  case Shape::Logarithmic2: v = 1.0 - (1.0 - a) * (1.0 - a); break;
  case Shape::Logarithmic3: v = 1.0 - (1.0 - a) * (1.0 - a) * (1.0 - a); break;
  default: v = a; break;
  }
  return std::copysign(v, u);
}

float Curve::shapeValue(Shape shape, float u) noexcept { return float(shapeLevel(shape, double(u))); }

const Curve::Knot& Curve::Spline::at(std::size_t i) const {
  if (i >= knots.size()) badSubscript();
  return knots[i];
}

// i may equal the size, which appends. Nothing here sorts the knots, and walk needs them in rising
// x, so the caller must pick the right place.
void Curve::Spline::insert(std::size_t i, const Knot& k) {
  if (i > knots.size()) badSubscript();
  knots.insert(knots.begin() + std::ptrdiff_t(i), k);
}

void Curve::Spline::erase(std::size_t i) {
  if (i >= knots.size()) badSubscript();
  knots.erase(knots.begin() + std::ptrdiff_t(i));
}

// Unlike at and erase, this ignores an index past the end.
void Curve::Spline::set(std::size_t i, const Knot& k) {
  if (i < knots.size()) knots[i] = k;
}

// The tangent at each end mixes the differences to the knots on either side, weighted by
// continuity. At 0 they count equally; at 1 only this segment's own difference is left, and with 1
// at both ends the path is a straight line. A missing neighbour is replaced by the end knot
// itself, which makes that difference zero.
Curve::Segment Curve::Spline::pointWithNeighbours(std::size_t i) const {
  if (i + 1 >= knots.size()) badSubscript();
  const Knot& a = knots[i];
  const Knot& b = knots[i + 1];
  const Knot& m = i == 0 ? a : knots[i - 1];
  const Knot& n = i + 2 < knots.size() ? knots[i + 2] : b;
  const float c0 = a.continuity, c1 = b.continuity;
  Segment s;
  s.p0 = {a.x, a.y};
  s.p1 = {b.x, b.y};
  s.t0 = {((a.x - m.x) * (1 - c0) + (b.x - a.x) * (1 + c0)) * 0.5f, ((a.y - m.y) * (1 - c0) + (b.y - a.y) * (1 + c0)) * 0.5f};
  s.t1 = {((n.x - b.x) * (1 - c1) + (b.x - a.x) * (1 + c1)) * 0.5f, ((n.y - b.y) * (1 - c1) + (b.y - a.y) * (1 + c1)) * 0.5f};
  return s;
}

// Visits up to n evenly spaced positions beginning at from, with to itself left out, moving to the
// next segment as x passes a knot and stopping early after the last one. The position only sets t;
// since Segment::at bends x as well, the point handed to f can have a different x.
template <typename F>
void Curve::Spline::walk(std::size_t i, float from, float to, std::size_t n, F&& f) const {
  if (knots.size() < i + 2 || n == 0) return;
  const float step = (to - from) / float(n);
  float x = from;
  std::size_t seg = i;
  Segment s = pointWithNeighbours(seg);
  for (std::size_t j = 0; j < n; ++j, x += step) {
    if (x > s.p1.x) {
      if (seg + 2 >= knots.size()) return;
      s = pointWithNeighbours(++seg);
    }
    const float dx = s.p1.x - s.p0.x;
    // A vertical segment has no width to divide by, so its end point is used.
    const float t = dx != 0 ? clampf((x - s.p0.x) / dx, 0.0f, 1.0f) : 1.0f;
    f(s.at(t));
  }
}

void Curve::Spline::sample(std::size_t i, float from, float to, std::size_t n,
                           const std::function<void(Point)>& cb) const {
  walk(i, from, to, n, [&](Point p) { cb(p); });
}

// Turns walk's unevenly spaced points into values at even targets. It walks twice as densely, and
// when a point reaches the target it blends linearly with the point before. A point serves at most
// one target, so the callback can run fewer than n times.
void Curve::Spline::interpolate(std::size_t i, float from, float to, std::size_t n,
                                const std::function<void(std::size_t, Point)>& cb) const {
  if (knots.size() < i + 2 || n == 0) return;
  const float outStep = (to - from) / float(n);
  float target = from;
  std::size_t index = 0;
  Point prev{knots[0].x, knots[0].y};
  walk(i, from, to, 2 * n, [&](Point p) {
    if (p.x >= target) {
      const float f = p.x == prev.x ? 1.0f : clampf((target - prev.x) / (p.x - prev.x), 0.0f, 1.0f);
      cb(index, Point{target, (1 - f) * prev.y + f * p.y});
      ++index;
      target += outStep;
    }
    prev = p;
  });
}

// Reversing the order keeps x rising once it is reflected: with bounds -1 and 1, knots at -1, 0.5,
// 1 become -1, -0.5, 1.
void Curve::Spline::mirror(float lo, float hi) {
  std::reverse(knots.begin(), knots.end());
  if (lo == hi) return;
  for (Knot& k : knots) k.x = clampf(lo + hi - k.x, lo, hi);
}

Curve::Spline Curve::Spline::fromShape(Shape shape, int lo, int hi) {
  Spline s;
  s.knots = {Knot{float(lo), float(lo)}, Knot{float(hi), float(hi)}};
  const int v = int(shape);
  // Values 8 to 13 are 1 to 6 mirrored, so both take their inner knots from the same shape. With
  // lo -1, hi 1 and the squaring shape the knots are (-1, -1), (-0.5, -0.25), (0.5, 0.25), (1, 1)
  // before mirroring.
  if ((v >= 1 && v <= 6) || (v >= 8 && v <= 13)) {
    const Shape f = Shape(v >= 8 ? v - 7 : v);
    const float h = float(hi) / 2.0f;
    s.knots.insert(s.knots.begin() + 1, Knot{h, shapeValue(f, h)});
    if (lo < 0) {
      const float l = float(lo) / 2.0f;
      s.knots.insert(s.knots.begin() + 1, Knot{l, shapeValue(f, l)});
    }
  } else {
    s.knots.front().continuity = 1;
    s.knots.back().continuity = 1;
  }
  if (v >= 7 && v <= 13) s.mirror(float(lo), float(hi));
  return s;
}

template <typename T, std::size_t N, int Lo, int Hi>
Curve::Stepped<T, N, Lo, Hi, Curve::StaticSteps>::Stepped(Shape shape) noexcept {
  values.fill(0);
  const int v = int(shape);
  if (v < 0 || v >= int(Shape::User)) return;
  const bool inverse = v >= int(Shape::Inverse);
  const Shape f = Shape(inverse ? v - int(Shape::Inverse) : v);
  // In double: the ends come out exactly 1, so the tables reach 127.
  for (std::size_t i = 0; i < N; ++i) {
    const double u = Lo < 0 ? 2.0 * double(i) / double(N - 1) - 1.0 : double(i) / double(N - 1);
    // Truncation goes toward zero, which keeps the two halves of a signed table symmetric.
    values[i] = std::int8_t(std::trunc(shapeLevel(f, u) * 127.0));
  }
  if (inverse) std::reverse(values.begin(), values.end());
}

// The stride must divide N. With N = 128 and stride 4, assign writes entries 0, 4 and so on up to
// 124, and leaves those between as they were.
template <typename T, std::size_t N, int Lo, int Hi>
void Curve::Stepped<T, N, Lo, Hi, Curve::StaticSteps>::setStride(std::uint32_t s) {
  if (s == 0 || N % s != 0) throw std::invalid_argument("Bad stride");
  m_stride = s;
}

template <typename T, std::size_t N, int Lo, int Hi>
void Curve::Stepped<T, N, Lo, Hi, Curve::StaticSteps>::assign(const Spline& s) {
  const std::size_t count = N / m_stride;
  s.interpolate(0, float(Lo), float(Hi), count, [&](std::size_t k, Point p) {
    // N is a power of two in the instantiations below, so the mask keeps the index inside the
    // table.
    values[(k * m_stride) & (N - 1)] = curveStep(p.y, float(Lo), float(Hi));
  });
}

template <typename T, std::size_t N, int Lo, int Hi>
void Curve::Stepped<T, N, Lo, Hi, Curve::DynamicSteps>::assign(const Spline& s) {
  const std::size_t count = values.size();
  if (count == 0) return;
  s.interpolate(0, float(Lo), float(Hi), count, [&](std::size_t k, Point p) {
    // This mask needs a power-of-two size, which setNumSteps provides.
    values[k & (count - 1)] = curveStep(p.y, float(Lo), float(Hi));
  });
}

template <typename T, std::size_t N, int Lo, int Hi>
Curve::Mapping<T, N, Lo, Hi>::Mapping(Curve::Shape s) : Base(s), shape(s) {
  if (std::uint32_t(s) > std::uint32_t(Shape::User)) throw std::out_of_range("invalid array<T, N> subscript");
}

// Built-in curves are shared, so a change to one shows for each holder. An index outside the
// built-in range gets a new User curve of its own.
template <typename T, std::size_t N, int Lo, int Hi>
KVLib::Ref<Curve::Mapping<T, N, Lo, Hi>> Curve::Mapping<T, N, Lo, Hi>::builtin(int index) {
  constexpr std::size_t count = std::size_t(Shape::User);
  // Made once, by whichever thread comes first, each holding the table's own reference.
  static const std::array<KVLib::Ref<Mapping>, count> shared = [] {
    std::array<KVLib::Ref<Mapping>, count> curves;
    for (std::size_t s = 0; s < count; ++s) curves[s] = KVLib::makeRef<Mapping>(Shape(s));
    return curves;
  }();
  if (index >= 0 && std::size_t(index) < count) return shared[std::size_t(index)];
  return KVLib::makeRef<Mapping>(Shape::User);
}

// The template bodies live here, so a new combination of arguments needs its own line to link.
template class Curve::Stepped<char, 128, 0, 1, Curve::StaticSteps>;
template class Curve::Stepped<char, 256, -1, 1, Curve::StaticSteps>;
template class Curve::Stepped<char, 256, -1, 1, Curve::DynamicSteps>;
template class Curve::Mapping<char, 128, 0, 1>;
template class Curve::Mapping<char, 256, -1, 1>;

std::size_t Curve::Sequence::numSteps() const {
  switch (steps.values.size()) {
  case 0: return 0;
  case 8: return 1;
  case 16: return 2;
  case 32: return 3;
  case 64: return 4;
  case 128: return 5;
  case 256: return 6;
  default: throw std::runtime_error("should not reach");
  }
}

// Sizes are 4 << n, from 8 entries for 1 to 256 for 6, and numSteps must keep the same mapping.
void Curve::Sequence::setNumSteps(std::size_t n) {
  if (n == 0) {
    steps.values.clear();
    spline.clear();
    return;
  }
  if (n > 6) throw std::out_of_range("invalid array<T, N> subscript");
  const std::size_t L = std::size_t(4) << n;
  std::vector<std::int8_t>& v = steps.values;
  const std::size_t M = v.size();
  if (M == L) return;
  if (M == 0) {
    v.assign(L, 0);
    return;
  }
  // Growing repeats values and shrinking picks them: from 8 to 16 steps v[2] fills entries 4 and
  // 5, from 16 to 8 v[6] becomes entry 3.
  if (!isSplineMode()) {
    std::vector<std::int8_t> fresh(L);
    if (L > M) {
      for (std::size_t k = 0; k < L; ++k) fresh[k] = v[k / (L / M)];
    } else {
      for (std::size_t k = 0; k < L; ++k) fresh[k] = v[k * (M / L)];
    }
    v = std::move(fresh);
    steps.flag = 1;
    return;
  }
  v.assign(L, 0);
  renderFromSpline();
}

// Switching on starts from a flat line and zeroed steps, but leaves the knots alone if the mode
// was already on. Switching off drops the knots and keeps the step values.
void Curve::Sequence::setSplineMode(bool on) {
  if (on) {
    if (!isSplineMode()) {
      std::fill(steps.values.begin(), steps.values.end(), std::int8_t(0));
      spline.knots = {Knot{-1, 0}, Knot{1, 0}};
    }
  } else {
    spline.clear();
  }
}

} // namespace KVPlug::Modulation
