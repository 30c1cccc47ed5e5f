#include <kvui/widgets/textview.h>

#include <kvui/components/frame.h>
#include <kvui/components/transferhandler.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/platform.h>
#include <kvui/widgets/menu.h>

#include <kvlib/text/utf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace KVUi {

namespace {

constexpr std::size_t farEnd = std::numeric_limits<std::size_t>::max();

std::u16string utf16(const std::string& s) {
  std::u16string out;
  KVLib::appendUtf16(out, s);
  return out;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
bool isBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

Rect inset(const Rect& r, Size in) { return {r.x1 + in.w, r.y1 + in.h, r.x2 - in.w, r.y2 - in.h}; }

} // namespace

// Plain text in and out of every text view: the selection (or the whole text) goes out, what comes
// in replaces the selection at the caret, or the whole text when dropped.
struct TextViewTransfer final : TransferHandler {
  static const DataFlavour& text() { return PlatformTransferable::TextFlavour::instance(); }
  static TextView* view(const TransferSupport& s) { return dynamic_cast<TextView*>(s.component); }

  Transfer canImport(TransferSupport& s) override {
    TextView* v = view(s);
    if (!v || v->isReadOnly() || !s.transferable || !s.transferable->isDataFlavourSupported(text())) return Transfer::None;
    if (s.sourceActions == 0 || allows(s.sourceActions, Transfer::Copy)) return Transfer::Copy;
    return allows(s.sourceActions, Transfer::Move) ? Transfer::Move : Transfer::None;
  }
  Transfer import(TransferSupport& s) override {
    TextView* v = view(s);
    if (!v || !s.transferable) return Transfer::None;
    const std::string t = std::any_cast<std::string>(s.transferable->data(text()));
    const bool drop = s.kind == 0;
    if (drop) v->moveCaret(TextView::All, 0, true, true);
    v->deleteSelection();
    const std::size_t n = v->insertAtCaret(t);
    if (drop) v->moveCaret(TextView::All, 0, true, true);
    else v->moveCaret(TextView::RightChar, n, false, true);
    return s.action != Transfer::None ? s.action : Transfer::Copy;
  }
  void dropDone(TransferSupport& s, Transfer action) override {
    TextView* v = view(s);
    if (v && action != Transfer::None && s.kind == 0) {
      v->requestFocus();
      v->moveCaret(TextView::All, 0, true, true);
    }
    TransferHandler::dropDone(s, action);
  }
  std::unique_ptr<Transferable> create(Component& c) override {
    auto* v = dynamic_cast<TextView*>(&c);
    if (!v) return nullptr;
    // A drag that starts as a mouse selection carries nothing.
    const bool dragging = v->isAttached() && v->frame() && v->frame()->isStartingDrag();
    if (v->m_selecting || (dragging && !v->m_pressedInSelection)) return nullptr;
    auto [start, end] = v->selection();
    std::string t = start == end ? v->text() : v->selectedText();
    if (t.empty()) return nullptr;
    return std::make_unique<SimpleSelection<std::string>>(text(), std::move(t));
  }
  void exportDone(TransferSupport& s, Transfer action) override {
    TextView* v = view(s);
    // The moved or cut text leaves the view.
    if (v && action == Transfer::Move && !v->isReadOnly()) v->deleteSelection();
    TransferHandler::exportDone(s, action);
  }
  static TextViewTransfer& instance() {
    static const KVLib::Ref<TextViewTransfer> one = KVLib::makeRef<TextViewTransfer>();
    return *one;
  }
};

TextView::TextView(const std::string& text, std::uint32_t flags)
    : UseStyleFlags(flags), m_layout(utf16(text), KVLib::makeRef<CaretFormat::Impl>()) {
  addStyleClass("ui-textview");
  addStyleClass("ui-editor");
  setMouseOverride(true);
  setKeyOverride(true);
  setInputOverride(true);
  // A click does not focus a plain view.
  setFocusable(false);
  setTransferHandler(&TextViewTransfer::instance());
  // A press in the selection followed by a drag moves or copies it.
  setDragEnabled(true);
}

std::any TextView::locationAt(const Point& p) {
  CaretFormat::HitTestMetrics m;
  const auto [inside, trailing] = m_layout.hitTestPoint(toLayout(p), &m);
  (void)inside;
  // Past the whole cluster (a surrogate pair is one).
  return std::size_t(m.textPosition + (trailing ? std::max<std::size_t>(m.length, 1) : 0));
}

void TextView::showLocation(const DropLocation* location) {
  std::size_t p = std::size_t(-1);
  if (location)
    if (const auto* v = std::any_cast<std::size_t>(&location->value)) p = *v;
  if (p == m_dropPosition) return;
  m_dropPosition = p;
  repaint();
}

void TextView::showContextMenu(const Point& p) {
  TransferHandler* h = transferHandler();
  if (!h) return;
  KVLib::Ref<TextView> self(this);
  auto menu = KVLib::makeRef<Menu>(0u);
  menu->add(Menu::Item(Value(std::string("Select all"))))->setAction([self] { self->moveCaret(All, 0, true, true); });
  menu->add(Menu::Item(Value(std::string("Cut"))))
      ->setAction([self] { TransferHandler::cut(*self); })
      .setEnabledTest([self] { return !self->isReadOnly(); });
  menu->add(Menu::Item(Value(std::string("Copy"))))->setAction([self] { TransferHandler::copy(*self); });
  menu->add(Menu::Item(Value(std::string("Paste"))))
      ->setAction([self] { TransferHandler::paste(*self); })
      .setEnabledTest([self, handler = KVLib::Ref<TransferHandler>(h)] {
        if (self->isReadOnly()) return false;
        std::unique_ptr<Transferable> t = getClipboard();
        if (!t) return false;
        TransferSupport s;
        s.component = self.get();
        s.sourceActions = transferBit(Transfer::Copy);
        s.kind = 1;
        s.transferable = t.get();
        return handler->canImport(s) != Transfer::None;
      });
  menu->showAt({this, p});
}

void TextView::fireText(std::uint64_t tag, std::size_t position, std::size_t length, std::string text) {
  TextViewEvent e;
  e.source = this;
  e.tag = tag;
  e.text = std::move(text);
  e.position = position;
  e.length = length;
  Event::Source<TextViewEvent>::fire(e);
}

std::string TextView::text() const { return KVLib::toUtf8(m_layout.text()); }

std::string TextView::selectedText() const {
  auto [s, e] = selection();
  return KVLib::toUtf8(m_layout.text(), s, e - s);
}

void TextView::setText(const std::string& t) {
  std::unique_ptr<CaretFormat> l = m_attributes.createLayout(t);
  replaceLayout(std::move(*l));
  repaint();
}

void TextView::replaceLayout(CaretFormat&& layout) {
  const std::string old = text();
  m_layout.takeOver(std::move(layout));
  fireText(Tags::textDeleted, 0, old.size(), old);
  fireText(Tags::textInserted, 0, m_layout.text().size());
  m_scroll = {};
}

void TextView::restoreLayout(CaretFormat&& layout) {
  replaceLayout(std::move(layout));
  repaint();
}

void TextView::setSelection(std::size_t start, std::size_t end) {
  moveCaret(AbsoluteLeading, start, false, true);
  moveCaret(AbsoluteLeading, end, true, true);
}

std::size_t TextView::insertText(std::size_t position, const std::string& utf8) {
  const std::u16string t = utf16(utf8);
  position = std::min(position, m_layout.text().size());
  m_layout.insert(position, t);
  fireText(Tags::textInserted, position, t.size());
  return t.size();
}

void TextView::deleteText(std::size_t position, std::size_t count) {
  if (position > m_layout.text().size()) throw std::out_of_range("invalid string position");
  count = std::min(count, m_layout.text().size() - position);
  const std::string removed = KVLib::toUtf8(m_layout.text(), position, count);
  m_layout.erase(position, count);
  fireText(Tags::textDeleted, position, removed.size(), removed);
}

void TextView::deleteSelection() {
  auto [s, e] = selection();
  if (s == e) return;
  deleteText(s, e - s);
  moveCaret(AbsoluteLeading, s, false, true);
  repaint();
}

void TextView::align(bool trailing, bool skipZeroWidth) {
  auto& c = m_layout.caret;
  const CaretFormat::Caret cluster = m_layout.normalizeCaret({c.position, 0}, true, false);
  c.position = cluster.position;
  c.trailing = trailing ? cluster.trailing : 0;
  if (skipZeroWidth) {
    CaretFormat::HitTestMetrics m;
    m_layout.hitTestPosition(cluster.position, false, &m);
    const bool breakChar = cluster.position < m_layout.text().size() && isBreak(m_layout.text()[cluster.position]);
    if (m.width == 0 || breakChar) {
      c.position += c.trailing;
      c.trailing = 0;
    }
  }
}

bool TextView::wrapsAfter(std::size_t start, std::size_t length) const {
  // Where a line may wrap: after blanks, line breaks and hyphens.
  const std::u16string& t = m_layout.text();
  const std::size_t last = start + length - 1;
  if (last >= t.size()) return true;
  const char16_t ch = t[last];
  return ch == u' ' || ch == u'\t' || isBreak(ch) || ch == u'-' || ch == 0x3000;
}

bool TextView::moveCaret(CaretMove command, std::size_t advance, bool extend, bool updateFormat) {
  auto& c = m_layout.caret;
  const std::u16string& t = m_layout.text();
  const std::size_t abs = caret();
  const std::size_t oldCaret = abs, oldAnchor = m_layout.anchor;
  auto charAt = [&](std::size_t p) -> char16_t { return p < t.size() ? t[p] : 0; };
  switch (command) {
  case Left:
    if (abs > 0) {
      c.position = abs - 1;
      align(false, true);
      if (charAt(caret()) == u'\n' && caret() > 0) {
        c.position = caret() - 1;
        align(false, true);
      }
    }
    break;
  case Right:
    c.position = abs;
    align(true, true);
    if (charAt(caret()) == u'\n') {
      c.position = caret() + 1;
      align(false, true);
    }
    break;
  case Up:
  case Down: {
    const auto lines = m_layout.lineMetrics();
    if (lines.empty()) break;
    auto [index, start] = CaretFormat::lineOf(lines, c.position);
    std::size_t target;
    if (command == Up) {
      if (index == 0) break;
      target = start - lines[index - 1].length;
    } else {
      if (index + 1 >= lines.size()) break;
      target = start + lines[index].length;
    }
    const double x = m_layout.hitTestPosition(c.position, c.trailing > 0).x;
    const double y = m_layout.hitTestPosition(target, false).y;
    CaretFormat::HitTestMetrics m;
    m_layout.hitTestPoint({x, y}, &m);
    c.position = m.textPosition;
    c.trailing = 0;
    break;
  }
  case LeftChar:
    c.position = abs - std::min(abs, advance);
    c.trailing = 0;
    break;
  case RightChar: {
    c.position = abs + advance;
    c.trailing = 0;
    const CaretFormat::Caret cl = m_layout.normalizeCaret({c.position, 0}, true, false);
    c.position = std::min(c.position, cl.position + cl.trailing);
    break;
  }
  case LeftWord: {
    std::size_t end = 0;
    c.position = 0;
    c.trailing = 0;
    for (const auto& k : m_layout.clusterMetrics()) {
      const std::size_t start = end;
      end += k.length;
      if (!wrapsAfter(start, k.length)) continue;
      if (end >= abs) break;
      c.position = end;
    }
    break;
  }
  case RightWord: {
    std::size_t start = 0;
    for (const auto& k : m_layout.clusterMetrics()) {
      c.position = start;
      c.trailing = k.length;
      if (start >= abs && wrapsAfter(start, k.length)) break;
      start += k.length;
    }
    break;
  }
  case Home: {
    const auto lines = m_layout.lineMetrics();
    if (lines.empty()) break;
    const std::size_t at = (abs >= t.size() && c.position > 0) ? c.position - 1 : c.position;
    c.position = CaretFormat::lineOf(lines, at).second;
    c.trailing = 0;
    break;
  }
  case End: {
    const auto lines = m_layout.lineMetrics();
    if (lines.empty()) break;
    auto [index, start] = CaretFormat::lineOf(lines, c.position);
    std::size_t length = std::min(lines[index].length, t.size() - std::min(start, t.size()));
    while (length > 0 && isBreak(t[start + length - 1])) --length;
    c.trailing = std::min<std::size_t>(length, 1);
    c.position = start + length - c.trailing;
    align(true, false);
    break;
  }
  case First:
    c.position = 0;
    c.trailing = 0;
    break;
  case Last:
  case All:
    if (command == All) {
      m_layout.anchor = 0;
      extend = true;
    }
    c.position = farEnd;
    c.trailing = 0;
    align(true, false);
    break;
  case AbsoluteLeading:
    c.position = advance;
    c.trailing = 0;
    break;
  case AbsoluteTrailing:
    c.position = advance;
    c.trailing = 0;
    align(true, false);
    break;
  }
  if (!extend) m_layout.anchor = caret();
  if (caret() == oldCaret && m_layout.anchor == oldAnchor) return false;
  if (updateFormat) m_layout.updateCaretFormat();
  const double x = m_layout.hitTestPosition(caret(), false).x;
  const double w = bounds().width() - 2 * m_attributes.insets.w;
  if (x < m_scroll.x) m_scroll.x = x;
  else if (x > m_scroll.x + w) m_scroll.x = x - w;
  repaint();
  caretMoved();
  return true;
}

Point TextView::toLayout(const Point& p) const {
  return {p.x - bounds().x1 - m_attributes.insets.w + m_scroll.x, p.y - bounds().y1 - m_attributes.insets.h + m_scroll.y};
}

void TextView::caretToPoint(const Point& p, bool extend, bool updateFormat) {
  CaretFormat::HitTestMetrics m;
  const auto [inside, trailing] = m_layout.hitTestPoint(toLayout(p), &m);
  (void)inside;
  moveCaret(trailing ? AbsoluteTrailing : AbsoluteLeading, m.textPosition, extend, updateFormat);
}

void TextView::paintText(Graphics& g, const Rect& r, bool showCaret) {
  Graphics::ClipScope clip(g, g.clipBounds().clampedTo(r));
  Graphics::TransformScope move(g, Matrix::translation(r.x1 - m_scroll.x, r.y1 - m_scroll.y));
  auto [s, e] = selection();
  const auto runs = m_layout.hitTestRange(s, e - s, Point(0, 0));
  if (m_focused) {
    g.setAntialias(0);
    if (s != e) {
      g.setFill(m_attributes.selectionBrush);
      for (const auto& run : runs) g.paintRect(Rect({run.left, run.top}, Size(run.width, run.height)), Graphics::Fill);
    }
    if (showCaret) {
      g.setFill(m_attributes.caretBrush);
      g.paintRect(m_layout.caretRect(), Graphics::Fill);
    }
  }
  if (m_dropPosition != std::size_t(-1)) {
    g.setAntialias(0);
    g.setFill(m_attributes.caretBrush);
    g.paintRect(m_layout.CaretFormat::caretRect({m_dropPosition, 0}), Graphics::Fill);
  }
  g.setAntialias(1);
  g.setTextBrush(m_attributes.brush);
  g.setFont(m_attributes.font.get());
  m_layout.draw(g);
  if (m_focused && s != e) {
    // Line breaks hold no glyphs: their part of the selection is filled again above the text.
    g.setAntialias(0);
    g.setFill(m_attributes.selectionBrush);
    for (const auto& run : runs) {
      bool text = false;
      for (std::size_t i = run.textPosition; i < run.textPosition + run.length && i < m_layout.text().size(); ++i)
        if (!isBreak(m_layout.text()[i])) text = true;
      if (!text) g.paintRect(Rect({run.left, run.top}, Size(std::max(run.width, 2.0), run.height)), Graphics::Fill);
    }
    g.setAntialias(1);
  }
}

void TextView::applyStyle(const Style& style) {
  Component::applyStyle(style);
  m_attributes.applyStyle(style);
  m_layout.applyFormat(KVLib::makeRef<CaretFormat::Impl>(m_attributes.font, m_attributes.brush), 0, m_layout.text().size());
  m_layout.setTextAlignment(m_attributes.halign <= 3 ? m_attributes.halign : 0);
  m_layout.setParagraphAlignment(m_attributes.valign <= 2 ? m_attributes.valign : 0);
  const Rect in = inset(Rect(0, 0, bounds().width(), bounds().height()), m_attributes.insets);
  if (m_textWidth) m_layout.setLayoutBox(m_attributes.font->widthOfChars(*m_textWidth), 0);
  else if (bounds().width() != 0 || bounds().height() != 0)
    m_layout.setLayoutBox(std::max(in.width(), 0.0), std::max(in.height(), 0.0));
  if (style.changed()) {
    m_scroll = {};
    send(Tags::recompute);
  }
}

Size TextView::computeMinimalSize() {
  const Size l = m_layout.size();
  return {std::ceil(l.w) + 2 * m_attributes.insets.w, std::ceil(l.h) + 2 * m_attributes.insets.h};
}

void TextView::paintComponent(Graphics& g) {
  Component::paintComponent(g);
  paintText(g, inset(bounds(), m_attributes.insets), true);
}

void TextView::resized() {
  const Rect in = inset(Rect(0, 0, bounds().width(), bounds().height()), m_attributes.insets);
  if (m_textWidth) m_layout.setLayoutBox(m_attributes.font->widthOfChars(*m_textWidth), 0);
  else m_layout.setLayoutBox(std::max(in.width(), 0.0), std::max(in.height(), 0.0));
  m_scroll = {};
}

void TextView::mousePressed(MouseEvent& e) {
  if (e.button == 3) {
    showContextMenu(e.point);
    return;
  }
  if (e.button != 1) return;
  m_pressPoint = e.point;
  if (e.state.bits & ButtonState::DoubleClick) {
    moveCaret(LeftWord, 0, false, true);
    moveCaret(RightWord, 0, true, true);
    m_selecting = false;
    return;
  }
  auto [s, end] = selection();
  if (s != end) {
    const Point p = toLayout(e.point);
    for (const auto& run : m_layout.hitTestRange(s, end - s, Point(0, 0))) {
      if (run.length > 0 && Rect({run.left, run.top}, Size(run.width, run.height)).contains(p)) {
        m_pressedInSelection = true;
        return;
      }
    }
  }
  m_selecting = true;
  caretToPoint(e.point, e.state.isShift(), true);
}

void TextView::mouseDragged(MouseEvent& e) {
  if ((e.state.bits & ButtonState::Left) && m_selecting) caretToPoint(e.point, true, true);
}

void TextView::mouseReleased(MouseEvent& e) {
  if (e.button != 1) return;
  if (m_pressedInSelection) caretToPoint(m_pressPoint, false, true);
  m_selecting = false;
  m_pressedInSelection = false;
}

void TextView::keyPressed(KeyEvent& e) {
  const KeyCode& k = e.key;
  const bool shift = k.isShift(), control = k.isControl();
  auto handled = [&] { e.handled = true; };
  if (k.special == 0) {
    if (k.isWindows() && (k.character == 'A' || k.character == 'a')) {
      moveCaret(Home, 0, shift, true);
      handled();
    } else if (k.isWindows() && (k.character == 'E' || k.character == 'e')) {
      moveCaret(End, 0, shift, true);
      handled();
    } else if (k.character == 'A' && control) {
      moveCaret(All, 0, true, true);
      handled();
    }
    return;
  }
  switch (k.special) {
  case Backspace: {
    if (isReadOnly()) return;
    auto [s, end] = selection();
    if (s != end) {
      deleteSelection();
    } else if (const std::size_t abs = caret(); abs > 0) {
      const std::u16string& t = m_layout.text();
      const std::size_t n = (abs >= 2 && isLow(t[abs - 1]) && isHigh(t[abs - 2])) ? 2 : 1;
      moveCaret(LeftChar, n, false, true);
      deleteAtCaret(n);
      repaint();
    }
    handled();
    return;
  }
  case Return:
  case Enter: {
    if (isReadOnly()) return;
    deleteSelection();
    const std::size_t abs = caret();
    insertAtCaret("\n");
    moveCaret(AbsoluteLeading, abs + 1, false, false);
    repaint();
    handled();
    return;
  }
  case EndKey: moveCaret(control ? Last : End, 0, shift, true); break;
  case HomeKey: moveCaret(control ? First : Home, 0, shift, true); break;
  case LeftKey: moveCaret(control ? LeftWord : Left, 1, shift, true); break;
  case RightKey: moveCaret(control ? RightWord : Right, 1, shift, true); break;
  case UpKey: moveCaret(Up, 1, shift, true); break;
  case DownKey: moveCaret(Down, 1, shift, true); break;
  case Delete: {
    if (isReadOnly()) return;
    auto [s, end] = selection();
    if (s == end) {
      if (caret() < m_layout.text().size()) {
        const CaretFormat::Caret cl = m_layout.normalizeCaret({caret(), 0}, true, false);
        deleteText(cl.position, std::max<std::size_t>(cl.trailing, 1));
        moveCaret(AbsoluteLeading, cl.position, false, true);
        repaint();
      }
    } else {
      deleteSelection();
    }
    break;
  }
  default: return;
  }
  handled();
}

void TextView::typeText(const std::u32string& text) {
  deleteSelection();
  std::string utf8;
  KVLib::appendUtf8(utf8, text);
  const std::size_t n = insertAtCaret(utf8);
  moveCaret(Right, n, false, false);
  repaint();
}

void TextView::textInput(InputEvent& e) {
  if (isReadOnly()) return;
  typeText(e.text);
  e.handled = true;
}

// AbstractTextEdit

AbstractTextEdit::AbstractTextEdit(const std::string& text, std::size_t widthInChars, std::uint32_t flags)
    : TextView(text, flags), m_widthInChars(widthInChars) {
  setFocusable(true);
  setMouseOverride(true);
  if (flags & StyleFlags::CommitOnChange)
    m_onChange = Event::Source<TextViewEvent>::addListener([this](const TextViewEvent&) { commit(this->text()); });
}

AbstractTextEdit::~AbstractTextEdit() {
  // Gone mid-edit: nothing is committed.
  m_onChange = {};
  m_blink.reset();
  m_snapshot.reset();
}

void AbstractTextEdit::edit() {
  if (isReadOnly()) return;
  m_editing = true;
  m_commit = m_defaultCommit;
  m_snapshot = std::make_unique<CaretFormat>(m_layout);
  moveCaret(All, 0, true, true);
  Event::Object<Component> e{this, Tags::editBegin};
  notify(e);
  m_blink = std::make_unique<Timer>([this] {
    m_caretVisible = !m_caretVisible;
    if (!m_layout.caretRect().isEmpty()) repaint();
  }, blinkMs);
  m_blink->start();
}

void AbstractTextEdit::endEdit() {
  m_blink.reset();
  std::unique_ptr<CaretFormat> snapshot = std::move(m_snapshot);
  if (!m_editing) return;
  m_editing = false;
  if (!m_commit || isReadOnly()) {
    if (snapshot) replaceLayout(std::move(*snapshot));
  } else {
    commit(text());
  }
  moveCaret(First, 0, false, true);
  Event::Object<Component> e{this, Tags::editDone};
  notify(e);
}

Size AbstractTextEdit::computeMinimalSize() {
  const Size l = m_layout.size();
  if (l.w == 0 && l.h == 0) return m_attributes.measureEmpty(background().get(), {}, m_widthInChars, styleFlagSet());
  return m_attributes.measureLayoutSize(background().get(), l, m_widthInChars, styleFlagSet());
}

void AbstractTextEdit::paintComponent(Graphics& g) {
  Component::paintComponent(g);
  const Size in = m_attributes.insets;
  const Rect& b = bounds();
  paintText(g, {b.x1 + in.w, b.y1 + in.h, b.x2 - in.w, b.y2 - in.h}, m_editing && m_caretVisible);
}

void AbstractTextEdit::dropFocus() {
  releaseFocus();
  // Without a frame nobody else tells the field that the focus went.
  if (!frame() && hasFocus()) focusLost();
}

void AbstractTextEdit::mousePressed(MouseEvent& e) {
  if (e.button == 3) {
    if (m_editing) TextView::mousePressed(e);
    return;
  }
  if (e.button != 1 || isReadOnly()) return;
  // A press that brings the focus starts the edit through focusGained.
  const bool focusing = !hasFocus();
  if (!focusing && m_editing) {
    TextView::mousePressed(e);
    return;
  }
  if (focusing && m_editing) return;
  if ((hasStyleFlag(StyleFlags::EditOnShiftClick) && e.state.isShift()) ||
      (hasStyleFlag(StyleFlags::EditOnDoubleClick) && (e.state.bits & ButtonState::DoubleClick)))
    edit();
}

void AbstractTextEdit::keyPressed(KeyEvent& e) {
  switch (e.key.special) {
  case Tab:
    m_commit = m_defaultCommit;
    e.handled = true;
    return;
  case Return:
  case Enter:
    m_commit = true;
    e.handled = true;
    dropFocus();
    return;
  case Escape:
    m_commit = false;
    e.handled = true;
    dropFocus();
    return;
  case UpKey:
  case DownKey:
  case PageUp:
  case PageDown:
    return;
  default:
    if (m_editing) TextView::keyPressed(e);
  }
}

void AbstractTextEdit::textInput(InputEvent& e) {
  if (!m_editing || isReadOnly()) return;
  typeText(e.text);
  e.handled = true;
}

void AbstractTextEdit::focusGained() {
  TextView::focusGained();
  if (!hasStyleFlag(StyleFlags::EditOnShiftClick) && !hasStyleFlag(StyleFlags::EditOnDoubleClick)) edit();
}

void AbstractTextEdit::focusLost() {
  TextView::focusLost();
  endEdit();
}

void AbstractTextEdit::notify(const Event::Object<Component>& event) {
  Component::notify(event);
  if ((event.tag == Tags::editBegin || event.tag == Tags::editDone) && isAttached() && parent()) parent()->notify(event);
}

} // namespace KVUi
