// The editor inside a view container of ours, under Xvfb: the container's window receives the
// test instrument's window, which goes when the container is taken away, replaced or the
// editor object is uninitialised; a failing editor leaves the container empty.
#include "aaxhost.h"

#include "xserver.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace KVTest::Aax;
using KVUiTest::sharedServer;

namespace {

// The editor object of an instance, initialised against its parameters object.
struct Gui {
  AAX_IACFEffectGUI* gui = nullptr;
  explicit Gui(Instance& in) {
    IACFUnknown* made = in.reg.createGui()();
    if (!made) return;
    void* g = nullptr;
    made->QueryInterface(IID::EffectGUI, &g);
    gui = static_cast<AAX_IACFEffectGUI*>(g);
    if (gui && gui->Initialize(in.p) != 0) throw std::runtime_error("the editor did not initialise");
  }
  ~Gui() {
    if (!gui) return;
    gui->Uninitialize();
    gui->Release();
  }
};

TEST(AaxView, EditorInsideTheContainer) {
  if (!sharedServer().connection()) GTEST_SKIP() << "no X server and no Xvfb";
  Instance in;
  if (!in.reg.host.effect.procs.count(1)) GTEST_SKIP() << "the descriptor has no editor";
  ViewContainer container, other;
  container.window = sharedServer().hostWindow(800, 600);
  other.window = sharedServer().hostWindow(800, 600);
  {
    Gui g(in);
    ASSERT_NE(g.gui, nullptr);
    ASSERT_EQ(g.gui->SetViewContainer(&container), 0);
    EXPECT_EQ(sharedServer().children(xcb_window_t(container.window), 1), 1);
    EXPECT_GE(container.refs, 1) << "the container is held while it shows the editor";
    AAX_Point size{};
    ASSERT_EQ(g.gui->GetViewSize(&size), 0);
    EXPECT_EQ(size.horz, 400);
    EXPECT_EQ(size.vert, 300);

    // Another container: the editor moves there.
    ASSERT_EQ(g.gui->SetViewContainer(&other), 0);
    EXPECT_EQ(sharedServer().children(xcb_window_t(container.window), 0), 0);
    EXPECT_EQ(sharedServer().children(xcb_window_t(other.window), 1), 1);
    EXPECT_EQ(container.refs, 0) << "the first container was released";

    // Taken away: the editor closes and the container is released.
    ASSERT_EQ(g.gui->SetViewContainer(nullptr), 0);
    EXPECT_EQ(sharedServer().children(xcb_window_t(other.window), 0), 0);
    EXPECT_EQ(other.refs, 0);

    // Shown again, then the editor object goes without being told.
    ASSERT_EQ(g.gui->SetViewContainer(&container), 0);
    EXPECT_EQ(sharedServer().children(xcb_window_t(container.window), 1), 1);
  }
  EXPECT_EQ(sharedServer().children(xcb_window_t(container.window), 0), 0);
  EXPECT_EQ(container.refs, 0);
}

TEST(AaxView, AFailingEditorLeavesTheContainerEmpty) {
  if (!sharedServer().connection()) GTEST_SKIP() << "no X server and no Xvfb";
  ::setenv("KV_TESTSYNTH_THROW", "editorOpen", 1);
  Instance in;
  ::unsetenv("KV_TESTSYNTH_THROW");
  if (!in.reg.host.effect.procs.count(1)) GTEST_SKIP() << "the descriptor has no editor";
  ViewContainer container;
  container.window = sharedServer().hostWindow(800, 600);
  Gui g(in);
  ASSERT_NE(g.gui, nullptr);
  EXPECT_NE(g.gui->SetViewContainer(&container), 0);
  EXPECT_EQ(sharedServer().children(xcb_window_t(container.window), 0), 0);
}

} // namespace
