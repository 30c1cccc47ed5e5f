/*
 * Shows a curve as a small picture in a label. The outline is rendered once into a bitmap and
 * copied at each paint until curveChanged(), a resize or a new style drops it. Nothing here
 * watches the curve, so whoever alters it has to call curveChanged(). With no curve or an empty
 * one, the plain label is painted.
 */
#include <kvplug/uix/views/curvelabel.h>

#include <kvui/graphics/graphics.h>
#include <kvui/graphics/path.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>

namespace KVPlug::Uix {

ModCurveLabel::ModCurveLabel(std::shared_ptr<ReadOnlySequence> curve)
    : KVUi::Label(std::string(), 0, 0x1000), m_curve(std::move(curve)) {
  addStyleClass("mod-curve-label");
}

ModCurveLabel::~ModCurveLabel() = default;

void ModCurveLabel::curveChanged() {
  m_picture = nullptr;
  repaint();
}

void ModCurveLabel::resized() {
  KVUi::Label::resized();
  m_picture = nullptr;
}

void ModCurveLabel::applyStyle(const KVUi::Style& style) {
  KVUi::Label::applyStyle(style);
  // The old pen and brush are kept so that only a real difference causes a repaint.
  const KVUi::Pen pen = m_pen;
  const KVLib::Ref<KVUi::Brush> fill = m_fill;
  style.element(
      [this](const KVUi::Style& s) {
        s.applyPen(m_pen, KVUi::Pen::defaultPen());
        s.fillBrush(m_fill, {});
      },
      "curve", "", std::vector<std::string>{});
  m_picture = nullptr;
  if (!(pen == m_pen) || fill != m_fill) repaint();
}

KVUi::Size ModCurveLabel::computeMinimalSize() {
  const KVUi::Size s = KVUi::Label::computeMinimalSize();
  return {std::max(s.w, 10.0), std::max(s.h, 10.0)};
}

void ModCurveLabel::paintComponent(KVUi::Graphics& g) {
  const std::size_t n = m_curve ? std::size_t(m_curve->size()) : 0;
  if (n == 0) {
    KVUi::Label::paintComponent(g);
    return;
  }
  const KVUi::Rect& b = bounds();
  const KVUi::Size in = attributes().insets;
  const double w = std::max(1.0, b.width() - 2 * in.w), h = std::max(1.0, b.height() - 2 * in.h);
  if (!m_picture) {
    KVUi::Graphics off(w, h, 0, g.scale());
    const double d = m_pen.width;
    // Serves as both baseline and height of the value 1: with h = 20, a signed curve gets 10 and
    // runs from 0 to 20.
    const double e = m_curve->signed_values() ? h / 2 : h;
    auto v = [this](std::size_t i) { return m_curve->value(i); };
    KVUi::Path path;
    // The sides lie one pen width outside the bitmap, so their strokes stay invisible.
    path.moveTo({-d, e});
    path.lineTo({-d, e - v(0) * e});
    // With w = 40 and four values the points lie at 0, 10, 20 and 30; the last value is held to
    // the right edge.
    for (std::size_t i = 0; i < n; ++i) path.lineTo({double(i) * w / double(n), e - v(i) * e});
    path.lineTo({w + d, e - v(n - 1) * e});
    path.lineTo({w + d, e});
    path.closeFigure();
    off.setPen(m_pen);
    if (m_fill) {
      off.setFill(m_fill);
      off.paintPath(path, KVUi::Graphics::FillAndStroke);
    } else {
      off.paintPath(path, KVUi::Graphics::Stroke);
    }
    m_picture = off.toBitmap();
  }
  g.drawBitmap(*m_picture, KVUi::Rect(b.x1 + in.w, b.y1 + in.h, b.x1 + in.w + w, b.y1 + in.h + h), KVUi::Point(0, 0));
}

} // namespace KVPlug::Uix
