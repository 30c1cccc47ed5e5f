// The text part of a text view's look: TextAttributes (graphics/font.h) with the brushes of the
// caret (and drop mark) and of the selection.
#pragma once

#include <kvui/graphics/background.h>
#include <kvui/graphics/font.h>

namespace KVUi {

struct TextViewAttributes : TextAttributes {
  // Black, and a half-transparent pale blue, until a style says otherwise.
  KVLib::Ref<Brush> caretBrush;
  KVLib::Ref<Brush> selectionBrush;

  TextViewAttributes();
  // The text's attributes, then the fill of the "caret" element and the active fill of "select".
  void applyStyle(const Style& style);
};

} // namespace KVUi
