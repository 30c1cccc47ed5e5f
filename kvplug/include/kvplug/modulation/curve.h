// The preset shapes of modulation curves, reading a shape from settings and program files, and
// the point tables (mappings) that curves of a shape hold.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/param/enumtext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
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

  // A knot of a user's spline.
  struct Spline {
    double x = 0;
    double y = 0;
    friend bool operator==(const Spline&, const Spline&) = default;
  };

  // A table of N points of type T mapping positions 0..N-1 to levels Low..High, the largest
  // point value standing for High. Shared through KVLib::Ref; the counts are not atomic.
  template <typename T, std::size_t N, int Low, int High>
  class Mapping : public KVLib::RefCountedT<int, int> {
  public:
    static constexpr int top = N - 1;

    // The table of a preset shape, or the zero table of a user curve. std::out_of_range
    // "invalid array<T, N> subscript" for a shape outside the list.
    explicit Mapping(Shape s);

    // The same curve: equal shape, smoothing, step, points and knots.
    bool sameShape(const Mapping& o) const noexcept {
      return shape == o.shape && smooth == o.smooth && step == o.step && points == o.points && knots == o.knots;
    }

    std::int64_t step = 1;  // spacing of the user's points in the table
    std::array<T, N> points{};
    bool smooth = true;
    Shape shape = Shape::Linear;
    std::vector<Spline> knots;
  };

  // The level of a preset shape at x (0..1); shapes 7 to 13 are those of 0 to 6 (their tables are
  // reversed by the caller).
  static double presetLevel(Shape s, double x) noexcept {
    constexpr double k = 0.5819767068693265;  // 1 / (e - 1)
    switch (int(s) % 7) {
      case 1: return (std::exp(x) - 1) * k;
      case 2: return x * x;
      case 3: return x * x * x;
      case 4: return 1 - (std::exp(1 - x) - 1) * k;
      case 5: return 1 - (1 - x) * (1 - x);
      case 6: return 1 - (1 - x) * (1 - x) * (1 - x);
      default: return x;
    }
  }
};

template <typename T, std::size_t N, int Low, int High>
Curve::Mapping<T, N, Low, High>::Mapping(Shape s) {
  const int n = int(s);
  if (n < 0 || n > int(Shape::User)) throw std::out_of_range("invalid array<T, N> subscript");
  shape = s;
  if (s == Shape::User) return;
  // x steps by the double nearest to 1/top, not i/top: stored tables hold the point below at
  // the positions where i * c * top falls just short of i.
  const double c = 1.0 / top;
  for (std::size_t i = 0; i < N; ++i) {
    const double x = std::clamp(double(i) * c, 0.0, 1.0);
    points[i] = T(presetLevel(s, x) * top);
  }
  if (n >= int(Shape::Inverse)) std::reverse(points.begin(), points.end());
}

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
