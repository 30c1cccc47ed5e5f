// Small components in the colour of the slot a slot editor edits: a dot, a label washed with the
// colour from its left edge, and a toolbar row with a coloured mark at its left end. They read
// the colour through the editor at paint time and repaint (the label and toolbar only their left
// square) when an 'EDITCHNG' changed it. The wash and the mark are the "mask" element's brush
// alpha, by default white fading from 0.6 to nothing at 70 % (diagonal for the toolbar).
#pragma once

#include <kvui/components/layouts.h>
#include <kvui/graphics/background.h>
#include <kvui/models/event.h>
#include <kvui/types/color.h>
#include <kvui/widgets/label.h>

#include <memory>

namespace OM::Ui {

class SlotEditor;

// The default mask: a horizontal gradient of white at alpha 153 to 0 at 0.7, turned by angle.
KVLib::Ref<KVUi::Brush> defaultSlotMask(double angle);

class ColorDot : public KVUi::Component {
public:
  explicit ColorDot(SlotEditor& slot);
  ~ColorDot() override;
  void applyStyle(const KVUi::Style& style) override;
  KVUi::Size computeMinimalSize() override;
  void paintComponent(KVUi::Graphics& g) override;
  const KVUi::Point& inset() const noexcept { return m_inset; }

private:
  SlotEditor& m_slot;
  KVUi::Color m_seen;
  KVUi::Point m_inset;
  KVUi::Event::Registration m_listener;
};

class SlotLabel : public KVUi::Label {
public:
  SlotLabel(SlotEditor& slot, std::shared_ptr<KVUi::ValueModel> model, std::uint64_t textWidth, std::uint32_t flags);
  // Shows the slot's name.
  SlotLabel(SlotEditor& slot, std::uint64_t textWidth, std::uint32_t flags);
  ~SlotLabel() override;
  void applyStyle(const KVUi::Style& style) override;
  void paintBackground(KVUi::Graphics& g, const KVUi::Rect& r, int value, std::uint8_t state) override;
  const KVLib::Ref<KVUi::Brush>& mask() const noexcept { return m_mask; }

private:
  SlotEditor& m_slot;
  KVUi::Color m_seen;
  KVUi::Event::Registration m_listener;
  KVLib::Ref<KVUi::Brush> m_mask;
};

class Toolbar : public KVUi::Panel {
public:
  explicit Toolbar(SlotEditor& slot);
  ~Toolbar() override;
  void applyStyle(const KVUi::Style& style) override;
  void paintAll(KVUi::Graphics& g) override;
  const KVLib::Ref<KVUi::Brush>& mask() const noexcept { return m_mask; }
  const KVUi::Point& maskPosition() const noexcept { return m_position; }

private:
  SlotEditor& m_slot;
  KVUi::Color m_seen;
  KVUi::Point m_position{1, 1};
  KVUi::Event::Registration m_listener;
  KVLib::Ref<KVUi::Brush> m_mask;
};

} // namespace OM::Ui
