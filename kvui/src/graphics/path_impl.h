// The figure list behind KVUi::Path, replayed by the platform drawing code.
#pragma once

#include <kvui/graphics/path.h>

#include <vector>

namespace KVUi {

struct PathSegment {
  enum Kind { Line, Cubic, Arc } kind;
  Point c1, c2;  // cubic control points; for an arc: the centre and the radii
  Point end;
  double start = 0, sweep = 0;  // arcs: radians, sweep negative for counter-clockwise
};

struct PathFigure {
  Point start;
  std::vector<PathSegment> segments;
  bool closed = false;
};

struct Path::Impl {
  std::vector<PathFigure> figures;
  Point current;
  bool open = false;
  int fillRule = 0;  // carried along; every figure fills even-odd
};

// Cubic pieces of at most 90 degrees standing for an arc.
void arcToCubics(const PathSegment& arc, const Point& from, std::vector<PathSegment>& out);

} // namespace KVUi
