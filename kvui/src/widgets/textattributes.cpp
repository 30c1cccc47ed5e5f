/*
 * Draws and measures text in a rectangle with one font, brush, inset and alignment, usually filled
 * in from a style. Painting takes one of three routes: a single line that may end in an ellipsis,
 * plain drawing clipped to the inset box, or a clip with a scale, shift or turn. Measuring adds
 * the insets first and leaves the turn, background minimum and rounding to a shared last step. The
 * cut test and the painting rely on the same two helpers for what may be cut and how much room
 * there is, so they have to change together.
 */
#include <kvui/widgets/textattributes.h>

#include "graphics/cliptext.h"

#include <kvui/graphics/caretformat.h>
#include <kvui/graphics/graphics.h>
#include <kvui/graphics/shapes.h>
#include <kvui/models/styleflags.h>
#include <kvui/skin/style.h>

#include <kvlib/text/utf.h>

#include <algorithm>
#include <cmath>

namespace KVUi {

namespace {

Rect inset(const Rect& r, Size in) { return {r.x1 + in.w, r.y1 + in.h, r.x2 - in.w, r.y2 - in.h}; }
Size ceil(Size s) { return {std::ceil(s.w), std::ceil(s.h)}; }
Size maxOf(Size a, Size b) { return {std::max(a.w, b.w), std::max(a.h, b.h)}; }

// Vertical exchange, background minimum and rounding: the tail of every measuring operation.
Size finish(Size s, const Background* b, std::uint32_t flags) {
  // The swap has to come first, because the background's minimum applies to the turned size: 40.2
  // by 12 becomes 12 by 40.2, a 20 by 20 background makes it 20 by 40.2, and rounding gives 20 by
  // 41.
  if (flags & StyleFlags::Vertical) std::swap(s.w, s.h);
  if (b) s = maxOf(s, b->size());
  return ceil(s);
}

// The scale or shift that ShrinkToFit and ShowEnd ask for, applied while it lives.
struct Fit {
  // Stays empty when the text fits. Otherwise the Fit has to outlive the draw call it is meant to
  // affect.
  std::optional<Graphics::TransformScope> scope;
  // Scales about the box's top-left corner, each axis on its own and never upwards. Text of 200 by
  // 10 in a box of 100 by 20 gets factors 0.5 and 1; inner then becomes 200 by 10, the unscaled
  // text size, which the scale brings back to 100 by 10.
  void shrink(Graphics& g, Rect& inner, Size t, bool vertical) {
    if (!(t.w > inner.width() || t.h > inner.height())) return;
    double sx = std::min(inner.width() / t.w, 1.0), sy = std::min(inner.height() / t.h, 1.0);
    if (vertical) std::swap(sx, sy);
    const Matrix m = Matrix::translation(-inner.x1, -inner.y1)
                         .then(Matrix::scaling(sx, sy))
                         .then(Matrix::translation(inner.x1, inner.y1));
    scope.emplace(g, m);
    inner = Rect({inner.x1, inner.y1}, t);
  }
  // The text box grows to the text, or our text drawing would cut it where inner ends.
  void showEnd(Graphics& g, Rect& inner, Size t, bool vertical) {
    if (!(t.w > inner.width() || t.h > inner.height())) return;
    double dx = inner.width() - t.w, dy = inner.height() - t.h;
    if (vertical) std::swap(dx, dy);
    scope.emplace(g, Matrix::translation(dx, dy));
    inner = Rect({inner.x1, inner.y1}, Size(std::max(inner.width(), t.w), std::max(inner.height(), t.h)));
  }
};

} // namespace

TextViewAttributes::TextViewAttributes()
    : caretBrush(SolidColor::black()), selectionBrush(KVLib::makeRef<SolidColor>(Color(200, 235, 240, 127))) {}

void TextAttributes::applyStyle(const Style& style) {
  style.font(font, KVLib::Ref<Font>(Font::stock(0)));
  style.fontBrush(brush, SolidColor::black());
  // The inset offered to the style follows the font size, so the font has to be read first. Size
  // 14 gives 5 both ways; size 3 gives 1, raised to 2 across and left at 1 down. Without a font,
  // 12 is assumed, which gives 4.
  const double s = std::ceil((font ? font->size() : 12.0) / 3);
  Point in(insets.w, insets.h);
  style.inset(in, Point(std::max(s, 2.0), std::max(s, 1.0)));
  insets = Size(in.x, in.y);
  // The vertical value comes first in this initializer; swapping the two would exchange the
  // alignments without a compile error.
  TextAlignment a{valign, halign};
  style.textAlign(a, TextAlignment{0, 0});
  halign = a.horizontal;
  valign = a.vertical;
}

// The brushes passed along with the caret and select elements repeat those of the constructor, so
// change both places together.
void TextViewAttributes::applyStyle(const Style& style) {
  TextAttributes::applyStyle(style);
  style.element([this](const Style& caret) { caret.fillBrush(caretBrush, SolidColor::black()); }, "", "", "caret");
  style.element(
      [this](const Style& select) {
        select.fillBrush(selectionBrush, KVLib::makeRef<SolidColor>(Color(200, 235, 240, 127)), 2);
      },
      "", "", "select");
}

namespace {
// Text that an ellipsis may end: one plain line, neither fitted nor turned.
bool cuttable(const std::string& text, std::uint32_t flags) {
  // An empty text passes the newline test, which lets paint check the flags alone by handing in
  // {}.
  return !(flags & (StyleFlags::ShrinkToFit | StyleFlags::ShowEnd | StyleFlags::Vertical | StyleFlags::NoText)) &&
         text.find('\n') == std::string::npos;
}
} // namespace

// The room plain text takes in r: its inset box, or, for a text a little wider, the insets too
// (but a unit at each edge) on the side its alignment leaves free, before an ellipsis cuts it.
Rect TextAttributes::room(const std::string& text, const Rect& r) const {
  const Rect inner = inset(r, insets);
  const double w = font ? font->measure(text).w : 0;
  // The same half unit of tolerance stands in cuts; if the two differed, a text accepted here
  // could be reported there as cut.
  if (w <= inner.width() + 0.5) return inner;
  Rect wide = inner;
  // With an inset below one unit the inner edge already lies further out, and min and max keep it,
  // so the room never gets narrower than the inset box.
  const double x1 = std::min(inner.x1, r.x1 + 1), x2 = std::max(inner.x2, r.x2 - 1);
  // Take left-aligned text in r from 0 to 100 with insets of 5, so inner runs from 5 to 95. A
  // width of 93 moves the right edge to 98 and fits. A width of 97 stops at 99, which is too
  // narrow, and the text goes back to the inset box to be cut there.
  if (halign == 2) wide.x1 = std::max(x1, inner.x2 - w);
  else if (halign == 1)
    wide = Rect(std::max(x1, inner.center().x - w / 2), inner.y1, std::min(x2, inner.center().x + w / 2), inner.y2);
  else wide.x2 = std::min(x2, inner.x1 + w);
  if (w <= wide.width() + 0.5) return wide;
  return halign == 1 ? Rect(x1, inner.y1, x2, inner.y2) : inner;
}

// Tells without drawing whether the text overruns the room paintText would give it. Text without a
// font, or with a flag that rules out an ellipsis, counts as not cut.
bool TextAttributes::cuts(const std::string& text, const Rect& r, std::uint32_t flags) const {
  if (text.empty() || !font || !cuttable(text, flags)) return false;
  return font->measure(text).w > room(text, r).width() + 0.5;
}

// Only the ellipsis route can return true; the others return false, even when the clip hides part
// of the text.
bool TextAttributes::paintText(Graphics& g, const std::string& text, const Rect& r, std::uint32_t flags) const {
  if ((flags & StyleFlags::NoText) || text.empty()) return false;
  Rect inner = inset(r, insets);
  g.setFont(font.get());
  g.setTextBrush(brush);
  if (cuttable(text, flags)) return drawTextEllipsized(g, text, room(text, r), halign, valign);
  const bool vertical = flags & StyleFlags::Vertical;
  const bool fitted = flags & (StyleFlags::ShrinkToFit | StyleFlags::ShowEnd);
  // The text is measured only for a fit flag. Otherwise overflows says nothing about it, which is
  // why the test below asks for fitted as well.
  const Size t = fitted ? font->measure(text) : Size();
  const bool overflows = t.w > inner.width() || t.h > inner.height();
  // Plain text in its box: the graphics clips only where the ink comes near the box's edges.
  if (!vertical && !(fitted && overflows)) {
    drawTextClipped(g, text, inner, halign, valign);
    return false;
  }
  // The clip is taken before the fit changes inner, so it keeps the original box and not the
  // enlarged one.
  Graphics::ClipScope clip(g, inner);
  Fit fit;
  // ShrinkToFit wins when both flags are set.
  if (flags & StyleFlags::ShrinkToFit) fit.shrink(g, inner, t, vertical);
  else if (flags & StyleFlags::ShowEnd) fit.showEnd(g, inner, t, vertical);
  if (vertical) g.drawVerticalText(text, inner, halign, valign);
  else g.drawText(text, inner, halign, valign);
  return false;
}

bool TextAttributes::paint(Graphics& g, CaretFormat& layout, const Rect& r, std::uint32_t flags) const {
  if (flags & StyleFlags::NoText) return false;
  // A one-format layout is the attributes' text: wider than its room and, wrapped, higher than
  // it too, it is drawn on one line cut with an ellipsis.
  const auto& runs = layout.runs();
  const bool plain = std::all_of(runs.begin(), runs.end(), [&](const auto& f) { return f == runs.front(); });
  if (plain && font && !layout.text().empty() && layout.text().find(u'\n') == std::u16string::npos &&
      cuttable({}, flags)) {
    const std::string text = layout.utf8Text();
    const Rect inner = inset(r, insets);
    // In a box of 100 by 20, text 150 wide that wraps to a height of 24 becomes one cut line; in a
    // box 30 high it stays wrapped. Wrapping mode 2 skips the height test.
    if (font->measure(text).w > inner.width() + 0.5 &&
        (layout.wordWrapping() == 2 || font->measureWrapped(text, inner.width()).h > inner.height() + 0.5)) {
      // The layout's own alignment may differ from ours, so a copy takes it over. The copy gets r,
      // not inner, because paintText applies the insets itself.
      TextAttributes a(*this);
      a.halign = std::uint8_t(layout.textAlignment());
      a.valign = std::uint8_t(layout.paragraphAlignment());
      return a.paintText(g, text, r, flags);
    }
  }
  Rect inner = inset(r, insets);
  Graphics::ClipScope clip(g, inner);
  g.setFont(font.get());
  g.setTextBrush(brush);
  const bool vertical = flags & StyleFlags::Vertical;
  Fit fit;
  if (flags & StyleFlags::ShrinkToFit) fit.shrink(g, inner, layout.size(), vertical);
  if (vertical) g.drawVerticalTextLayout(layout, inner);
  else g.drawTextLayout(layout, inner);
  return false;
}

Size TextAttributes::measure(const std::string& text, std::size_t n, std::uint32_t flags) const {
  if ((flags & StyleFlags::NoText) && n == 0) return {};
  Size t;
  // A character count overrides the text: the width is that of n letters A, whatever the text
  // holds.
  if (n > 0) t = font->measure(std::string(n, 'A'));
  else if (!text.empty()) t = font->measure(text);
  else t = {0, font->measure("A").h};
  return ceil({t.w + 2 * insets.w, t.h + 2 * insets.h});
}

Size TextAttributes::measureLayoutSize(const Background* b, Size laidOut, std::size_t n, std::uint32_t flags) const {
  if ((flags & StyleFlags::NoText) && n == 0) return {};
  const Size s = n == 0 ? ceil({laidOut.w + 2 * insets.w, laidOut.h + 2 * insets.h}) : measure({}, n, flags);
  return finish(s, b, flags);
}

Size TextAttributes::measureEmpty(const Background* b, const std::string& text, std::size_t n,
                                  std::uint32_t flags) const {
  return finish(measure(text, n, flags), b, flags);
}

Size TextAttributes::measureLayout(const Background* b, const CaretFormat& layout, std::size_t n,
                                   std::uint32_t flags) const {
  if (n > 0) return measureLayoutSize(b, {}, n, flags);
  // An empty layout is sized from the font like empty text, so it gets the same line height.
  if (layout.text().empty()) return finish(measure({}, 0, flags), b, flags);
  return measureLayoutSize(b, layout.size(), 0, flags);
}

std::unique_ptr<CaretFormat> TextAttributes::createLayout(const std::string& text) const {
  std::u16string t;
  KVLib::appendUtf16(t, text);
  auto layout = std::make_unique<CaretFormat>(t, KVLib::makeRef<CaretFormat::Impl>(font, brush));
  // Alignments outside the accepted range fall back to 0 instead of reaching the layout.
  layout->setTextAlignment(halign <= 3 ? halign : 0);
  layout->setParagraphAlignment(valign <= 2 ? valign : 0);
  return layout;
}

} // namespace KVUi
