#include <om/ui/widgets/previewpainter.h>

#include <kvui/components/component.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/types/color.h>

#include <utility>

namespace OM::Ui {

PreviewPainter::PreviewPainter(std::function<bool()> previewing) : m_previewing(std::move(previewing)) {}

std::optional<KVUi::Pen> PreviewPainter::builtinPen(int state) {
  const auto& names = KVUi::Color::names();
  switch (state) {
  case 0: {
    KVUi::LineStyle dashed;
    dashed.dashes = {1, 1};
    return KVUi::Pen(KVLib::makeRef<KVUi::SolidColor>(names.at("lime")), dashed, 2);
  }
  case 2:
    return KVUi::Pen(KVLib::makeRef<KVUi::SolidColor>(names.at("orange")), KVUi::LineStyle::solid(), 2);
  default:
    return std::nullopt;
  }
}

void PreviewPainter::applyStyle(const KVUi::Style& style) {
  style.element(
      [this](const KVUi::Style& element) {
        const KVUi::Pen plain = element.pen(*builtinPen(0), 0);
        for (int state = 0; state < states; ++state) {
          // A state without a built-in pen falls back to the plain one.
          const std::optional<KVUi::Pen> builtin = builtinPen(state);
          m_pens[std::size_t(state)] = state == 0 ? plain : element.pen(builtin ? *builtin : plain, std::uint16_t(state));
        }
      },
      "", "", "preview");
}

void PreviewPainter::paint(KVUi::Graphics& g, const KVUi::Rect& rect) {
  const int state = m_previewing && m_previewing() ? 2 : 0;
  std::optional<KVUi::Pen>& pen = m_pens[std::size_t(state)];
  if (!pen) pen = KVUi::Pen::defaultPen();
  g.setPen(*pen);
  const double half = pen->width / 2;
  g.paintRect(KVUi::Rect(rect.x1 + half, rect.y1 + half, rect.x2 - half, rect.y2 - half), KVUi::Graphics::Stroke);
}

void PreviewPainter::paint(KVUi::Graphics& g, const KVUi::Component& ancestor, KVUi::Component& component,
                           KVUi::Rect rect) {
  // Into the parent's coordinates, cut to what the ancestors show, then on up through the
  // ancestor itself.
  rect = component.visibleRect(component.rectToParent(rect));
  const KVUi::Component* c = &component;
  while (c != &ancestor && c->parent()) {
    c = c->parent();
    rect = c->rectToParent(rect);
  }
  paint(g, rect);
}

} // namespace OM::Ui
