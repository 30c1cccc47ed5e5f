// The editor inside a window of ours, under Xvfb, the way a Linux host opens it: the rectangle
// first, then effEditOpen with the parent window, idle ticks, effEditClose; closing the effect
// with its editor open takes the window away too, and a failing editor shows nothing.
#include "vst2host.h"

#include "xserver.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace KVTest::Vst2;
using KVUiTest::sharedServer;

namespace {

void* asPointer(xcb_window_t w) { return reinterpret_cast<void*>(std::uintptr_t(w)); }

TEST(Vst2View, EditorInsideTheHostWindow) {
  if (!sharedServer().connection()) GTEST_SKIP() << "no X server and no Xvfb";
  const xcb_window_t parent = sharedServer().hostWindow(800, 600);
  {
    Instance in;
    ASSERT_TRUE(in.effect->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(in.call(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 400);
    EXPECT_EQ(rect->bottom - rect->top, 300);

    ASSERT_EQ(in.call(effEditOpen, 0, 0, asPointer(parent)), 1);
    EXPECT_EQ(sharedServer().children(parent, 1), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in.call(effEditIdle), 0);
    in.call(effEditClose);
    EXPECT_EQ(sharedServer().children(parent, 0), 0);

    // Opened again and left open: the effect's close takes it away.
    ASSERT_EQ(in.call(effEditOpen, 0, 0, asPointer(parent)), 1);
    EXPECT_EQ(sharedServer().children(parent, 1), 1);
  }
  EXPECT_EQ(sharedServer().children(parent, 0), 0);
}

TEST(Vst2View, AFailingEditorShowsNothing) {
  if (!sharedServer().connection()) GTEST_SKIP() << "no X server and no Xvfb";
  ::setenv("KV_TESTSYNTH_THROW", "editorOpen", 1);
  Instance in;
  ::unsetenv("KV_TESTSYNTH_THROW");
  const xcb_window_t parent = sharedServer().hostWindow(800, 600);
  EXPECT_EQ(in.call(effEditOpen, 0, 0, asPointer(parent)), 0);
  EXPECT_EQ(sharedServer().children(parent, 0), 0);
  in.call(effEditClose);
}

} // namespace
