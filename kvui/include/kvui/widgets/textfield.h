// TextField: the one-line text entry over a shared value model. It shows the model's value as
// text, writes the edited text back when an edit is committed (inside an edit gesture of its own:
// 'EDITBEGI', the model write, 'EDITCHNG', 'EDITEND ') and follows the model when it changes from
// elsewhere. While its own commit runs, the model's echo is ignored, so typed text stays as typed.
//
// PrefixTextField: a text field with a fixed-width number prefix ("007:") before the text and an
// optional modified mark (the "modified" font and a trailing "*").
#pragma once

#include <kvui/models/simplemodel.h>
#include <kvui/widgets/textview.h>
#include <kvui/widgets/valuemodelwidget.h>

#include <cstdint>
#include <memory>
#include <string>

namespace KVUi {

class TextField : public ValueModelWidget<AbstractTextEdit, ValueModel> {
public:
  using Base = ValueModelWidget<AbstractTextEdit, ValueModel>;

  // The model's value without a text form throws KVLib::bad_lexical_cast.
  TextField(std::shared_ptr<ValueModel> model, std::uint64_t widthInChars, std::uint32_t flags);
  TextField(const std::string& text, std::uint32_t flags);
  explicit TextField(std::uint32_t flags = 0);
  TextField(std::uint64_t widthInChars, std::uint32_t flags);
  ~TextField() override;

  // The edit gesture of the widget events; the text editing itself is textEditing.
  using Base::editing;
  bool textEditing() const noexcept { return AbstractTextEdit::editing(); }
  void endTextEdit() { AbstractTextEdit::endEdit(); }

  virtual void commitText(const std::string& text);
  // The model's value as text; empty without a model.
  virtual std::string displayText();
  void modelChanged(const ValueModelEvent& e) override;

  void commit(const std::string& text) override { commitText(text); }
  std::string modelText() override { return displayText(); }

private:
  void styleAsField();
};

class PrefixTextField : public TextField {
public:
  PrefixTextField();
  ~PrefixTextField() override;

  void setDigits(std::uint32_t digits);
  void setNumber(std::int64_t n) { m_number = n; }
  void setModified(bool on);
  std::uint32_t digits() const noexcept { return m_digits; }
  std::int64_t number() const noexcept { return m_number; }
  bool modified() const noexcept { return m_modified; }
  double prefixWidth() const noexcept { return m_prefixWidth; }
  const KVLib::Ref<Font>& modifiedFont() const noexcept { return m_modifiedFont; }
  // "007:" for 7 in three digits, the number in full when wider, dashes for -1; empty without digits.
  std::string prefixText() const;

  Size computeMinimalSize() override;
  void paintComponent(Graphics& g) override;
  Point toLayout(const Point& p) const override;
  void applyStyle(const Style& style) override;

private:
  double measurePrefix() const;

  std::int64_t m_number = 0;
  double m_prefixWidth = 0;
  std::uint32_t m_digits = 0;
  bool m_modified = false;
  KVLib::Ref<Font> m_modifiedFont;
  Font* m_layoutFont = nullptr;
};

} // namespace KVUi
