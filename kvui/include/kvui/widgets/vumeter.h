// VuMeter: a number model's value as a level. The "meter" element's background is painted into
// the meter, in its normal state where unlit and its active state where lit (split by clips, so a
// gradient stays put while the level moves), or as the matching frame of an image strip. A
// horizontal meter (flag 0x1) is the vertical one turned; 0x40 (vertical) and 0x11 (horizontal)
// reverse it along its length. No ballistics: it repaints when the model changes.
#pragma once

#include <kvui/widgets/rangedwidget.h>

#include <cstdint>
#include <memory>

namespace KVUi {

class VuMeter : public RangedWidget<Component>, public UseStyleFlags {
public:
  explicit VuMeter(std::shared_ptr<NumberModel> model, StyleFlags flags = {});
  ~VuMeter() override;

  bool isHorizontal() const noexcept { return hasStyleFlag(0x1); }
  // Flags & 0x51 is 0x11 or 0x40.
  bool isMirrored() const noexcept;
  const Point& inset() const noexcept { return m_inset; }
  const KVLib::Ref<Background>& meterBackground() const noexcept { return m_meter; }
  // The next styling reads it from the "meter" element again.
  void setMeterBackground(KVLib::Ref<Background> b) {
    m_meter = std::move(b);
    repaint();
  }

  void applyStyle(const Style& style) override;
  Size computeMinimalSize() override;
  std::uint8_t stretch() override;
  void paintComponent(Graphics& g) override;

private:
  Point m_inset{0, 0};
  KVLib::Ref<Background> m_meter;
};

} // namespace KVUi
