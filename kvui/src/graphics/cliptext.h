// Text drawn inside a clip to its own box, the clip left out where it would change no pixel.
#pragma once

#include <kvui/graphics/graphics.h>

#include <string>

namespace KVUi {

// The pixels of g.drawText(text, r, hAlign, vAlign) inside a Graphics::ClipScope(g, r); the clip
// (which costs more than the glyphs) is left out where the text's ink stays clear of r's edges.
void drawTextClipped(Graphics& g, const std::string& text, const Rect& r, int hAlign, int vAlign);

// drawTextClipped when the text fits r's width on one line; otherwise the text on one line cut to
// end in an ellipsis inside r. True when it was cut (also when nothing was drawn: outside the clip).
bool drawTextEllipsized(Graphics& g, const std::string& text, const Rect& r, int hAlign, int vAlign);

} // namespace KVUi
