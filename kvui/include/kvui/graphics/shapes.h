// The shape records that drawing calls and backgrounds take besides rectangles and paths, and the
// affine transform of the drawing context.
#pragma once

#include <kvui/types/geometry.h>

namespace KVUi {

class Path;

struct RoundedRect {
  Rect rect;
  Point radii;  // x along x, y along y
};

// The ellipse inscribed in a rectangle.
struct Ellipse {
  Rect rect;
};

// Row-vector convention: (x, y) maps to (x*m11 + y*m21 + dx, x*m12 + y*m22 + dy).
struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  static Matrix identity() noexcept { return {}; }
  static Matrix translation(double x, double y) noexcept { return {1, 0, 0, 1, x, y}; }
  static Matrix scaling(double sx, double sy) noexcept { return {sx, 0, 0, sy, 0, 0}; }
  // Positive angles turn clockwise on screen (y down).
  static Matrix rotation(double deg, double cx = 0, double cy = 0) noexcept;
  static Matrix skew(double degX, double degY, double cx = 0, double cy = 0) noexcept;

  Point map(const Point& p) const noexcept { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
  // Through the two mapped corners: not a bounding box, x2 may fall below x1.
  Rect map(const Rect& r) const noexcept;
  RoundedRect map(const RoundedRect& r) const noexcept;
  Path map(const Path& p) const;
  // This first, then o.
  Matrix then(const Matrix& o) const noexcept;
  // Throws std::invalid_argument "Invalid matrix" when there is no inverse.
  Matrix inverted() const;
  bool operator==(const Matrix&) const noexcept = default;
};

} // namespace KVUi
