// Typing into a text field under Xvfb with the German layout's dead keys: the window composes,
// the field receives one code point per typed character.
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/textview.h>

#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace KVUi;
using namespace KVUiTest;

namespace {

bool setLayout(XServer& x, const char* layout) {
  std::string cmd = "setxkbmap -display " + x.display() + " " + layout + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct Field : AbstractTextEdit {
  using AbstractTextEdit::AbstractTextEdit;
  void commit(const std::string& t) override { commits.push_back(t); }
  std::string modelText() override { return {}; }
  std::vector<std::string> commits;
};

// The window hands keys and text to the field, as a frame does with its focus owner.
struct Window : PlatformFrame::Client {
  explicit Window(Field& f) : field(f) {}
  void paint(Graphics& g, const Rect&) override {
    g.clear(Color(255, 255, 255, 255));
    field.paintComponent(g);
  }
  void dispatchInput(WindowInputEvent& w) override {
    if (w.tag == KeyEvent::Down) {
      KeyEvent e;
      e.source = &field;
      e.tag = w.tag;
      e.key = w.key;
      field.processKeyEvent(e);
      w.consumed = e.handled;
    } else if (w.tag == InputEvent::Text) {
      InputEvent e;
      e.source = &field;
      e.tag = w.tag;
      e.text = std::u32string(1, char32_t(w.character));
      field.processInputEvent(e);
      w.consumed = e.handled;
    } else if (w.tag == MouseEvent::Pressed) {
      pressed = true;
    }
  }
  Field& field;
  bool pressed = false;
};

TEST(Typing, DeadKeysComposeIntoTheField) {
  XServer x;
  if (std::string why = x.start(); !why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
  UiResourceAchor anchor;
  if (!setLayout(x, "de")) GTEST_SKIP() << "setxkbmap de failed";
  auto field = KVLib::makeRef<Field>("old", 10, 0);
  field->setBounds({0, 0, 200, 30});
  Window w(*field);
  PlatformFrame frame(w);
  frame.create(0, Rect(0, 0, 200, 30), 0);
  x.moveTo(20, 15);
  x.button(1, true);  // the press focuses the window
  x.button(1, false);
  ASSERT_TRUE(pumpUntil([&] { return w.pressed; }));
  field->focusGained();
  auto tap = [&](const char* name) {
    const std::uint8_t k = keycodeFor(x, name);
    ASSERT_NE(k, 0) << name;
    x.key(k, true);
    x.key(k, false);
  };
  tap("dead_acute");
  tap("e");
  tap("dead_circumflex");
  tap("a");
  tap("odiaeresis");
  pumpFor(150);
  EXPECT_EQ(field->text(), "\xC3\xA9\xC3\xA2\xC3\xB6");  // é â ö
  EXPECT_EQ(field->caret(), 3u);
  tap("Return");
  pumpFor(80);
  EXPECT_EQ(field->commits, std::vector<std::string>{"\xC3\xA9\xC3\xA2\xC3\xB6"});
  setLayout(x, "us");
  frame.close();
}

} // namespace
