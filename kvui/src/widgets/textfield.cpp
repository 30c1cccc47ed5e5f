/*
 * Binds an editable text box to a value model, and adds a variant that paints a padded number
 * before the text and a star after modified text. Commits go into the model and then out as a
 * change event, while model changes come back as new display text unless an edit is under way. The
 * variant caches its prefix width, which enters the minimal size, the mapping of points and the
 * painted text area; these have to agree, or the caret would miss the pointer.
 */
#include <kvui/widgets/textfield.h>

#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

#include <string>

namespace KVUi {

TextField::TextField(std::shared_ptr<ValueModel> model, std::uint64_t widthInChars, std::uint32_t flags)
    : Base(model, model ? model->value().toString() : std::string(), std::size_t(widthInChars), flags) {
  styleAsField();
}

TextField::TextField(const std::string& text, std::uint32_t flags)
    : Base(std::make_shared<SimpleModel<std::string>>(text), text, text.size(), flags) {
  styleAsField();
}

TextField::TextField(std::uint32_t flags)
    : Base(std::make_shared<SimpleModel<std::string>>(), std::string(), std::size_t(0), flags) {
  styleAsField();
}

TextField::TextField(std::uint64_t widthInChars, std::uint32_t flags)
    : Base(std::make_shared<SimpleModel<std::string>>(), std::string(), std::size_t(widthInChars), flags) {
  styleAsField();
}

// Lets go of the model while this class's overrides are still in place; from a base destructor,
// virtual calls would no longer reach them.
TextField::~TextField() { setModel(nullptr); }

void TextField::styleAsField() {
  setStyleType("text");
  setStyleClasses({"ui-editor", "ui-text-field", "ui-text"});
}

void TextField::commitText(const std::string& text) {
  if (!m_model) return;
  // The scope has to live across setValue, so that modelChanged finds editing() true when the
  // model reports the new value.
  EditScope gesture(*this);
  m_model->setValue(Value(text));
  // Fired after the model is set, so listeners that read the model find the committed value.
  fireChange();
}

std::string TextField::displayText() { return m_model ? m_model->value().toString() : std::string(); }

void TextField::modelChanged(const ValueModelEvent&) {
  // Our own commit's echo: the text stays as the user typed it.
  if (Base::editing()) return;
  setText(displayText());
}

// ---- prefix field -------------------------------------------------------------------------------

PrefixTextField::PrefixTextField() : TextField(std::uint64_t(0), 0) {}

PrefixTextField::~PrefixTextField() = default;

double PrefixTextField::measurePrefix() const {
  if (m_digits == 0) return 0;
  const Font* f = m_attributes.font.get();
  // The two extra characters leave room for the colon and a little space: 4 digits reserve 6
  // characters.
  return f ? f->widthOfChars(m_digits + 2) : 0;
}

void PrefixTextField::setDigits(std::uint32_t digits) {
  if (digits == m_digits) return;
  m_digits = digits;
  m_prefixWidth = measurePrefix();
  forceRecompute();
}

void PrefixTextField::setModified(bool on) {
  if (on == m_modified) return;
  m_modified = on;
  // The star takes no part in the minimal size, so a repaint is enough here, while setDigits needs
  // a new layout.
  repaint();
}

std::string PrefixTextField::prefixText() const {
  if (m_digits == 0) return {};
  std::string s;
  // The number -1 shows as dashes. With 4 digits, 7 gives "0007:" and -1 gives "----:".
  if (m_number == -1) {
    s.assign(m_digits, '-');
  } else {
    s = std::to_string(m_number);
    if (s.size() < m_digits) s.insert(0, m_digits - s.size(), '0');
  }
  return s + ":";
}

Size PrefixTextField::computeMinimalSize() {
  Size s = TextField::computeMinimalSize();
  // A negative width means not measured yet and must not shrink the field.
  s.w += std::max(0.0, m_prefixWidth);
  return s;
}

Point PrefixTextField::toLayout(const Point& p) const {
  // Undoes the shift that painting applies: with a prefix 30 wide, x = 50 reaches the base class
  // as 20.
  return TextField::toLayout({p.x - std::max(0.0, m_prefixWidth), p.y});
}

void PrefixTextField::paintComponent(Graphics& g) {
  const Rect& b = bounds();
  paintBackground(g, b, 0, paintState());
  KVLib::Ref<Font> font = m_modified && m_modifiedFont ? m_modifiedFont : m_attributes.font;
  // The font pointer serves as a change mark, so the whole text is reformatted only when the font
  // in use switches.
  if (font && font.get() != m_layoutFont) {
    const std::size_t n = m_layout.text().size();
    m_layout.applyFormat(KVLib::makeRef<CaretFormat::Impl>(font, m_attributes.brush), 0, n);
    m_layoutFont = font.get();
  }
  if (m_prefixWidth < 0) m_prefixWidth = measurePrefix();
  if (m_prefixWidth != 0)
    m_attributes.paintText(g, prefixText(), Rect(b.x1, b.y1, b.x1 + m_prefixWidth, b.y2), 0);
  const Size in = m_attributes.insets;
  const Rect area(b.x1 + in.w + m_prefixWidth, b.y1 + in.h, b.x2 - in.w, b.y2 - in.h);
  paintText(g, area, textEditing() && caretVisible());
  if (m_modified) {
    const double w = font ? font->textWidth(text()) : 0;
    // The box starts where the text ends, and paintText adds its inset, which sets the star a
    // little apart.
    m_attributes.paintText(g, "*", Rect(area.x1 + w, b.y1, b.x2, b.y2), 0);
  }
}

void PrefixTextField::applyStyle(const Style& style) {
  TextField::applyStyle(style);
  // Starts from the font just styled by the base class, so that call has to come first.
  KVLib::Ref<Font> modified = m_attributes.font;
  style.element([&](const Style& s) { s.font(modified, m_attributes.font); }, "", "", "modified");
  m_modifiedFont = modified;
  // The cached width depends on the font, so a changed style calls for a new measurement.
  if (style.changed()) m_prefixWidth = measurePrefix();
}

} // namespace KVUi
