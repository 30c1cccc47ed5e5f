// A vector outline of figures (lines, arcs, cubic and quadratic curves, rectangles, rounded
// rectangles, ellipses) in frame units, filled with the even-odd rule. The path keeps its own
// figure list; the drawing context replays it. Arcs stay arcs until a transform turns them into
// cubics. Used on the UI thread only.
#pragma once

#include <kvui/graphics/shapes.h>

#include <memory>

namespace KVUi {

class Path {
public:
  struct Impl;

  Path();
  // other's figures, transformed when a matrix is given.
  Path(const Path& other, const Matrix* transform);
  Path(Path&&) noexcept;
  Path& operator=(Path&&) noexcept;
  ~Path();

  // Ends an open figure (open end) and begins a new one.
  Path& moveTo(const Point& p);
  // The three below are ignored while no figure is open.
  Path& lineTo(const Point& p);
  Path& bezierTo(const Point& c1, const Point& c2, const Point& end);
  Path& quadTo(const Point& c, const Point& end);
  // Angles in degrees, 0 at 3 o'clock, growing clockwise on screen. An arc whose end equals its
  // start (a full turn included) adds nothing; use ellipse for whole ellipses.
  Path& arc(const Rect& r, double startDeg, double endDeg, bool clockwise);
  Path& ellipse(const Rect& r);
  Path& rect(const Rect& r);
  Path& roundedRect(const Rect& r, const Size& radii);
  Path& roundedRect(const Rect& r, double radius) { return roundedRect(r, Size(radius, radius)); }
  Path& roundedRect(const RoundedRect& r) { return roundedRect(r.rect, Size(r.radii.x, r.radii.y)); }
  Path& append(const Path& other, const Matrix* transform = nullptr);
  // Begins a figure without ending an open one.
  Path& beginFigure(const Point& p);
  Path& endFigure();
  Path& closeFigure();

  // Bounding box of the figures; (0, 0, 0, 0) for a path without figures.
  Rect bounds() const;
  void clear();
  // A moved-from path has no Impl.
  bool isNull() const noexcept { return !m_impl; }
  bool isEmpty() const noexcept;
  std::size_t figureCount() const noexcept;

  const Impl& impl() const noexcept { return *m_impl; }

private:
  std::unique_ptr<Impl> m_impl;
};

} // namespace KVUi
