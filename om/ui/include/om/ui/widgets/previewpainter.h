// The frame that marks the preview target inside the view that shows it (a slot's controls, the
// region list and key map, the matrix grid): dashed lime while the target waits for a file, solid
// orange while a preview is installed. The skin restyles it through the element "preview" with
// its plain and active states. The owning view asks whether its kind of target is previewed,
// forwards its applyStyle and paints the target's rectangle. UI thread only.
#pragma once

#include <kvui/graphics/background.h>
#include <kvui/types/geometry.h>

#include <array>
#include <functional>
#include <optional>

namespace KVUi {
class Component;
class Graphics;
class Style;
} // namespace KVUi

namespace OM::Ui {

class PreviewPainter {
public:
  // Plain, "over" and "active": the pens by style state.
  static constexpr int states = 3;

  // previewing answers whether a preview is installed (the editor's Preview::previewing); the
  // widgets stand below the editor's core, so the owner hands the question in.
  explicit PreviewPainter(std::function<bool()> previewing);

  // The pens of the element "preview" under the owner's style, over the built-in look.
  void applyStyle(const KVUi::Style& style);
  // Strokes the frame inside the rectangle: the active pen while previewing, else the plain one.
  void paint(KVUi::Graphics& g, const KVUi::Rect& rect);
  // The rectangle in the component's coordinates, cut to what the component's ancestors leave
  // visible and carried up through the ancestor into the coordinates the graphics paints in.
  void paint(KVUi::Graphics& g, const KVUi::Component& ancestor, KVUi::Component& component, KVUi::Rect rect);

  const std::optional<KVUi::Pen>& pen(int state) const { return m_pens.at(std::size_t(state)); }
  // The built-in pen of the state; none for "over".
  static std::optional<KVUi::Pen> builtinPen(int state);

private:
  std::function<bool()> m_previewing;
  std::array<std::optional<KVUi::Pen>, states> m_pens;
};

} // namespace OM::Ui
