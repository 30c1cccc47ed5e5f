/*
 * Checks the multi-line text view and the single-value text edit built on it, by sending key, text
 * and mouse events straight to the components. Carets and selections are positions in UTF-16 units
 * while strings go in and out as UTF-8, so many cases use combining marks, surrogate pairs and
 * line breaks. Views that have been edited are compared with newly made ones in layout, caret
 * moves and pixels. The tests of the edit follow one cycle: focus starts it, typing changes the
 * text, and Return, Escape or a focus loss ends it.
 */
#include <kvui/loop/runloop.h>
#include <kvlib/text/utf.h>
#include <kvui/widgets/textview.h>

#include "drawtest.h"
#include "fonttest.h"
#include "layouttest.h"
#include "widgettest.h"

#include <memory>
#include <stdexcept>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using Sel = std::pair<std::size_t, std::size_t>;

struct TextViewTest : FontTest {
  static KVLib::Ref<TextView> view(const std::string& text, std::uint32_t flags = 0) {
    auto v = KVLib::makeRef<TextView>(text, flags);
    v->setBounds({0, 0, 300, 60});
    return v;
  }
  // A key is given either as a special code or, with special 0, as a character. The return value
  // tells whether the view took it.
  static bool key(TextView& v, std::uint8_t special, std::uint16_t mods = 0, std::int32_t ch = 0) {
    KeyEvent e;
    e.source = &v;
    e.tag = KeyEvent::Down;
    e.key.special = special;
    e.key.character = ch;
    e.key.modifiers = mods;
    v.processKeyEvent(e);
    return e.handled;
  }
  // Typed text goes through a text event, separate from the key event, so a test that types sends
  // no key for it.
  static void type(TextView& v, const std::u32string& s) {
    InputEvent e;
    e.source = &v;
    e.tag = InputEvent::Text;
    e.text = s;
    v.processInputEvent(e);
  }
  static void mouse(TextView& v, std::uint64_t tag, Point p, std::uint16_t state = 0, std::uint8_t button = 1) {
    MouseEvent e;
    e.source = &v;
    e.tag = tag;
    e.point = p;
    e.state = state;
    e.button = button;
    v.processMouseEvent(e);
  }
  // The point (bounds space) of a caret position's leading edge, in the middle of its line.
  static Point pointOf(const TextView& v, std::size_t pos) {
    CaretFormat::HitTestMetrics m;
    const Point p = v.layout().hitTestPosition(pos, false, &m);
    // The layout's point is moved by the view's origin and insets. Half a unit to the right keeps
    // it inside the leading half of the character, so that a hit there gives back the same
    // position.
    return {p.x + v.bounds().x1 + v.attributes().insets.w + 0.5, p.y + v.bounds().y1 + v.attributes().insets.h + m.height / 2};
  }
};

TEST_F(TextViewTest, CaretMovesOverClusters) {
  struct Case { const char* name; std::u16string text; std::size_t start; TextView::CaretMove move; std::size_t caret; };
  // Moves step over whole clusters: e with a combining acute is two units, and so is a surrogate
  // pair. Arrow moves do not rest on a line feed: Right from 0 in "a\nb" goes to 2, and Left from
  // 3 in "ab\ncd" goes to 1. End does stop in front of it, at 2.
  const Case cases[] = {
      {"right over a letter", u"ab", 0, TextView::Right, 1},
      {"right over a combining mark", u"e\u0301x", 0, TextView::Right, 2},
      {"right over a surrogate pair", u"\U0001F600x", 0, TextView::Right, 2},
      {"left over a surrogate pair", u"x\U0001F600", 3, TextView::Left, 1},
      {"left over a combining mark", u"xe\u0301", 3, TextView::Left, 1},
      {"left from after a line feed", u"ab\ncd", 3, TextView::Left, 1},
      {"left from after CR LF lands before the CR", u"ab\r\ncd", 4, TextView::Left, 2},
      {"right onto a line feed steps past it", u"a\nb", 0, TextView::Right, 2},
      {"home at the end after a line feed", u"ab\n", 3, TextView::Home, 0},
      {"home on the second line", u"ab\ncd", 4, TextView::Home, 3},
      {"end of the first line", u"ab\ncd", 0, TextView::End, 2},
      {"last", u"abc", 0, TextView::Last, 3},
      {"right word", u"one two three", 0, TextView::RightWord, 4},
      {"right word from a word's middle", u"one two three", 5, TextView::RightWord, 8},
      {"left word", u"one two three", 8, TextView::LeftWord, 4},
      {"left word to the start", u"one two", 2, TextView::LeftWord, 0},
      {"down keeps the column", u"ab\ncd", 1, TextView::Down, 4},
      {"up on the first line stays", u"ab\ncd", 1, TextView::Up, 1},
      {"down on the last line stays", u"ab\ncd", 4, TextView::Down, 4},
      {"right char stays inside the text", u"ab", 1, TextView::RightChar, 2},
  };
  for (const auto& k : cases) {
    auto v = view(KVLib::toUtf8(k.text));
    // For an absolute move the second argument is the position; for the relative moves it is a
    // count. The false that follows places the caret without extending the selection.
    v->moveCaret(TextView::AbsoluteLeading, k.start, false, true);
    v->moveCaret(k.move, 1, false, true);
    EXPECT_EQ(v->caret(), k.caret) << k.name;
    EXPECT_EQ(v->selection(), Sel(k.caret, k.caret)) << k.name;
  }
}

// Ctrl+Left and Ctrl+Right stop where a line may wrap: after a blank, a tab, a hyphen, a line
// break or an ideographic space. "ab-cd ef\ngh\u3000ij" has them after 2, 5, 8 and 11.
TEST_F(TextViewTest, WordMovesStopAfterBlanksHyphensAndLineBreaks) {
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t start;
    std::uint8_t key;
    std::size_t caret;
  };
  const std::u16string mixed = u"ab-cd ef\ngh\u3000ij";
  // A stop lies behind the separator, so the hyphen at 2 gives 3, the blank at 5 gives 6, the line
  // feed at 8 gives 9 and the ideographic space at 11 gives 12. Hyphens in a row each have their
  // own stop: in "a--b", Right from 0 reaches 2 and Left from 4 reaches 3.
  const Case cases[] = {
      {"right from the start stops after the hyphen", mixed, 0, TextView::RightKey, 3},
      {"right from the hyphen's own place", mixed, 2, TextView::RightKey, 3},
      {"right after the hyphen stops after the blank", mixed, 3, TextView::RightKey, 6},
      {"right after the blank stops after the line break", mixed, 6, TextView::RightKey, 9},
      {"right on the second line stops after the ideographic space", mixed, 9, TextView::RightKey, 12},
      {"right in the last word goes to the end", mixed, 12, TextView::RightKey, 14},
      {"left from the end stops after the ideographic space", mixed, 14, TextView::LeftKey, 12},
      {"left from there stops after the line break", mixed, 12, TextView::LeftKey, 9},
      {"left from the second line stops after the blank", mixed, 9, TextView::LeftKey, 6},
      {"left from after the blank stops after the hyphen", mixed, 6, TextView::LeftKey, 3},
      {"left inside a hyphenated word", mixed, 4, TextView::LeftKey, 3},
      {"left from after the hyphen goes to the start", mixed, 3, TextView::LeftKey, 0},
      {"a tab is a blank", u"ab\tcd", 0, TextView::RightKey, 3},
      {"two hyphens in a row", u"a--b", 0, TextView::RightKey, 2},
      {"two hyphens in a row, leftwards", u"a--b", 4, TextView::LeftKey, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto v = view(KVLib::toUtf8(k.text));
    v->moveCaret(TextView::AbsoluteLeading, k.start, false, true);
    key(*v, k.key, ButtonState::Control);
    EXPECT_EQ(v->caret(), k.caret);
    // With Shift the same stop, selected from the start.
    v->moveCaret(TextView::AbsoluteLeading, k.start, false, true);
    key(*v, k.key, ButtonState::Control | ButtonState::Shift);
    // The selection is reported in ascending order even when the caret moved left, hence the min
    // and max.
    EXPECT_EQ(v->selection(), Sel(std::min(k.start, k.caret), std::max(k.start, k.caret)));
  }
}

TEST_F(TextViewTest, KeysSelectAndEdit) {
  auto v = view("ab");
  EXPECT_TRUE(key(*v, TextView::RightKey, ButtonState::Shift));
  EXPECT_EQ(v->selection(), Sel(0, 1));
  EXPECT_EQ(v->selectedText(), "a");
  // An arrow without Shift gives up the selection as well as moving the caret.
  key(*v, TextView::LeftKey);
  EXPECT_EQ(v->caret(), 0u);
  EXPECT_EQ(v->selection(), Sel(0, 0));
  key(*v, 0, ButtonState::Control, 'A');
  EXPECT_EQ(v->selection(), Sel(0, 2));
  // Everything is selected at this point, so the typed letter replaces the text instead of being
  // added to it.
  type(*v, U"x");
  EXPECT_EQ(v->text(), "x");
  EXPECT_EQ(v->caret(), 1u);
  // Return reaches a plain view as a line feed; in the text edits further down the same key
  // commits.
  key(*v, TextView::Return);
  type(*v, U"y");
  EXPECT_EQ(v->text(), "x\ny");
  key(*v, TextView::HomeKey, ButtonState::Control);
  EXPECT_EQ(v->caret(), 0u);
  key(*v, TextView::EndKey, ButtonState::Control | ButtonState::Shift);
  EXPECT_EQ(v->selection(), Sel(0, 3));
  key(*v, TextView::Delete);
  EXPECT_EQ(v->text(), "");
  EXPECT_FALSE(key(*v, 0, 0, 'Q'));  // a plain character key is text input's business
}

TEST_F(TextViewTest, BackspaceAndDeleteRemoveWholeCodePointsAndClusters) {
  auto v = view("a\xF0\x9F\x98\x80");  // a, U+1F600
  v->moveCaret(TextView::Last, 0, false, true);
  // The code point is two UTF-16 units, and one Backspace must take both, as half a surrogate pair
  // is not valid text.
  key(*v, TextView::Backspace);
  EXPECT_EQ(v->text(), "a");
  key(*v, TextView::Backspace);
  EXPECT_EQ(v->text(), "");
  auto d = view("e\xCC\x81x");  // e, combining acute, x
  // Delete takes the whole cluster, so the letter and its mark go together and only the x remains.
  key(*d, TextView::Delete);
  EXPECT_EQ(d->text(), "x");
  // Backspace takes one code point: the mark goes before its letter.
  auto b = view("e\xCC\x81");
  b->moveCaret(TextView::Last, 0, false, true);
  key(*b, TextView::Backspace);
  EXPECT_EQ(b->text(), "e");
}

TEST_F(TextViewTest, TextEventsAndErrors) {
  auto v = view("hello");
  std::vector<std::string> log;
  auto reg = v->addListener([&](const TextViewEvent& e) {
    log.push_back(tagName(e.tag) + " " + std::to_string(e.position) + " " + std::to_string(e.length) + " " + e.text);
  });
  EXPECT_EQ(v->insertText(5, " w\xC3\xB6rld"), 6u);  // 6 UTF-16 units, 7 bytes
  // A length reaching past the end is cut to what is there, whereas a start past the end, as in
  // the next call, throws and sends no event.
  v->deleteText(5, 100);
  EXPECT_THROW(v->deleteText(6, 1), std::out_of_range);
  v->setText("new");
  // Insertions carry no text, deletions carry what was removed. The inserted length 6 counts
  // UTF-16 units, while the deleted 7 counts the bytes of " w\xC3\xB6rld". Setting a text is
  // reported as a deletion of the old one followed by an insertion.
  EXPECT_EQ(log, (std::vector<std::string>{"TEXTINSE 5 6 ", "TEXTDELE 5 7  w\xC3\xB6rld", "TEXTDELE 0 5 hello",
                                           "TEXTINSE 0 3 "}));
  EXPECT_EQ(v->caret(), 0u);
}

TEST_F(TextViewTest, ReadOnlyStillSelects) {
  auto v = view("abc", StyleFlags::ReadOnly);
  type(*v, U"x");
  // The editing keys are not only without effect but also left unhandled, so they remain available
  // to others.
  EXPECT_FALSE(key(*v, TextView::Backspace));
  EXPECT_FALSE(key(*v, TextView::Delete));
  EXPECT_FALSE(key(*v, TextView::Return));
  EXPECT_FALSE(key(*v, TextView::Enter));
  EXPECT_EQ(v->text(), "abc");
  key(*v, TextView::EndKey, ButtonState::Shift);
  EXPECT_EQ(v->selection(), Sel(0, 3));
}

TEST_F(TextViewTest, MouseSelection) {
  auto v = view("one two three");
  mouse(*v, MouseEvent::Pressed, pointOf(*v, 4), ButtonState::Left);
  mouse(*v, MouseEvent::Dragged, pointOf(*v, 7), ButtonState::Left);
  mouse(*v, MouseEvent::Released, pointOf(*v, 7), 0);
  EXPECT_EQ(v->selection(), Sel(4, 7));
  // A click inside the selection without a drag collapses it on release.
  mouse(*v, MouseEvent::Pressed, pointOf(*v, 5), ButtonState::Left);
  EXPECT_EQ(v->selection(), Sel(4, 7));
  mouse(*v, MouseEvent::Released, pointOf(*v, 5), 0);
  EXPECT_EQ(v->selection(), Sel(5, 5));
  // Shift extends; a double click selects the word and its blank.
  mouse(*v, MouseEvent::Pressed, pointOf(*v, 9), ButtonState::Left | ButtonState::Shift);
  EXPECT_EQ(v->selection(), Sel(5, 9));
  mouse(*v, MouseEvent::Released, pointOf(*v, 9), 0);
  // The first press of a double click placed the caret.
  mouse(*v, MouseEvent::Pressed, pointOf(*v, 5), ButtonState::Left);
  mouse(*v, MouseEvent::Released, pointOf(*v, 5), 0);
  // The word "two" covers 4 to 7, and the blank after it extends the selection to 8.
  mouse(*v, MouseEvent::Pressed, pointOf(*v, 5), ButtonState::Left | ButtonState::DoubleClick);
  EXPECT_EQ(v->selection(), Sel(4, 8));
}

TEST_F(TextViewTest, PaintsCaretAndSelectionOnlyWithFocus) {
  auto v = view("abcdef");
  // The selection is set before the first painting, so the unfocused view has one to show and must
  // still leave it out.
  v->setSelection(1, 4);
  Graphics without(300, 60, 0, Point(1, 1));
  {
    Graphics::DrawScope d(without);
    v->paintComponent(without);
  }
  v->focusGained();
  Graphics with(300, 60, 0, Point(1, 1));
  {
    Graphics::DrawScope d(with);
    v->paintComponent(with);
  }
  // The selection's pale blue shows between the glyphs only with the focus.
  int blueWith = 0, blueWithout = 0;
  // One row near the top of the line is sampled from the left edge of position 1 to that of
  // position 4, which is the extent of the selection.
  for (double x = pointOf(*v, 1).x; x < pointOf(*v, 4).x; x += 1) {
    auto a = at(with, x, v->bounds().y1 + v->attributes().insets.h + 1);
    auto b = at(without, x, v->bounds().y1 + v->attributes().insets.h + 1);
    // The default selection colour has more blue than red, 240 against 200, while the black of the
    // text has equal parts, so only the highlight is counted.
    if (a.a > 0 && a.b > a.r) ++blueWith;
    if (b.a > 0 && b.b > b.r) ++blueWithout;
  }
  EXPECT_GT(blueWith, 5);
  EXPECT_EQ(blueWithout, 0);
}

// A view edited in one paragraph lays out, hits, and paints like a view made from the edited text:
// paragraphs below move with the edit, and edits that split or join paragraphs start afresh.
TEST_F(TextViewTest, EditedParagraphMatchesAFreshView) {
  // The positions in the cases depend on this exact text. The first line feed is at 75 and
  // "Second" starts at 76; its CR is at 82 and its LF at 83. The empty paragraph is the line feed
  // at 84, the fourth starts at 85 and ends with the CR at 159, "Fifth" fills 160 to 164, and the
  // text ends at 166.
  const std::string text =
      "The first paragraph is long enough to wrap onto a second line in this view.\n"
      "Second\r\n\nFourth, after an empty one, is also long enough to wrap onto another line.\rFifth\n";
  using Edit = void (*)(TextView&);
  struct Case { const char* name; std::size_t caret; Edit edit; };
  // Besides edits within a paragraph, the cases change how line breaks pair up. A letter at 83
  // separates CR from LF, removing 82 leaves a lone LF, and taking out the five letters at 160
  // brings the CR at 159 next to the last LF, making two breaks into one.
  const Case cases[] = {
      {"typing inside the first paragraph", 10, [](TextView& v) { type(v, U"more words "); }},
      {"typing that makes a short paragraph wrap", 82,
       [](TextView& v) { type(v, U" and then a great many further words"); }},
      {"typing at a paragraph's start", 76, [](TextView& v) { type(v, U"Now "); }},
      {"typing at the very end", 166, [](TextView& v) { type(v, U"six"); }},
      {"typing at the very start", 0, [](TextView& v) { type(v, U"So "); }},
      {"backspace that unwraps a paragraph", 75,
       [](TextView& v) { for (int i = 0; i < 30; ++i) key(v, TextView::Backspace); }},
      {"backspace joining two paragraphs", 76, [](TextView& v) { key(v, TextView::Backspace); }},
      {"delete joining two paragraphs", 75, [](TextView& v) { key(v, TextView::Delete); }},
      {"delete taking a CR LF", 82, [](TextView& v) { key(v, TextView::Delete); }},
      {"return splitting a paragraph", 30, [](TextView& v) { key(v, TextView::Return); }},
      {"a selection across paragraphs replaced", 40,
       [](TextView& v) {
         // Here the third argument is true, so the caret's move from 40 to 100 selects from the
         // first paragraph into the fourth, and the typed x replaces all 60 units.
         v.moveCaret(TextView::AbsoluteLeading, 100, true, true);
         type(v, U"x");
       }},
      {"a letter between CR and LF", 0, [](TextView& v) { v.insertText(83, "x"); }},
      {"the CR of a CR LF removed", 0, [](TextView& v) { v.deleteText(82, 1); }},
      {"a carriage return meeting a line feed", 0, [](TextView& v) { v.deleteText(160, 5); }},
  };
  const Rect bounds(0, 0, 300, 200);
  auto paint = [&](TextView& v) {
    // The surface lives on the heap, so it stays valid when its pointer is handed to the caller
    // and the DrawScope closes only afterwards.
    auto g = std::make_unique<Graphics>(bounds.size(), 0, Point(1, 1));
    Graphics::DrawScope d(*g);
    v.paintComponent(*g);
    return g;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto edited = view(text);
    edited->setBounds(bounds);
    edited->resized();
    edited->focusGained();
    // Without this painting the edit could meet a view that was never laid out, and the comparison
    // would not exercise the update of an existing layout.
    paint(*edited);  // laid out before the edit
    edited->moveCaret(TextView::AbsoluteLeading, c.caret, false, true);
    c.edit(*edited);
    // The second view gets the resulting text, the same bounds and the focus, so that the history
    // of edits is the one thing in which the two differ.
    auto fresh = view(edited->text());
    fresh->setBounds(bounds);
    fresh->resized();
    fresh->focusGained();
    EXPECT_TRUE(sameLayout(edited->layout(), fresh->layout(), bounds.size()));
    // Word and line moves from every eleventh position, and the same selection painted.
    for (std::size_t pos = 0; pos <= edited->layout().text().size(); pos += 11) {
      edited->moveCaret(TextView::AbsoluteLeading, pos, false, true);
      fresh->moveCaret(TextView::AbsoluteLeading, pos, false, true);
      // Both views move by a word and then, from where that ended, down a line. The caret is
      // compared after each move so that a failure names the move that went wrong.
      edited->moveCaret(TextView::RightWord, 0, false, true);
      fresh->moveCaret(TextView::RightWord, 0, false, true);
      EXPECT_EQ(edited->caret(), fresh->caret()) << "word after " << pos;
      edited->moveCaret(TextView::Down, 1, false, true);
      fresh->moveCaret(TextView::Down, 1, false, true);
      EXPECT_EQ(edited->caret(), fresh->caret()) << "down from " << pos;
    }
    edited->setSelection(20, 120);
    fresh->setSelection(20, 120);
    EXPECT_TRUE(samePixels(*paint(*edited), *paint(*fresh)));
  }
}

// A field that records its commits.
struct Field : AbstractTextEdit {
  using AbstractTextEdit::AbstractTextEdit;
  void commit(const std::string& t) override { commits.push_back(t); }
  // Empty before the first commit. The Escape tests show that a revert goes back to the text
  // present when editing began, not to this one: "old" returns although nothing was ever
  // committed.
  std::string modelText() override { return commits.empty() ? std::string() : commits.back(); }
  std::vector<std::string> commits;
};

using TextEditTest = TextViewTest;

TEST_F(TextEditTest, FocusSelectsAllTypingReplacesEnterCommits) {
  // With the manual clock the caret blinks only when the test advances the time, so the checks do
  // not depend on the speed of the machine.
  RunLoop::instance().useManualClock();
  auto f = KVLib::makeRef<Field>("old", 10, 0);
  f->setBounds({0, 0, 200, 30});
  type(*f, U"x");  // idle: nothing
  EXPECT_EQ(f->text(), "old");
  f->focusGained();
  EXPECT_TRUE(f->editing());
  // Gaining the focus selects the whole text, which is why the first letter typed below replaces
  // "old" while the next ones are added.
  EXPECT_EQ(f->selection(), Sel(0, 3));
  EXPECT_TRUE(f->blinking());
  type(*f, U"n");
  type(*f, U"e");
  type(*f, U"\u0301");  // a combining mark joins the letter before it
  EXPECT_EQ(f->text(), "ne\xCC\x81");
  // The mark is a unit of its own, so n, e and the mark put the caret at 3.
  EXPECT_EQ(f->caret(), 3u);
  EXPECT_TRUE(f->caretVisible());
  // The first advance hides the caret and the second shows it again.
  Timer::advanceClock(600);
  EXPECT_FALSE(f->caretVisible());
  Timer::advanceClock(600);
  EXPECT_TRUE(f->caretVisible());
  EXPECT_TRUE(key(*f, TextView::Return));
  EXPECT_EQ(f->commits, std::vector<std::string>{"ne\xCC\x81"});
  // Return ends the whole cycle: editing, focus and blinking stop, and the caret goes back to the
  // start with nothing selected.
  EXPECT_FALSE(f->editing());
  EXPECT_FALSE(f->hasFocus());
  EXPECT_FALSE(f->blinking());
  EXPECT_EQ(f->caret(), 0u);
  EXPECT_EQ(f->selection(), Sel(0, 0));
}

TEST_F(TextEditTest, EscapeRevertsWithItsTwoEvents) {
  auto f = KVLib::makeRef<Field>("old", 10, 0);
  f->focusGained();
  type(*f, U"typed");
  std::vector<std::string> log;
  // Registered after the typing, so the log holds the revert alone: the five letters of "typed"
  // removed and the three of "old" put back.
  auto reg = f->addListener([&](const TextViewEvent& e) { log.push_back(tagName(e.tag) + " " + std::to_string(e.position) + " " + std::to_string(e.length)); });
  EXPECT_TRUE(key(*f, TextView::Escape));
  EXPECT_EQ(f->text(), "old");
  EXPECT_TRUE(f->commits.empty());
  EXPECT_EQ(log, (std::vector<std::string>{"TEXTDELE 0 5", "TEXTINSE 0 3"}));
}

TEST_F(TextEditTest, CommitOnChange) {
  auto f = KVLib::makeRef<Field>("ab", 10, StyleFlags::CommitOnChange);
  f->focusGained();
  type(*f, U"x");  // replaces the selection: a deletion and an insertion
  // Both halves of the replacement commit, so the model briefly receives the empty text before it
  // gets "x".
  EXPECT_EQ(f->commits, (std::vector<std::string>{"", "x"}));
  type(*f, U"y");
  EXPECT_EQ(f->commits.size(), 3u);
  // Enter commits once more even though "xy" was already written by the last change.
  key(*f, TextView::Enter);
  EXPECT_EQ(f->commits.size(), 4u);
  f->focusGained();
  type(*f, U"z");
  f->commits.clear();
  key(*f, TextView::Escape);  // the revert's two events commit the restored text
  // The deletion half of the revert must not commit an empty text, unlike the replacement above;
  // both commits already carry "xy".
  EXPECT_EQ(f->commits, (std::vector<std::string>{"xy", "xy"}));
  EXPECT_EQ(f->text(), "xy");
}

TEST_F(TextEditTest, EditOnDoubleClickAndKeysLeftToTheParent) {
  auto f = KVLib::makeRef<Field>("abc", 10, StyleFlags::EditOnDoubleClick);
  f->setBounds({0, 0, 200, 30});
  // With this flag neither the focus nor a single press starts editing, so the typed x is ignored
  // until the double click.
  f->focusGained();
  EXPECT_FALSE(f->editing());
  type(*f, U"x");
  EXPECT_EQ(f->text(), "abc");
  mouse(*f, MouseEvent::Pressed, {5, 10}, ButtonState::Left);
  EXPECT_FALSE(f->editing());
  mouse(*f, MouseEvent::Pressed, {5, 10}, ButtonState::Left | ButtonState::DoubleClick);
  EXPECT_TRUE(f->editing());
  EXPECT_EQ(f->selection(), Sel(0, 3));
  // Up and Down have no use in a single-line edit and stay unhandled even while editing, but Tab
  // is taken and leaves the whole text selected.
  EXPECT_FALSE(key(*f, TextView::UpKey));
  EXPECT_FALSE(key(*f, TextView::DownKey));
  EXPECT_TRUE(key(*f, TextView::Tab));
  EXPECT_EQ(f->selection(), Sel(0, 3));
  auto ro = KVLib::makeRef<Field>("abc", 10, StyleFlags::ReadOnly);
  ro->focusGained();
  EXPECT_FALSE(ro->editing());
}

TEST_F(TextEditTest, BeginAndDoneReachTheParent) {
  struct Parent : Component {
    std::vector<std::string> seen;
    // Keeps only the two tags of interest, then passes each event on so that the component's
    // normal handling still takes place.
    void notify(const Event::Object<Component>& e) override {
      if (e.tag == Tags::editBegin || e.tag == Tags::editDone) seen.push_back(tagName(e.tag));
      Component::notify(e);
    }
  };
  auto p = KVLib::makeRef<Parent>();
  auto* f = static_cast<Field*>(p->add(KVLib::makeRef<Field>("abc", 5, 0)));
  p->setRootFrame(fakeFrame());
  f->focusGained();
  // Losing the focus commits even when nothing was typed, so the unchanged "abc" appears as a
  // commit.
  f->focusLost();
  EXPECT_EQ(p->seen, (std::vector<std::string>{"EDITBEGI", "EDITDONE"}));
  EXPECT_EQ(f->commits, std::vector<std::string>{"abc"});
  // The frame set above is taken away again before the parent goes out of scope.
  p->setRootFrame(nullptr);
  // Empty fields reserve their width in letters.
  auto empty = KVLib::makeRef<Field>("", 4, 0);
  TextAttributes a;
  // The field has the default font and insets, so its minimal size is that of an empty edit of
  // four letters.
  EXPECT_EQ(empty->minimalSize(), a.measureEmpty(nullptr, "", 4, 0));
  EXPECT_EQ(empty->textWidth(), 4u);
}

} // namespace
