/*
 * Checks the text field as the link between typed text and a value model: commits write to the
 * model inside one edit gesture, and changes of the model come back into the field. Events are
 * driven by hand through the key and type helpers, without a window, and listeners record their
 * order. The prefixed variant is checked for its number format, the room it takes and its modified
 * mark.
 */
#include <kvui/loop/runloop.h>
#include <kvui/widgets/textfield.h>

#include "fonttest.h"
#include "widgettest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

struct TextFieldTest : FontTest {
  // The result is the event's handled flag, which tells whether the field took the key or left it
  // to others.
  static bool key(TextView& v, std::uint8_t special) {
    KeyEvent e;
    e.source = &v;
    e.tag = KeyEvent::Down;
    e.key.special = special;
    v.processKeyEvent(e);
    return e.handled;
  }
  static void type(TextView& v, const std::u32string& s) {
    InputEvent e;
    e.source = &v;
    e.tag = InputEvent::Text;
    e.text = s;
    v.processInputEvent(e);
  }
};

// The widget events of a field and the model's changes, in one order.
struct Log {
  // The listeners capture this, so a Log has to stay where it was built. It records only what
  // happens after its construction, which keeps the set-up of the field out of the list.
  Log(TextField& f, ValueModel& m)
      : widget(static_cast<Event::Source<Event::Object<Component>>&>(f).addListener([this](const Event::Object<Component>& e) { seen.push_back(tagName(e.tag)); })),
        model(m.addListener([this](const ValueModelEvent& e) { seen.push_back(tagName(e.tag)); })) {}
  std::vector<std::string> seen;
  // Declared after seen on purpose of order: members are built top down and destroyed bottom up,
  // so the list exists for as long as both registrations do.
  Event::Registration widget, model;
};

using S = std::vector<std::string>;

TEST_F(TextFieldTest, CommitIsOneGestureAroundTheModelWrite) {
  struct Case { const char* name; std::string start, commit; S seen; };
  // The model's event falls between the begin and the change of the gesture. Committing an equal
  // text still runs the whole gesture, but the model stays silent.
  Case cases[] = {
      {"a new text", "a", "b", {"EDITBEGI", "VALUCHNG", "EDITCHNG", "EDITEND "}},
      {"the same text: no model event", "a", "a", {"EDITBEGI", "EDITCHNG", "EDITEND "}},
  };
  for (auto& k : cases) {
    auto model = std::make_shared<SimpleModel<std::string>>(k.start);
    auto f = KVLib::makeRef<TextField>(model, 10, 0);
    Log log(*f, *model);
    f->commitText(k.commit);
    EXPECT_EQ(log.seen, k.seen) << k.name;
    EXPECT_EQ(model->text(), k.commit) << k.name;
    EXPECT_FALSE(f->editing()) << k.name;
  }
}

TEST_F(TextFieldTest, ConstructorsStyleAndWidth) {
  auto hello = KVLib::makeRef<TextField>(std::string("hello"), 0);
  EXPECT_EQ(hello->textWidth(), 5u);
  EXPECT_EQ(hello->text(), "hello");
  EXPECT_EQ(hello->displayText(), "hello");
  EXPECT_EQ(hello->type().text(), "text");
  // The argument types pick the constructor: a std::uint64_t is the width in characters, while a
  // string sets both the text and, by its length, the width.
  EXPECT_EQ(KVLib::makeRef<TextField>(std::uint64_t(8), 0)->textWidth(), 8u);
  EXPECT_EQ(KVLib::makeRef<TextField>(0u)->text(), "");
  // A number model shows its number.
  auto n = numberModel(0, 100, 42);
  EXPECT_EQ(KVLib::makeRef<TextField>(n, 4, 0)->text(), "42");
  // Five letters ask for more room than one.
  auto one = KVLib::makeRef<TextField>(std::string("h"), 0);
  EXPECT_GT(hello->minimalSize().w, one->minimalSize().w);
}

TEST_F(TextFieldTest, FollowsTheModelButNotItsOwnEcho) {
  RunLoop::instance().useManualClock();
  // A model that stores its text upper-cased: the echo of a commit must not replace the text.
  struct Upper : SimpleModel<std::string> {
    void store(const Value& v) override {
      std::string s = v.toString();
      // The cast matters because std::toupper is undefined for negative values, which a plain char
      // may hold for bytes above 127.
      for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
      SimpleModel<std::string>::store(Value(s));
    }
  };
  auto model = std::make_shared<Upper>();
  auto f = KVLib::makeRef<TextField>(model, 10, 0);
  f->setBounds({0, 0, 200, 30});
  f->focusGained();
  type(*f, U"abc");
  // The commit stores "ABC" and the model reports that change while the field is still committing.
  // The field must ignore this echo and keep "abc".
  EXPECT_TRUE(key(*f, TextView::Return));
  EXPECT_EQ(model->text(), "ABC");
  EXPECT_EQ(f->text(), "abc");
  // A change from elsewhere replaces the text, even while typing.
  f->focusGained();
  type(*f, U"zz");
  // This change does not come from the field, so it replaces the typed "zz" with the stored,
  // upper-cased form.
  model->setValue(Value(std::string("other")));
  EXPECT_EQ(f->text(), "OTHER");
  // Escape keeps the model as it is.
  key(*f, TextView::Escape);
  EXPECT_EQ(model->text(), "OTHER");
}

TEST_F(TextFieldTest, NoModelIgnoresCommits) {
  auto f = KVLib::makeRef<TextField>(std::shared_ptr<ValueModel>(), 3, 0);
  std::vector<std::string> seen;
  auto r = static_cast<Event::Source<Event::Object<Component>>&>(*f).addListener([&](const Event::Object<Component>& e) { seen.push_back(tagName(e.tag)); });
  // Without a model a commit has nowhere to go, so not even the begin and end of a gesture are
  // sent.
  f->commitText("x");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(f->displayText(), "");
}

TEST_F(TextFieldTest, PrefixText) {
  auto f = KVLib::makeRef<PrefixTextField>();
  EXPECT_EQ(f->prefixText(), "");
  EXPECT_EQ(f->prefixWidth(), 0);
  const double plain = f->minimalSize().w;
  f->setDigits(3);
  struct Case { std::int64_t n; const char* text; };
  // The number is padded with zeros to three digits and closed by a colon. A longer number is
  // shown whole, 12345 as "12345:", and -1 gives dashes in place of digits.
  for (Case k : {Case{7, "007:"}, Case{12345, "12345:"}, Case{-1, "---:"}, Case{0, "000:"}}) {
    f->setNumber(k.n);
    EXPECT_EQ(f->prefixText(), k.text) << k.n;
  }
  // The reserved width is that of 5 characters, two more than the 3 digits, and does not follow
  // the shown number, whose prefix here is the four characters "000:".
  const double w = f->prefixWidth();
  EXPECT_DOUBLE_EQ(w, f->attributes().font->widthOfChars(5));
  EXPECT_DOUBLE_EQ(f->minimalSize().w, plain + w);
  // The point mapping skips the prefix.
  EXPECT_EQ(f->toLayout({w + 10, 5}).x, KVLib::makeRef<TextField>(0u)->toLayout({10, 5}).x);
  // Zero digits switch the prefix off again, and the minimal width must return to exactly its
  // former value.
  f->setDigits(0);
  EXPECT_EQ(f->prefixWidth(), 0);
  EXPECT_EQ(f->prefixText(), "");
  EXPECT_DOUBLE_EQ(f->minimalSize().w, plain);
}

TEST_F(TextFieldTest, ModifiedMarkPaintsAStarAfterTheText) {
  auto f = KVLib::makeRef<PrefixTextField>();
  f->setText("ab");
  f->setBounds({0, 0, 200, 30});
  Graphics plain(200, 30, 0, Point(1, 1));
  f->paintComponent(plain);
  const Rect a = inkBox(plain);
  f->setModified(true);
  Graphics marked(200, 30, 0, Point(1, 1));
  f->paintComponent(marked);
  const Rect b = inkBox(marked);
  // The mark adds ink on the right only; an unchanged left edge shows that the text itself did not
  // move.
  EXPECT_GT(b.x2, a.x2);
  EXPECT_EQ(b.x1, a.x1);
}

} // namespace
