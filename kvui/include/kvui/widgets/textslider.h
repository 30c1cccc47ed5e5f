// TextSlider: a number shown as editable text. Dragging up raises it (one step per 5 units, ten
// with Shift), arrow keys and the wheel step it, Control+click resets the default, and typed text
// is committed when the focus goes. Each of these is one edit gesture of the widget events.
#pragma once

#include <kvui/widgets/rangedwidget.h>
#include <kvui/widgets/textview.h>

#include <cstdint>
#include <memory>
#include <string>

namespace KVUi {

class TextSlider : public RangedWidget<AbstractTextEdit> {
  using Base = RangedWidget<AbstractTextEdit>;

public:
  // Style flag kept for the product's wrappers.
  static constexpr std::uint32_t AlternateDrag = 0x1000000;

  TextSlider(std::shared_ptr<NumberModel> model, std::uint64_t textWidth, StyleFlags flags = {});
  ~TextSlider() override;

  // The widget gesture; typing is textEditing.
  using Base::editing;
  bool textEditing() const noexcept { return AbstractTextEdit::editing(); }
  int dragMode() const noexcept { return m_dragMode; }
  bool dragArmed() const noexcept { return m_dragArmed; }

  // Sets the model from the text; the number model's conversion error passes out.
  virtual void commitText(const std::string& text);
  // The model's value as text; empty without a model.
  virtual std::string displayText();
  void modelChanged(const ValueModelEvent& e) override;

  // A text that does not convert is dropped: the model's value is shown again.
  void commit(const std::string& text) override;
  std::string modelText() override { return displayText(); }

  void mousePressed(MouseEvent& e) override;
  void mouseReleased(MouseEvent& e) override;
  void mouseDragged(MouseEvent& e) override;
  void keyPressed(KeyEvent& e) override;
  void focusLost() override;

private:
  // False when a Control reset handled the event.
  bool arm(MouseEvent& e);

  int m_dragMode = 0;
  Point m_lastPoint;
  bool m_dragArmed = false;
};

} // namespace KVUi
