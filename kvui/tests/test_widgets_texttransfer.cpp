// Text views in transfers, without a display: copy, cut and paste through the clipboard keys,
// drops replacing the text, drags of the selection, and the context menu's entries and states.
#include <kvui/components/frame.h>
#include <kvui/components/transferhandler.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/transfer/platform.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/popupmenu.h>
#include <kvui/widgets/textview.h>

#include "fonttest.h"

#include <gtest/gtest.h>

using namespace KVUi;
using KVLib::Ref;

namespace {

const DataFlavour& text() { return PlatformTransferable::TextFlavour::instance(); }

std::string clipboardText() {
  auto t = getClipboard();
  if (!t || !t->isDataFlavourSupported(text())) return "<none>";
  return std::any_cast<std::string>(t->data(text()));
}

// Records the entries of each menu opened and answers with a scripted identifier.
struct Presenter : MenuPresenter {
  Presenter() { previous = install(this); }
  ~Presenter() override { install(previous); }
  std::optional<int> track(Frame*, const Point&, const PopupMenu& menu) override {
    entries.clear();
    for (auto& e : menu.entries) entries.push_back(e.caption + (e.disabled ? ":off" : ""));
    return answer;
  }
  MenuPresenter* previous;
  std::vector<std::string> entries;
  std::optional<int> answer;
};

class TextTransfer : public KVUiTest::FontTest {
protected:
  void SetUp() override {
    clearClipboard();
    frame = KVLib::makeRef<Frame>();
    frame->setBounds({0, 0, 300, 100});
    frame->setActive(true);
  }
  void TearDown() override { clearClipboard(); }
  TextView* add(const std::string& t, std::uint32_t flags = 0) {
    auto* v = static_cast<TextView*>(frame->add(KVLib::makeRef<TextView>(t, flags)));
    v->setBounds({10, 10, 290, 40});
    TransferHandler::installClipboardKeys(*v);
    v->setFocusable(true);
    v->requestFocus();
    return v;
  }
  void press(std::int32_t c) {
    KeyEvent e;
    e.source = frame.get();
    e.tag = KeyEvent::Down;
    e.key.character = c;
    e.key.modifiers.bits = 0x200;
    frame->dispatchShortcut(e);
  }
  Ref<Frame> frame;
};

TEST_F(TextTransfer, CopyCutAndPaste) {
  TextView* v = add("Hello world");
  // No selection: the whole text is copied.
  press('C');
  EXPECT_EQ(clipboardText(), "Hello world");
  // Cut takes the selection out.
  v->setSelection(6, 11);
  press('X');
  EXPECT_EQ(clipboardText(), "world");
  EXPECT_EQ(v->text(), "Hello ");
  // Paste replaces the selection; the caret lands after the pasted text.
  setClipboard(std::make_unique<TextSelection>("\xC3\xA9"));  // é: two bytes, one unit
  v->setSelection(0, 5);
  press('V');
  EXPECT_EQ(v->text(), "\xC3\xA9 ");
  EXPECT_EQ(v->caret(), 1u);
  EXPECT_EQ(v->selection().first, v->selection().second);
  // An empty view leaves the clipboard alone.
  TextView* empty = add("");
  press('C');
  EXPECT_EQ(clipboardText(), "\xC3\xA9");
  (void)empty;
}

TEST_F(TextTransfer, AReadOnlyViewCopiesButNeitherLosesNorTakesText) {
  TextView* v = add("Fixed", StyleFlags::ReadOnly);
  press('X');
  EXPECT_EQ(clipboardText(), "Fixed");
  EXPECT_EQ(v->text(), "Fixed");
  setClipboard(std::make_unique<TextSelection>("new"));
  press('V');
  EXPECT_EQ(v->text(), "Fixed");
}

TEST_F(TextTransfer, ADropReplacesTheWholeTextLeavesItSelectedAndFocusesTheView) {
  TextView* other = add("elsewhere");
  TextView* v = add("old text");
  v->setBounds({10, 50, 290, 80});
  other->requestFocus();
  TextSelection dropped("dropped");
  TransferSupport s;
  s.sourceActions = transferBit(Transfer::Copy);
  s.transferable = &dropped;
  frame->dispatchDrag(tag("DRAGENTR"), {30, 60}, s);
  EXPECT_EQ(s.action, Transfer::Copy);
  EXPECT_NE(v->dropPosition(), std::size_t(-1));
  frame->dispatchDrag(tag("DRAGDROP"), {30, 60}, s);
  EXPECT_EQ(v->text(), "dropped");
  EXPECT_EQ(v->selection(), (std::pair<std::size_t, std::size_t>(0, 7)));
  EXPECT_EQ(frame->focusOwner(), v);
  EXPECT_EQ(v->dropPosition(), std::size_t(-1));  // the mark is gone
}

struct StubDrag : DragSupport {
  Transfer run(TransferHandler&, TransferSupport&, std::unique_ptr<Transferable> data) override {
    carried = data && data->isDataFlavourSupported(text()) ? std::any_cast<std::string>(data->data(text())) : "<none>";
    return Transfer::Move;
  }
  std::string carried;
};

TEST_F(TextTransfer, APressInTheSelectionDragsItAPressOutsideSelects) {
  TextView* v = add("drag this text");
  StubDrag drag;
  DragSupport* before = DragSupport::install(&drag);
  auto mouse = [&](std::uint64_t t, Point p, std::uint16_t state, std::uint8_t button) {
    MouseEvent e;
    e.source = frame.get();
    e.tag = t;
    e.point = p;
    e.state.bits = state;
    e.button = button;
    frame->dispatchMouseEvent(e);
  };
  // Outside any selection: the drag selects, nothing is carried.
  mouse(MouseEvent::Pressed, {14, 20}, ButtonState::Left, 1);
  mouse(MouseEvent::Dragged, {60, 20}, ButtonState::Left, 0);
  mouse(MouseEvent::Released, {60, 20}, 0, 1);
  mouse(MouseEvent::Clicked, {60, 20}, 0, 1);
  EXPECT_EQ(drag.carried, "");
  auto [s, e] = v->selection();
  EXPECT_LT(s, e);
  const std::string selected = v->selectedText();
  // Inside the selection: the selection moves out.
  CaretFormat::HitTestMetrics m;
  const Point inside = v->layout().hitTestPosition(s + 1, false, &m);
  const Point at(10 + v->attributes().insets.w + inside.x + 1, 20);
  mouse(MouseEvent::Pressed, at, ButtonState::Left, 1);
  mouse(MouseEvent::Dragged, {at.x, at.y + 15}, ButtonState::Left, 0);
  EXPECT_EQ(drag.carried, selected);
  EXPECT_EQ(v->text().size(), std::string("drag this text").size() - selected.size());
  DragSupport::install(before);
}

TEST_F(TextTransfer, TheContextMenuOffersSelectAllCutCopyAndPaste) {
  Presenter p;
  TextView* v = add("some text");
  MouseEvent right;
  right.source = v;
  right.tag = MouseEvent::Pressed;
  right.button = 3;
  right.point = {20, 20};
  // Nothing on the clipboard: Paste is off.
  v->processMouseEvent(right);
  EXPECT_EQ(p.entries, (std::vector<std::string>{"Select all", "Cut", "Copy", "Paste:off"}));
  setClipboard(std::make_unique<TextSelection>("x"));
  v->processMouseEvent(right);
  EXPECT_EQ(p.entries, (std::vector<std::string>{"Select all", "Cut", "Copy", "Paste"}));
  // Choosing "Select all".
  p.answer = 0;
  v->processMouseEvent(right);
  EXPECT_EQ(v->selection(), (std::pair<std::size_t, std::size_t>(0, 9)));
  // Choosing "Copy" puts the selection on the clipboard.
  p.answer = 2;
  v->processMouseEvent(right);
  EXPECT_EQ(clipboardText(), "some text");
  // Read-only: Cut and Paste are off.
  p.answer.reset();
  TextView* fixed = add("fixed", StyleFlags::ReadOnly);
  right.source = fixed;
  fixed->processMouseEvent(right);
  EXPECT_EQ(p.entries, (std::vector<std::string>{"Select all", "Cut:off", "Copy", "Paste:off"}));
}

} // namespace
