// The search field on the UI loop's manual clock: the first keystroke's wait, searches at once
// afterwards, the start and close callbacks, closing by the button, by an edit that ends empty and
// by 'SRCHREST', and the clearing that must not search.
#include <kvplug/uix/searchfield.h>

#include <kvui/components/frame.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/models/edittags.h>
#include <kvui/widgets/textview.h>

#include "fonttest.h"  // the leak checker's fontconfig rule

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

using Field = KVPlug::Uix::SearchField;
using KVUi::Timer;

namespace {

struct Box {
  std::vector<std::string> log;
  KVLib::Ref<Field> field;

  explicit Box(std::optional<std::uint64_t> delay = std::nullopt) {
    field = Field::create([this](const std::string& t) { log.push_back("search " + t); },
                                [this] { log.push_back("start"); }, [this] { log.push_back("close"); }, delay);
  }
  void type(const std::string& text) { field->textField().model()->setValue(KVUi::Value(text)); }
  std::string text() const { return field->textField().model()->value().toString(); }
  void tell(std::uint64_t tag) { field->notify(KVUi::Event::Object<KVUi::Component>{&field->textField(), tag}); }
};

// A step: type a text, or let milliseconds pass.
using Step = std::variant<std::string, int>;

// The field's text and styles reach the shared UI resources.
// The manual clock rules from the start: a timer armed on the real clock would be due early.
class SearchField : public KVUiTest::FontTest {
protected:
  void SetUp() override {
    KVUiTest::FontTest::SetUp();
    Timer::advanceClock(0);
  }
};

} // namespace

TEST_F(SearchField, WaitsOnlyForTheFirstKeystroke) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> delay;
    std::vector<Step> steps;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"three letters within the wait", std::nullopt, {"a", 50, "ab", 50, "abc", 99}, {}},
      {"the wait ends 200 ms after the first", std::nullopt, {"a", 50, "ab", 50, "abc", 100}, {"start", "search abc"}},
      {"later keystrokes at once", std::nullopt, {"a", 200, "ab", "abc", 1000, "abcd"},
       {"start", "search a", "search ab", "search abc", "search abcd"}},
      {"a given delay", 500, {"a", 499}, {}},
      {"a given delay ends", 500, {"a", 500}, {"start", "search a"}},
      {"no delay", 0, {"a", "ab"}, {"start", "search a", "search ab"}},
      {"a keystroke late in the wait", std::nullopt, {"a", 195, "ab", 10}, {"start", "search ab"}},
  };
  for (const Case& c : cases) {
    Box box(c.delay);
    for (const Step& s : c.steps) {
      if (const auto* t = std::get_if<std::string>(&s)) box.type(*t);
      else Timer::advanceClock(std::uint64_t(std::get<int>(s)));
    }
    EXPECT_EQ(box.log, c.log) << c.what;
  }
}

TEST_F(SearchField, TheButtonClosesAndClearsWithoutSearching) {
  Box box;
  box.field->button().setSelected(true);
  box.type("pad");
  Timer::advanceClock(200);
  ASSERT_EQ(box.log, (std::vector<std::string>{"start", "search pad"}));
  EXPECT_EQ(box.field->activeText(), "pad");
  box.field->button().setSelected(false);
  EXPECT_EQ(box.log, (std::vector<std::string>{"start", "search pad", "close"}));
  EXPECT_EQ(box.text(), "");
  EXPECT_FALSE(box.field->activeText());
  // Open again: the first keystroke waits again, and a new search starts.
  box.log.clear();
  box.field->button().setSelected(true);
  box.type("b");
  EXPECT_TRUE(box.log.empty());
  Timer::advanceClock(200);
  EXPECT_EQ(box.log, (std::vector<std::string>{"start", "search b"}));
}

TEST_F(SearchField, ClosingWithoutASearchCallsNothing) {
  Box box;
  box.field->button().setSelected(true);
  box.field->button().setSelected(false);
  // A first search still pending is dropped with the text.
  box.field->button().setSelected(true);
  box.type("x");
  box.field->button().setSelected(false);
  Timer::advanceClock(1000);
  EXPECT_TRUE(box.log.empty());
  EXPECT_EQ(box.text(), "");
}

TEST_F(SearchField, EditsOpenAndEmptyEditsClose) {
  Box box;
  box.tell(KVUi::Tags::editBegin);
  EXPECT_TRUE(box.field->button().isSelected());
  box.type("kick");
  Timer::advanceClock(200);
  // Ending an edit with text keeps the search.
  box.tell(KVUi::Tags::editDone);
  EXPECT_TRUE(box.field->button().isSelected());
  box.type("");
  box.tell(KVUi::Tags::editDone);
  EXPECT_FALSE(box.field->button().isSelected());
  EXPECT_EQ(box.log, (std::vector<std::string>{"start", "search kick", "search ", "close"}));

  box.log.clear();
  box.tell(KVUi::Tags::editBegin);
  box.type("snare");
  Timer::advanceClock(200);
  box.field->notify(KVUi::Event::Object<KVUi::Component>{box.field.get(), Field::RestTag});
  EXPECT_FALSE(box.field->button().isSelected());
  EXPECT_EQ(box.log, (std::vector<std::string>{"start", "search snare", "close"}));
  EXPECT_EQ(box.text(), "");
}

TEST_F(SearchField, AnEmptyEditLeavesClosingToTheFocusedButton) {
  auto frame = KVLib::makeRef<KVUi::Frame>();
  frame->setBounds({0, 0, 300, 40});
  frame->setActive(true);
  Box box;
  frame->add(KVLib::Ref<KVUi::Component>(box.field));
  box.tell(KVUi::Tags::editBegin);
  box.field->button().requestFocus();
  ASSERT_EQ(frame->focusOwner(), &box.field->button());
  box.tell(KVUi::Tags::editDone);
  EXPECT_TRUE(box.field->button().isSelected());
  box.field->textField().requestFocus();
  box.tell(KVUi::Tags::editDone);
  EXPECT_FALSE(box.field->button().isSelected());
}

TEST_F(SearchField, IsBuiltAsTheLibraryTabExpects) {
  Box box;
  const auto& kids = box.field->children();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].get(), &box.field->button());
  EXPECT_EQ(kids[1].get(), &box.field->textField());
  const auto has = [](const KVUi::Component& c, const std::string& name) {
    const auto names = c.classNames();
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(has(*box.field, "searchbox"));
  EXPECT_TRUE(has(*box.field, "ui-pane"));
  for (const char* c : {"mi", "mi-search", "mi-closable"}) EXPECT_TRUE(has(box.field->button(), c)) << c;
}
