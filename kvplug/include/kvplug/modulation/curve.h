// Modulation curves: the preset shapes (and reading a shape from settings and program files),
// the knot spline the editor draws (Kochanek-Bartels tangents with tension and bias 0, Hermite
// segments), and the step tables the audio thread reads: signed 8-bit values, -127..127 for
// -1..1 (or 0..127 for 0..1). Mapping is a shared, reference-counted table; Sequence is a step
// sequencer's growable steps with the spline they may be rendered from.
//
// A reader that keeps a value worked out from a table (the voice's modulation rows) needs to know
// when any table may have changed: every table counts each way it is made or changed into one
// process-wide count (Curve::tableWrites), so an unchanged count and an unchanged table address
// mean the same table with the same entries.
//
// The fourteen preset-shaped mappings of each kind exist once per process (Mapping::builtin):
// every owner holds the same object, and loads on several threads take and release them at
// once, so a mapping's count is atomic. A shared mapping is never changed in place: an owner
// that edits one takes a copy of its own first.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace KVPlug::Modulation {

struct Curve {
  enum class Shape : std::int32_t {
    Linear = 0,
    Exponential1, Exponential2, Exponential3,
    Logarithmic1, Logarithmic2, Logarithmic3,
    Inverse,
    InverseExponential1, InverseExponential2, InverseExponential3,
    InverseLogarithmic1, InverseLogarithmic2, InverseLogarithmic3,
    User
  };

  // std::out_of_range for a shape outside the list.
  static std::string_view shapeName(Shape shape);

  struct Point {
    float x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };

  // Only x, y and continuity take part in evaluation; the system makes every knot with tension
  // and bias 0.
  struct Knot {
    float x = 0, y = 0, tension = 0, bias = 0, continuity = 0;
    friend bool operator==(const Knot&, const Knot&) = default;
  };

  // One Hermite segment: its end points and their tangents.
  struct Segment {
    Point p0, p1, t0, t1;
    // The point at parameter t (0..1).
    Point at(float t) const noexcept;
  };

  // The value of a shape 0..6 at u in -1..1, odd-symmetric.
  static float shapeValue(Shape shape, float u) noexcept;
  // The same in double, as the tables are built.
  static double shapeLevel(Shape shape, double u) noexcept;

  // Knots in ascending x, the first and last at the ends of the curve's range; fewer than two
  // define no curve.
  class Spline {
  public:
    std::size_t size() const noexcept { return knots.size(); }
    // std::out_of_range "invalid vector subscript".
    const Knot& at(std::size_t i) const;
    void insert(std::size_t i, const Knot& k);
    void erase(std::size_t i);
    // An index at or past the end changes nothing.
    void set(std::size_t i, const Knot& k);
    void clear() noexcept { knots.clear(); }

    // Knots i and i + 1 with their tangents; std::out_of_range "invalid vector subscript" when
    // i + 1 is past the end.
    Segment pointWithNeighbours(std::size_t i) const;
    // n points evenly spaced in x over from..to from the segments from i on, each once:
    // cb(index, point). Near the end fewer than n may come.
    void interpolate(std::size_t i, float from, float to, std::size_t n,
                     const std::function<void(std::size_t, Point)>& cb) const;
    // The raw evaluated points at n positions, for drawing.
    void sample(std::size_t i, float from, float to, std::size_t n, const std::function<void(Point)>& cb) const;
    // Reversed, each x mapped to lo + hi - x (nothing mapped when lo = hi).
    void mirror(float lo, float hi);
    // The preset spline of a shape over lo..hi.
    static Spline fromShape(Shape shape, int lo, int hi);

    friend bool operator==(const Spline&, const Spline&) = default;

    std::vector<Knot> knots;

  private:
    template <typename F>
    void walk(std::size_t i, float from, float to, std::size_t n, F&& f) const;
  };

  struct DynamicSteps {};
  struct StaticSteps {};

  template <typename T, std::size_t N, int Lo, int Hi, typename Storage>
  class Stepped;

  template <typename T, std::size_t N, int Lo, int Hi>
  class Mapping;

  class Sequence;

  template <std::size_t N>
  class StepTable;

  // How many times any mapping's table was made or written so far.
  static std::uint64_t tableWrites() noexcept { return s_tableWrites.load(std::memory_order_relaxed); }
  static void noteTableWrite() noexcept { s_tableWrites.fetch_add(1, std::memory_order_relaxed); }

private:
  inline static std::atomic<std::uint64_t> s_tableWrites{0};
};

// A mapping's entries. Reading through a const table counts nothing; any non-const access (an
// element, the iterators, fill, a copy or a new table) counts as a write, before it happens:
// writers change tables under the lock the audio thread reads them with.
template <std::size_t N>
class Curve::StepTable {
public:
  using value_type = std::int8_t;
  using iterator = std::int8_t*;
  using const_iterator = const std::int8_t*;

  StepTable() noexcept {
    m_v.fill(0);
    noteTableWrite();
  }
  StepTable(const StepTable& o) noexcept : m_v(o.m_v) { noteTableWrite(); }
  StepTable& operator=(const StepTable& o) noexcept {
    m_v = o.m_v;
    noteTableWrite();
    return *this;
  }
  ~StepTable() = default;

  static constexpr std::size_t size() noexcept { return N; }
  const std::int8_t& operator[](std::size_t i) const noexcept { return m_v[i]; }
  std::int8_t& operator[](std::size_t i) noexcept {
    noteTableWrite();
    return m_v[i];
  }
  const std::int8_t* begin() const noexcept { return m_v.data(); }
  const std::int8_t* end() const noexcept { return m_v.data() + N; }
  std::int8_t* begin() noexcept {
    noteTableWrite();
    return m_v.data();
  }
  std::int8_t* end() noexcept {
    noteTableWrite();
    return m_v.data() + N;
  }
  void fill(std::int8_t v) noexcept {
    m_v.fill(v);
    noteTableWrite();
  }
  friend bool operator==(const StepTable& a, const StepTable& b) noexcept { return a.m_v == b.m_v; }

private:
  std::array<std::int8_t, N> m_v;
};

// The values of -1..1 (or 0..1) as steps of -127..127, halves away from zero.
inline std::int8_t curveStep(float y, float lo, float hi) noexcept {
  const float c = y > hi ? hi : y >= lo ? y : lo;
  return std::int8_t(std::lround(c * 127.0f));
}

// A fixed table of N entries, `stride` apart: N / stride steps, step k at index k × stride. The
// entries between two steps hold the step repeated, or (smooth) values towards the next step.
template <typename T, std::size_t N, int Lo, int Hi>
class Curve::Stepped<T, N, Lo, Hi, Curve::StaticSteps> {
public:
  static_assert((N & (N - 1)) == 0);
  static constexpr std::size_t size = N;

  Stepped() noexcept = default;
  // The table of a shape, stride 1: entry i is the shape at 2i/(N-1) - 1 (i/(N-1) for 0..1)
  // times 127, truncated toward zero; the Inverse shapes are their rising twins reversed. User
  // and beyond give zeros.
  explicit Stepped(Shape shape) noexcept;

  std::uint32_t stride() const noexcept { return m_stride; }
  // A stride that does not divide N (0 included) would divide by zero or never end a walk:
  // std::invalid_argument "Bad stride" and nothing changes.
  void setStride(std::uint32_t s);
  std::size_t steps() const noexcept { return N / m_stride; }

  // Every step from the spline, sampled over the curve's range.
  void assign(const Spline& s);

  friend bool operator==(const Stepped&, const Stepped&) = default;

  Curve::StepTable<N> values;
  std::uint8_t smooth = 1;
  Spline spline;

private:
  std::uint32_t m_stride = 1;
};

template <typename T, std::size_t N, int Lo, int Hi>
class Curve::Mapping : public KVLib::AtomicRefCounted, public Curve::Stepped<T, N, Lo, Hi, Curve::StaticSteps> {
public:
  using Base = Curve::Stepped<T, N, Lo, Hi, Curve::StaticSteps>;
  Mapping() noexcept = default;
  // std::out_of_range "invalid array<T, N> subscript" for a shape outside the list.
  explicit Mapping(Curve::Shape s);

  // 0..13: the process-wide curve of that shape, made with the others on the first call (from
  // any thread) and kept to exit. Anything else: a new User curve of the caller's own.
  static KVLib::Ref<Mapping> builtin(int index);
  // The shared Linear curve.
  static KVLib::Ref<Mapping> defaultCurve() { return builtin(0); }

  Curve::Shape shape = Curve::Shape::Linear;
};

// A step sequencer's steps (0 or 8 to 256, a power of two) with the flag set when they were
// rebuilt by resampling; in spline mode the steps are a rendering of the knots.
template <typename T, std::size_t N, int Lo, int Hi>
class Curve::Stepped<T, N, Lo, Hi, Curve::DynamicSteps> {
public:
  void assign(const Spline& s);
  friend bool operator==(const Stepped&, const Stepped&) = default;

  std::vector<std::int8_t> values;
  std::uint8_t flag = 0;
};

class Curve::Sequence {
public:
  using Steps = Curve::Stepped<char, 256, -1, 1, Curve::DynamicSteps>;

  // 0 .. 6 for 0, 8, ... 256 steps; std::runtime_error "should not reach" for another count.
  std::size_t numSteps() const;
  // 4 << n steps (none for 0): resampled in step mode, rendered again in spline mode.
  void setNumSteps(std::size_t n);
  void setSplineMode(bool on);
  bool isSplineMode() const noexcept { return !spline.knots.empty(); }
  // The steps reset to a preset shape, keeping their count (none: nothing): 0..4 from the LFO
  // wave tables (Sinus, Triangle, Sawtooth, Square, Exponent) times 127, 5 random levels within
  // 0.9 from the process's noise generator. In spline mode the knots become the shape's preset
  // (another shape: a flat line) and the steps their rendering. std::runtime_error "should not
  // reach" for another shape in step mode. (Made beside the wave tables, in lfo.cpp.)
  void reset(std::size_t shape);
  void renderFromSpline() { steps.assign(spline); }

  friend bool operator==(const Sequence&, const Sequence&) = default;

  Steps steps;
  Spline spline;
};

// One line, compared exactly (case and blanks count) with the shape names; std::invalid_argument
// "Could not match input: " and the line when none is equal, and shape keeps its value.
std::istream& operator>>(std::istream& in, Curve::Shape& shape);

} // namespace KVPlug::Modulation

template <>
struct KVPlug::enum_names<KVPlug::Modulation::Curve::Shape> {
  static constexpr std::array<std::string_view, 15> names = {
      "Linear",
      "Exponential 1",         "Exponential 2",         "Exponential 3",
      "Logarithmic 1",         "Logarithmic 2",         "Logarithmic 3",
      "Inverse",
      "Inverse Exponential 1", "Inverse Exponential 2", "Inverse Exponential 3",
      "Inverse Logarithmic 1", "Inverse Logarithmic 2", "Inverse Logarithmic 3",
      "User"};
};

inline std::string_view KVPlug::Modulation::Curve::shapeName(Shape shape) {
  return enumName(std::size_t(std::int32_t(shape)), enum_names<Shape>::names);
}

inline std::istream& KVPlug::Modulation::operator>>(std::istream& in, Curve::Shape& shape) {
  return readEnum(in, shape);
}
