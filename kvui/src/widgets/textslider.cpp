#include <kvui/widgets/textslider.h>

#include <kvlib/text/lexical.h>

namespace KVUi {

TextSlider::TextSlider(std::shared_ptr<NumberModel> model, std::uint64_t textWidth, StyleFlags flags)
    : Base(model, flags, model ? model->value().toString() : std::string(), std::size_t(textWidth), flags.flags),
      m_dragMode(flags.flags & AlternateDrag ? 1 : 0) {
  setStyleType("text");
  setStyleClasses({"ui-editor", "ui-text-field", "ui-text", "ui-text-slider"});
  setMouseOverride(true);
  setWheelOverride(true);
  // A left press arms a value drag, not a drag of the text.
  setDragEnabled(false);
}

TextSlider::~TextSlider() { setModel(nullptr); }

void TextSlider::commitText(const std::string& text) {
  if (!m_model) return;
  // A plain number model stores text unclamped: read the number here and set it through the
  // clamping setter. Models with values of their own read their own texts.
  if (m_model->value().get<std::int64_t>()) {
    m_model->setNumber(text.empty() ? m_model->defaultNumber() : KVLib::lexical_cast<std::int64_t>(text));
    return;
  }
  m_model->setValue(Value(text));
}

std::string TextSlider::displayText() { return m_model ? m_model->value().toString() : std::string(); }

void TextSlider::commit(const std::string& text) {
  try {
    commitText(text);
  } catch (const KVLib::bad_lexical_cast&) {
    // Typing ends in the focus change, where a conversion error has nowhere to go.
    setText(displayText());
  }
}

void TextSlider::modelChanged(const ValueModelEvent& e) {
  setText(displayText());
  m_changed = true;
  m_wheelRemainder = 0;
  repaint();
  if ((e.tag == ValueChangedTag || e.tag == listChanged) && editing()) {
    EditScope scope(*this);
    fireChange();
  }
}

bool TextSlider::arm(MouseEvent& e) {
  if (e.state.isControl()) {
    if (m_model) {
      EditScope scope(*this);
      m_changed = false;
      m_model->setNumber(m_model->defaultNumber());
    }
    return false;
  }
  endEdit();
  beginEdit();
  m_dragArmed = true;
  m_lastPoint = e.point;
  return true;
}

void TextSlider::mousePressed(MouseEvent& e) {
  AbstractTextEdit::mousePressed(e);
  if (e.button != 1) return;
  if (e.state.isControl() || !isDragEnabled()) arm(e);
}

void TextSlider::mouseDragged(MouseEvent& e) {
  if (!editing() && e.state.test(ButtonState::Left) && !arm(e)) return;
  const auto before = selection();
  AbstractTextEdit::mouseDragged(e);
  if (!editing() || !m_dragArmed) return;
  if (selection() != before) return;
  wheelStep((m_lastPoint.y - e.point.y) * 0.2, e.state);
  if (m_changed) m_lastPoint = e.point;
}

void TextSlider::mouseReleased(MouseEvent& e) {
  AbstractTextEdit::mouseReleased(e);
  if (e.state.test(ButtonState::Left)) return;
  m_dragArmed = false;
  endEdit();
}

void TextSlider::keyPressed(KeyEvent& e) {
  switch (e.key.special) {
  case Keys::Left:
  case Keys::Right:
    if (textEditing()) AbstractTextEdit::keyPressed(e);
    else Base::keyPressed(e);
    return;
  case Keys::Up:
  case Keys::Down: Base::keyPressed(e); return;
  case Tab:
  case Return:
  case Escape:
  case Enter: AbstractTextEdit::keyPressed(e); return;
  default:
    if (!textEditing()) {
      edit();
      setSelection(0, 0);
    }
    AbstractTextEdit::keyPressed(e);
  }
}

void TextSlider::focusLost() {
  {
    EditScope scope(*this);
    AbstractTextEdit::focusLost();
  }
  endEdit();
}

} // namespace KVUi
