// Type-ahead in a list in a real window under Xvfb: keys typed through XTEST reach the list as the
// window's key events, the typed prefix moves the selection, and the arrow keys move on from the
// match without the prefix pulling the lead back.
#include <kvui/components/platformframe.h>
#include <kvui/graphics/graphics.h>
#include <kvui/loop/runloop.h>
#include <kvui/models/listsearch.h>
#include <kvui/widgets/list.h>

#include "widgettest.h"
#include "xvfb.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

using namespace KVUi;
using namespace KVUiTest;

namespace {

// Keys go to the list, as a frame hands them to its focus owner.
struct Window : PlatformFrame::Client {
  Window(Component& r, List& l) : root(r), list(l) {}
  void paint(Graphics& g, const Rect&) override {
    g.clear(Color(255, 255, 255, 255));
    root.paintAll(g);
  }
  void dispatchInput(WindowInputEvent& w) override {
    if (w.tag != KeyEvent::Down) return;
    KeyEvent e;
    e.source = &list;
    e.tag = w.tag;
    e.key = w.key;
    list.processKeyEvent(e);
    ++keys;
  }
  Component& root;
  List& list;
  int keys = 0;
};

using Rows = std::vector<std::uint64_t>;

TEST(ListX11, TypedKeysSearchAndArrowsMoveOnFromTheMatch) {
  XServer x;
  const std::string why = x.start();
  if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
  UiResourceAchor anchor;
  auto model = std::make_shared<ListModelAdaptor<std::string>>(
      std::vector<std::string>{"Alpha", "beta", "Bravo", "gamma", "Brio", "bass"}, true);
  auto list = KVLib::makeRef<List>(model, nullptr, nullptr, 0, 0);
  auto pane = KVLib::makeRef<ScrollPane>(KVLib::Ref<Component>(list), ScrollPane::VerticalBar);
  pane->setRootFrame(fakeFrame());
  pane->setBounds({0, 0, 200, 150});
  pane->pack();
  ListModelSearch search(*list->selectionModel(), *model);
  auto reg = addTypeAhead(*list, search);
  list->selectionModel()->select(0, ListSelectionModel::Replace);
  Window window(*pane, *list);
  PlatformFrame frame(window);
  frame.create(0, Rect(0, 0, 200, 150), 0);
  pumpFor(100);
  x.moveTo(50, 50);  // the pointer in the window gives it the keyboard
  pumpFor(50);

  const std::uint8_t shift = keycodeFor(x, "Shift_L");
  auto tap = [&](const char* name, bool shifted = false) {
    const std::uint8_t k = keycodeFor(x, name);
    ASSERT_NE(k, 0) << name;
    const int before = window.keys;
    if (shifted) x.key(shift, true);
    x.key(k, true);
    x.key(k, false);
    if (shifted) x.key(shift, false);
    ASSERT_TRUE(pumpUntil([&] { return window.keys > before; })) << name;
  };
  struct Step {
    const char* key;
    bool shifted;
    Rows want;
  } steps[] = {
      {"b", false, {1}},     // "b": beta, the first from the lead on
      {"r", true, {2}},      // "bR" ignores case: Bravo
      {"Down", false, {3}},  // the arrow moves on; the prefix does not pull the lead back
      {"Up", false, {2}},
      {"i", false, {4}},     // "bRi" from the lead on: Brio
  };
  for (const Step& s : steps) {
    tap(s.key, s.shifted);
    EXPECT_EQ(list->selectionModel()->selectedIndices(), s.want) << s.key;
  }
  EXPECT_EQ(search.prefix().size(), 3u);
  frame.close();
  pane->setRootFrame(nullptr);
}

} // namespace
