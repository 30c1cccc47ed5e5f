// The velocity curves: 128 points mapping a note velocity to a level, 127 standing for full
// level; fourteen shared preset curves and fresh user curves.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/modulation/curve.h>

#include <array>
#include <cstdint>
#include <vector>

namespace OM {

// A table of its own rather than the engine's curve mapping: a velocity curve's preset points
// truncate where the engine's steps round, and settings files hold the truncated points.
// Shared through KVLib::Ref with atomic counts: instances made on several host threads share
// the preset curves.
class VelocityCurve : public KVLib::AtomicRefCounted {
public:
  using Shape = KVPlug::Modulation::Curve::Shape;
  static constexpr int top = 127;

  // A knot of a user's spline.
  struct Knot {
    double x = 0;
    double y = 0;
    friend bool operator==(const Knot&, const Knot&) = default;
  };

  // The table of a preset shape, or the zero table of a user curve. std::out_of_range
  // "invalid array<T, N> subscript" for a shape outside the list.
  explicit VelocityCurve(Shape s);

  // The same curve: equal shape, smoothing, step, points and knots.
  bool sameShape(const VelocityCurve& o) const noexcept {
    return shape == o.shape && smooth == o.smooth && step == o.step && points == o.points && knots == o.knots;
  }

  // The level of a preset shape at x (0..1); shapes 7 to 13 are those of 0 to 6, their tables
  // reversed.
  static double presetLevel(Shape s, double x) noexcept;

  std::int64_t step = 1;  // spacing of the user's points in the table
  std::array<char, 128> points{};
  bool smooth = true;
  Shape shape = Shape::Linear;
  std::vector<Knot> knots;
};

// Shapes 0 to 13: the one shared curve of the shape, made once (thread-safe) and never changed;
// edit a copy. Any larger shape: a new user curve of 128 zero points that nobody else holds.
KVLib::Ref<VelocityCurve> builtinVelocityCurve(int shape);

} // namespace OM
