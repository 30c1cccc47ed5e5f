// Fader: a handle sliding along a straight slide, horizontal (style flag 0x1) or vertical (the
// maximum at the top), over a number model. A press on the handle (anywhere on the slide with
// 0x2000000) grabs it and the pointer places the handle's centre; Control+press resets the
// default. Flags 0x10 or 0x40 reverse it. Keys and wheel come from the ranged base.
#pragma once

#include <kvui/widgets/rangedwidget.h>

#include <cstdint>
#include <memory>

namespace KVUi {

class Fader : public RangedWidget<Component>, public UseStyleFlags {
public:
  static constexpr std::uint32_t Horizontal = 0x1;
  static constexpr std::uint32_t GrabAnywhere = 0x2000000;

  explicit Fader(std::shared_ptr<NumberModel> model, StyleFlags flags = {});
  ~Fader() override;

  bool isHorizontal() const noexcept { return hasStyleFlag(Horizontal); }
  bool isReversed() const override { return hasStyleFlag(0x10) || hasStyleFlag(0x40); }
  // In bounds space.
  Rect handleRect() const;
  // The bounds less the slide inset.
  Rect slideRect() const;
  const Size& handleSize() const noexcept { return m_handleSize; }
  const Point& slideInset() const noexcept { return m_inset; }
  bool hovered() const noexcept { return m_hovered; }
  const KVLib::Ref<Background>& handleBackground() const noexcept { return m_handle; }
  const Pen& slidePen() const noexcept { return m_pen; }
  // The pointer's place along the slide, 0 to 100 (the handle's centre under it).
  double percentAt(const Point& p) const;

  void applyStyle(const Style& style) override;
  Size computeMinimalSize() override;
  std::uint8_t stretch() override { return isHorizontal() ? 1 : 2; }
  void paintComponent(Graphics& g) override;
  void mousePressed(MouseEvent& e) override;
  void mouseReleased(MouseEvent& e) override;
  void mouseMoved(MouseEvent& e) override;
  void mouseDragged(MouseEvent& e) override;
  void mouseEntered(MouseEvent& e) override { mouseMoved(e); }
  void mouseExited(MouseEvent& e) override;

private:
  void setHovered(bool on);

  Size m_handleSize{12, 12};
  Point m_inset{0, 0};
  KVLib::Ref<Background> m_handle;
  Pen m_pen;
  bool m_hovered = false;
};

} // namespace KVUi
