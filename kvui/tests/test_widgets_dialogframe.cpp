// Frames and the widgets that need them, in real windows under Xvfb: dialog frames run as popups
// (Return, Escape, a click on OK, twice in a row, turning away), a menu shown over a frame, and,
// without a window, the frame's tooltip support and animator.
#include <kvui/components/animator.h>
#include <kvui/components/frame.h>
#include <kvui/components/messageloop.h>
#include <kvui/components/tooltipsupport.h>
#include <kvui/loop/timer.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dialogframe.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/menuwindows.h>
#include <kvui/widgets/popuprun.h>

#include "fonttest.h"
#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <functional>

using namespace KVUi;
using namespace KVUiTest;

namespace {

// Steps run from a timer inside the nested loops; once they are done the innermost loop ends.
struct Script {
  explicit Script(std::vector<std::function<void()>> s) : steps(std::move(s)), timer([this] { next(); }, 80) { timer.start(); }
  void next() {
    timer.stop();
    if (at < steps.size()) steps[at++]();
    else if (MessageLoop* l = MessageLoop::current()) l->exit(MessageLoop::cancel);  // never hang
    timer.start();
  }
  std::vector<std::function<void()>> steps;
  std::size_t at = 0;
  Timer timer;
};

// A button with the id a dialog looks for.
struct IdButton : Button {
  IdButton(const char* text, int id) : Button(text, 0, StyleFlags::Standard) { setComponentId(id); }
};

// OK and Cancel side by side.
KVLib::Ref<Panel> buttons(Button*& ok, Button*& cancel) {
  auto p = KVLib::makeRef<Panel>(KVLib::makeRef<FlowLayout>(Align::Left | Align::Top, 4, Size(4, 4)));
  auto o = KVLib::makeRef<IdButton>("OK", PopupIds::ok);
  auto c = KVLib::makeRef<IdButton>("Cancel", PopupIds::cancel);
  ok = o.get();
  cancel = c.get();
  p->add(std::move(o));
  p->add(std::move(c));
  return p;
}

class FrameWidgets : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    pinFonts();
    server = new XServer();
    why = server->start();
    anchor = new UiResourceAchor;
  }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    host = server->hostWindow(640, 480);
    editor = KVLib::makeRef<Frame>();
    placeholder = editor->add(KVLib::makeRef<Component>());
    placeholder->setBounds({100, 100, 140, 120});
    editor->open(Rect(0, 0, 640, 480), host, PlatformFrame::Child);
    editor->focusWindow();
    server->sync();
    pumpFor(40);
  }
  void TearDown() override {
    if (editor) editor->close();
    editor = nullptr;
    if (server && server->host && host) server->destroy(host);
    pumpFor(20);
  }
  void tap(const char* key) {
    std::uint8_t k = keycodeFor(*server, key);
    server->key(k, true);
    server->key(k, false);
  }

  static inline XServer* server = nullptr;
  static inline std::string why;
  static inline UiResourceAchor* anchor = nullptr;
  xcb_window_t host = 0;
  KVLib::Ref<Frame> editor;
  Component* placeholder = nullptr;
};

TEST_F(FrameWidgets, ADialogFrameRunsAsAPopupAgainAndAgain) {
  Button *ok, *cancel;
  auto dialog = KVLib::makeRef<DialogFrame>(buttons(ok, cancel), placeholder, PlatformFrame::Popup, MessageLoop::modal);
  // Return accepts, Escape cancels, twice in a row each.
  for (int round = 0; round < 2; ++round) {
    {
      Script s({[&] { tap("Return"); }});
      EXPECT_TRUE(runPopup(editor.get(), {50, 50}, *dialog, MessageLoop::modal, PlatformFrame::Popup, ok, cancel));
      EXPECT_FALSE(dialog->isOpen());
    }
    {
      Script s({[&] { tap("Escape"); }});
      EXPECT_FALSE(runPopup(editor.get(), {50, 50}, *dialog, MessageLoop::modal, PlatformFrame::Popup, ok, cancel));
    }
  }
  // Return does nothing while OK is disabled; Escape cancels with Cancel disabled.
  ok->setEnabled(false);
  cancel->setEnabled(false);
  {
    Script s({[&] { tap("Return"); }, [&] { tap("Escape"); }});
    EXPECT_FALSE(runPopup(editor.get(), {50, 50}, *dialog, MessageLoop::modal, PlatformFrame::Popup, ok, cancel));
    EXPECT_EQ(s.at, 2u);
  }
  // Through the popup interface: the buttons are found by their ids; a click on OK accepts.
  ok->setEnabled(true);
  {
    Script s({[&] {
      const Point o = dialog->platformFrame()->screenOrigin();
      const Rect b = ok->rectToRoot(ok->bounds());
      server->moveTo(int(o.x + (b.x1 + b.x2) / 2), int(o.y + (b.y1 + b.y2) / 2));
      server->button(1, true);
      server->button(1, false);
    }});
    EXPECT_TRUE(dialog->showAt({placeholder, {10, 10}}));
  }
  {
    Script s({[&] { tap("Escape"); }});
    EXPECT_FALSE(dialog->showAt({placeholder, {10, 10}}));
  }
}

TEST_F(FrameWidgets, APopupRunOfTypePopupEndsWhenTheUserTurnsAway) {
  auto popup = KVLib::makeRef<Frame>(nullptr, placeholder);
  popup->add(KVLib::makeRef<Component>())->setBounds({0, 0, 80, 30});
  bool endedByTurningAway = false;
  {
    Script s({[&] {
      editor->focusWindow();
      server->sync();
    }});
    endedByTurningAway = placeholder->runPopup(*popup, MessageLoop::popup, PlatformFrame::Popup);
    EXPECT_EQ(s.at, 1u);
  }
  EXPECT_TRUE(endedByTurningAway);
  // A modal run goes on when the owner is focused, until Escape in the popup... which has no
  // Cancel button: the script's end cancels it.
  {
    bool runningAfterTurn = false;
    Script s({[&] {
                editor->focusWindow();
                server->sync();
              },
              [] {}, [&] { runningAfterTurn = popup->isOpen(); }});
    EXPECT_FALSE(placeholder->runPopup(*popup, MessageLoop::modal, PlatformFrame::Popup));
    EXPECT_TRUE(runningAfterTurn);
  }
}

TEST_F(FrameWidgets, AMenuOpensOverItsFrameAndChooses) {
  auto menu = KVLib::makeRef<Menu>();
  int chosen = -1;
  for (int i = 0; i < 3; ++i) {
    Menu::Item* item = menu->add(Menu::Item(Value(std::string("Entry ") + char('A' + i)), 10 + i));
    item->setAction([&chosen, i] { chosen = i; });
  }
  Menu* m = static_cast<Menu*>(editor->add(std::move(menu)));
  m->setBounds({10, 10, 110, 30});
  {
    Script s({[&] { tap("Down"); }, [&] { tap("Down"); }, [&] { tap("Return"); }});
    EXPECT_TRUE(m->showPopup());
  }
  EXPECT_EQ(chosen, 1);
  // A press outside the menu (on the editor) dismisses it.
  {
    Script s({[&] {
                const Point o = editor->platformFrame()->screenOrigin();
                server->moveTo(int(o.x) + 500, int(o.y) + 400);
              },
              [&] {
                server->button(1, true);
                server->button(1, false);
              }});
    EXPECT_FALSE(m->showPopup());
    EXPECT_EQ(s.at, 2u);
  }
  EXPECT_FALSE(MenuWindows::open());
}

using FrameServices = FontTest;

TEST_F(FrameServices, TooltipSupportFollowsTheFramesMouseKeysAndTree) {
  auto f = KVLib::makeRef<Frame>();
  f->setBounds({0, 0, 200, 100});
  Component* tipped = f->add(KVLib::makeRef<Component>());
  tipped->setBounds({10, 10, 60, 40});
  tipped->setMouseOverride(true);
  tipped->setTooltip(std::string("Tip"));
  EXPECT_FALSE(f->hasTooltips());
  f->setTooltipsEnabled(true);
  ASSERT_TRUE(f->hasTooltips());
  auto move = [&](Point p) {
    MouseEvent e;
    e.source = f.get();
    e.tag = MouseEvent::Moved;
    e.point = p;
    f->dispatchMouseEvent(e);
  };
  move({20, 20});
  EXPECT_EQ(f->tooltipSupport()->current(), tipped);
  EXPECT_EQ(f->tooltipSupport()->state(), TooltipSupport::showPending);
  // A key dismisses the pending tip.
  KeyEvent k;
  k.source = f.get();
  k.tag = KeyEvent::Down;
  k.key.character = 'A';
  f->dispatchKeyEvent(k);
  EXPECT_EQ(f->tooltipSupport()->state(), TooltipSupport::idle);
  // Leaving the tree ends what concerns the component.
  move({30, 30});
  f->remove(tipped, true);
  EXPECT_EQ(f->tooltipSupport()->current(), nullptr);
  f->setTooltipsEnabled(false);
  EXPECT_FALSE(f->hasTooltips());
}

TEST_F(FrameServices, ComponentsReachTheFramesOneAnimatorUntilTheyLeave) {
  auto f = KVLib::makeRef<Frame>();
  Component* c = f->add(KVLib::makeRef<Component>());
  auto loose = KVLib::makeRef<Component>();
  EXPECT_EQ(loose->animator(), nullptr);
  Animation::Animator* a = c->animator();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, f->animator());
  struct Line : Animation::TimingCurve {
    double value(std::int64_t ms) override { return double(ms); }
    bool isFinished(std::int64_t ms) override { return ms > 1000; }
  };
  std::vector<std::uint64_t> tags;
  static const char* const fade = "fade";
  a->add(*c, fade, [&](const Animation::AnimationEvent& e) { tags.push_back(e.tag); }, KVLib::makeRef<Line>());
  EXPECT_EQ(a->count(), 1u);
  f->remove(c, true);
  EXPECT_EQ(a->count(), 0u);
  ASSERT_GE(tags.size(), 2u);
  EXPECT_EQ(tags[tags.size() - 2], Animation::Tags::cancel);
  EXPECT_EQ(tags.back(), Animation::Tags::end);
}

} // namespace
