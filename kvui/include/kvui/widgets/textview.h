// TextView: a text area of any length with a caret and a selection, selected with mouse and keys,
// typed into and deleted from. Positions are UTF-16 indices of the layout's text; every interface
// speaks UTF-8. The caret sits on the leading or trailing edge of a cluster (a letter with its
// combining marks, a surrogate pair), so no move splits one. Every change of the text reaches the
// listeners as 'TEXTINSE' or 'TEXTDELE'. With ReadOnly the view is a viewer in which text can
// still be selected. Selection and caret are painted only while the view has the keyboard focus.
//
// AbstractTextEdit: a one-line field with an edit cycle: inert until an edit begins (on focus, or
// on the click its flags name); the edit ends when the focus goes, committing the text to the
// owner (Enter, or by default) or putting back the text it began with (Escape). A caret blinks
// every 600 ms while it runs.
//
// Both are reference counted: make them with new and hold them by Ref. UI thread only.
#pragma once

#include <kvui/components/component.h>
#include <kvui/graphics/caretformat.h>
#include <kvui/loop/timer.h>
#include <kvui/widgets/textattributes.h>
#include <kvui/widgets/valuemodelwidget.h>

#include <memory>
#include <optional>
#include <string>

namespace KVUi {

class TextView;

namespace Tags {
inline constexpr std::uint64_t textInserted = Event::tag("TEXTINSE");
inline constexpr std::uint64_t textDeleted = Event::tag("TEXTDELE");
inline constexpr std::uint64_t editDone = Event::tag("EDITDONE");
} // namespace Tags

struct TextViewEvent : Event::Object<TextView> {
  std::string text;           // 'TEXTDELE': the removed text
  std::size_t position = 0;   // UTF-16
  std::size_t length = 0;     // 'TEXTINSE': UTF-16 units inserted; 'TEXTDELE': bytes of text
};

class TextView : public Component, public Event::Source<TextViewEvent>, public UseStyleFlags {
public:
  enum CaretMove : int {
    Left, Right, Up, Down, LeftChar, RightChar, LeftWord, RightWord, Home, End, First, Last,
    AbsoluteLeading, AbsoluteTrailing, All,
  };
  // Key codes the view reads.
  enum Key : std::uint8_t {
    Backspace = 1, Tab = 2, Return = 4, Escape = 6, EndKey = 9, HomeKey = 10, LeftKey = 11, UpKey = 12,
    RightKey = 13, DownKey = 14, PageUp = 15, PageDown = 16, Enter = 19, Delete = 22,
  };

  explicit TextView(const std::string& text = {}, std::uint32_t flags = 0);

  void setText(const std::string& text);
  // Takes the other's text and formats, keeping alignment, wrapping, box and caret; reported as
  // the old text deleted and the new one inserted at 0.
  void replaceLayout(CaretFormat&& layout);
  void restoreLayout(CaretFormat&& layout);
  std::string text() const;
  std::string selectedText() const;
  std::pair<std::size_t, std::size_t> selection() const { return m_layout.selection(); }
  void setSelection(std::size_t start, std::size_t end);
  // The inserted text takes the format of the character before position. Returns the UTF-16
  // units inserted. The caret does not move.
  std::size_t insertText(std::size_t position, const std::string& utf8);
  std::size_t insertAtCaret(const std::string& utf8) { return insertText(caret(), utf8); }
  // std::out_of_range "invalid string position" beyond the text; count is clamped.
  void deleteText(std::size_t position, std::size_t count);
  void deleteAtCaret(std::size_t count) { deleteText(caret(), count); }
  void deleteSelection();
  // Whether the caret or the anchor moved.
  bool moveCaret(CaretMove command, std::size_t advance, bool extend, bool updateCaretFormat);
  void caretToPoint(const Point& p, bool extend, bool updateCaretFormat);
  // The absolute caret.
  std::size_t caret() const noexcept { return m_layout.caret.position + m_layout.caret.trailing; }
  const EditableCaretFormat& layout() const noexcept { return m_layout; }
  const Point& scroll() const noexcept { return m_scroll; }
  void setWrapMode(int mode) { m_layout.setWordWrapping(mode); }
  int wrapMode() const noexcept { return m_layout.wordWrapping(); }
  void setWordWrap(bool on) { setWrapMode(on ? 0 : 2); }
  bool isWordWrap() const noexcept { return wrapMode() != 2; }
  void setTextWidth(std::optional<std::size_t> n) { m_textWidth = n; }
  void setDropPosition(std::size_t p) { m_dropPosition = p; repaint(); }
  TextViewAttributes& attributes() noexcept { return m_attributes; }
  const TextViewAttributes& attributes() const noexcept { return m_attributes; }
  bool hasFocus() const noexcept { return m_focused; }
  bool isReadOnly() const noexcept { return hasStyleFlag(StyleFlags::ReadOnly); }

  void paintText(Graphics& g, const Rect& r, bool showCaret);
  // The UTF-16 position a drop at p (bounds space) would insert at.
  std::any locationAt(const Point& p) override;
  // The drop mark at the location's position; none clears it.
  void showLocation(const DropLocation* location) override;
  std::size_t dropPosition() const noexcept { return m_dropPosition; }
  // The context menu (select all, cut, copy, paste) at p, bounds space.
  void showContextMenu(const Point& p);
  virtual void caretMoved() {}
  virtual Point toLayout(const Point& p) const;

  // The component's style and the text view attributes; the whole text takes their format.
  void applyStyle(const Style& style) override;
  Size computeMinimalSize() override;
  void paintComponent(Graphics& g) override;
  void resized() override;
  void mousePressed(MouseEvent& e) override;
  void mouseDragged(MouseEvent& e) override;
  void mouseReleased(MouseEvent& e) override;
  void keyPressed(KeyEvent& e) override;
  void textInput(InputEvent& e) override;
  void focusGained() override { m_focused = true; repaint(); }
  void focusLost() override { m_focused = false; repaint(); }

protected:
  void fireText(std::uint64_t tag, std::size_t position, std::size_t length, std::string text = {});
  // Typing at the caret: the selection goes, the text goes in, the caret steps over it.
  void typeText(const std::u32string& text);

  EditableCaretFormat m_layout;
  TextViewAttributes m_attributes;

private:
  friend struct TextViewTransfer;
  void align(bool trailing, bool skipZeroWidth);
  bool wrapsAfter(std::size_t start, std::size_t length) const;

  Point m_scroll;
  Point m_pressPoint;
  std::size_t m_dropPosition = std::size_t(-1);
  std::optional<std::size_t> m_textWidth;
  bool m_selecting = false;
  bool m_pressedInSelection = false;
  bool m_focused = false;
};

class AbstractTextEdit : public TextView, public HasTextWidth {
public:
  static constexpr std::uint64_t blinkMs = 600;

  AbstractTextEdit(const std::string& text, std::size_t widthInChars, std::uint32_t flags);
  ~AbstractTextEdit() override;

  virtual void commit(const std::string& text) = 0;
  virtual std::string modelText() = 0;

  void edit();
  void endEdit();
  bool editing() const noexcept { return m_editing; }
  bool caretVisible() const noexcept { return m_caretVisible; }
  bool blinking() const noexcept { return m_blink && m_blink->running(); }
  void setDefaultCommit(bool on) noexcept { m_defaultCommit = on; }
  std::uint64_t textWidth() const override { return m_widthInChars; }

  void caretMoved() override { m_caretVisible = true; }
  Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 1; }
  void paintComponent(Graphics& g) override;
  void mousePressed(MouseEvent& e) override;
  void keyPressed(KeyEvent& e) override;
  void textInput(InputEvent& e) override;
  void focusGained() override;
  void focusLost() override;
  void notify(const Event::Object<Component>& event) override;

protected:
  // Drops the keyboard focus, which ends the edit.
  virtual void dropFocus();

private:
  std::unique_ptr<Timer> m_blink;
  std::unique_ptr<CaretFormat> m_snapshot;
  std::size_t m_widthInChars;
  Event::Registration m_onChange;
  bool m_defaultCommit = true;
  bool m_commit = false;
  bool m_editing = false;
  bool m_caretVisible = true;
};

} // namespace KVUi
