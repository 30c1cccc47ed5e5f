// The view with the test instrument's window inside a window of ours, under Xvfb: attaching
// through the host's run loop, the editor's descriptor registered and served, sizes and keys.
#include "vst3host.h"

#include "xserver.h"

#include <gtest/gtest.h>

using namespace KVTest::Vst3;
using KVUiTest::sharedServer;

namespace {

TEST(Vst3View, EditorInsideTheHostWindow) {
  if (!sharedServer().connection()) GTEST_SKIP() << "no X server and no Xvfb";
  HostApplication host;
  PlugFrame frame;
  {
    Instance in(&host);
    in.start(&host);
    const xcb_window_t parent = sharedServer().hostWindow(800, 600);
    IPlugView* view = in.controller->createView("editor");
    ViewRect r{};
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(parent)), "X11EmbedWindowID"), kResultOk);
    // The editor's window is the parent's child, and its connection is watched.
    EXPECT_EQ(sharedServer().children(parent, 1), 1);
    ASSERT_EQ(frame.loop.handlers.size(), 1u);
    EXPECT_GE(frame.loop.handlers[0].second, 0);
    frame.loop.handlers[0].first->onFDIsSet(frame.loop.handlers[0].second);
    frame.loop.tick();

    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
    ViewRect small{10, 10, 110, 60};
    EXPECT_EQ(view->checkSizeConstraint(&small), kResultFalse);
    EXPECT_EQ(small.right, 210);
    EXPECT_EQ(small.bottom, 160);
    ViewRect fine{0, 0, 500, 400};
    EXPECT_EQ(view->checkSizeConstraint(&fine), kResultTrue);
    EXPECT_EQ(fine.right, 500);
    EXPECT_EQ(view->onSize(&fine), kResultOk);
    ViewRect tiny{0, 0, 50, 50};
    EXPECT_EQ(view->onSize(&tiny), kResultFalse);

    // Keys: the editor takes printable characters without a virtual key.
    const struct {
      char16 key;
      int16 code, modifiers;
      tresult result;
    } keys[] = {{u'a', 0, 0, kResultTrue}, {u'a', 0, kShiftKey | kControlKey, kResultTrue},
                {u'a', 60, 0, kResultFalse}, {0, 2, 0, kResultFalse}, {u'\x7f', 0, 0, kResultFalse}};
    for (const auto& k : keys) {
      EXPECT_EQ(view->onKeyDown(k.key, k.code, k.modifiers), k.result) << int(k.key) << " " << k.code;
      EXPECT_EQ(view->onKeyUp(k.key, k.code, k.modifiers), k.result) << int(k.key) << " " << k.code;
    }

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(frame.loop.handlers.empty());
    EXPECT_EQ(sharedServer().children(parent, 0), 0);

    // Attached again, then the frame goes: the descriptor is no longer watched.
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(parent)), "X11EmbedWindowID"), kResultOk);
    EXPECT_EQ(frame.loop.handlers.size(), 1u);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_TRUE(frame.loop.handlers.empty());
    view->release();
    in.component->terminate();  // closes the editor
    EXPECT_EQ(sharedServer().children(parent, 0), 0);
  }
  EXPECT_TRUE(frame.loop.timers.empty());
  EXPECT_EQ(frame.count, 0);
}

TEST(Vst3View, AttachFailureIsInternalError) {
  if (!sharedServer().connection()) GTEST_SKIP() << "no X server and no Xvfb";
  ScopedEnv fail("KV_TESTSYNTH_THROW", "editorOpen");
  HostApplication host;
  PlugFrame frame;
  {
    Instance in(&host);
    in.start(&host);
    IPlugView* view = in.controller->createView("editor");
    view->setFrame(&frame);
    const xcb_window_t parent = sharedServer().hostWindow(800, 600);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(parent)), "X11EmbedWindowID"), kInternalError);
    EXPECT_TRUE(frame.loop.handlers.empty());
    view->release();
    in.component->terminate();
  }
}

} // namespace
