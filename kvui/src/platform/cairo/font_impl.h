// What a KVUi::Font holds on the pango side, and the shared settings that text drawing leaves on it.
#pragma once

#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>

#include <pango/pangocairo.h>

#include <string>

namespace KVUi {

struct Font::Impl {
  PangoFontMap* fontMap = nullptr;     // one reference
  PangoContext* context = nullptr;     // fixed font options
  PangoFontDescription* desc = nullptr;
  std::string family;
  double ascent = 0, descent = 0, lineGap = 0, lineHeight = 0, capHeight = 0;
  double underlinePosition = 0, underlineThickness = 0, strikePosition = 0, strikeThickness = 0;
  // The shared text format: what the last drawText set stays for the next layout.
  int textAlignment = 0;       // 0 leading, 1 centre, 2 trailing, 3 justified
  int paragraphAlignment = 1;  // 0 near, 1 centre, 2 far
  int wordWrapping = 2;        // 0 words, 1 any character, 2 none

  Impl() = default;
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // A layout of the text (already case-transformed) in this font, with small capitals when asked.
  PangoLayout* layout(const std::string& text, std::uint32_t flags) const;
};

// Draws one glyph run at its baseline origin with the context's source; aliased when the context
// has antialiasing off.
void showGlyphs(Graphics::Impl& d, PangoFont* font, PangoGlyphString* glyphs, double x, double y);

} // namespace KVUi
