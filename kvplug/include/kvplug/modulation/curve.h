// The preset shapes of modulation curves, and reading a shape from settings and program files.
#pragma once

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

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
