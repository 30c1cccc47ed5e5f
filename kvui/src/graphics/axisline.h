// Axis-aligned lines of a solid pen drawn as the boxes their strokes cover: the same pixels as
// Graphics::drawLines, without the stroker's cost (a table draws one such line per row).
#pragma once

#include <kvui/graphics/graphics.h>

#include <cstddef>

namespace KVUi {

// Draws count segments from 2 * count points like g.drawLines (the current point moves to the
// last end) and returns true where that gives the same pixels: the stroke a plain colour, no
// dashes, flat caps, antialiasing on, a transform that keeps the axes, every segment horizontal
// or vertical and none touching another. Otherwise draws nothing and returns false.
bool fillAxisLines(Graphics& g, const Point* pairs, std::size_t count);

} // namespace KVUi
