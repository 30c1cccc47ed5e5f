// ModCurveLabel: a small picture of a curve's steps, a filled polyline through the step values
// (filled towards the bottom, or towards the middle line for a signed curve), drawn with the
// pen and fill of the skin's "curve" element. The picture is cached and drawn again after a
// resize, a restyle, or curveChanged(); without a curve the label shows its text.
#pragma once

#include <kvplug/uix/curvesequence.h>

#include <kvui/graphics/bitmap.h>
#include <kvui/widgets/label.h>

#include <memory>

namespace KVPlug::Uix {

class ModCurveLabel : public KVUi::Label {
public:
  explicit ModCurveLabel(std::shared_ptr<ReadOnlySequence> curve);
  ~ModCurveLabel() override;

  const std::shared_ptr<ReadOnlySequence>& curve() const noexcept { return m_curve; }
  // The owner saw the curve change: the picture is drawn again.
  void curveChanged();
  bool hasPicture() const noexcept { return bool(m_picture); }
  const KVUi::Pen& curvePen() const noexcept { return m_pen; }

  void applyStyle(const KVUi::Style& style) override;
  KVUi::Size computeMinimalSize() override;
  void resized() override;
  void paintComponent(KVUi::Graphics& g) override;

private:
  std::shared_ptr<ReadOnlySequence> m_curve;
  KVUi::Pen m_pen;
  KVLib::Ref<KVUi::Brush> m_fill;
  KVLib::Ref<KVUi::Bitmap> m_picture;
};

} // namespace KVPlug::Uix
