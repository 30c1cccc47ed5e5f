// The editor seam: opening inside a parent, closing, the size protocol with host limits and
// refusals, failures while opening, and what the host's parameter changes reach.
#include "testhost.h"

#include <gtest/gtest.h>

using namespace KVPlug;
using namespace KVTest;

namespace {

using Lines = std::vector<std::string>;

struct EditorTest : ::testing::Test {
  CallLog log;
  KVLib::Ref<TestPlugin> plugin = KVLib::makeRef<TestPlugin>(log);
  HeadlessHost host{plugin, log};
  KVLib::Ref<TestEditor> editor = KVLib::makeRef<TestEditor>(plugin.get(), log);

  void SetUp() override { plugin->setEditor(editor); }
  std::pair<int, int> size() const {
    int w = 0, h = 0;
    return editor->size(w, h) ? std::pair(w, h) : std::pair(-1, -1);
  }
};

TEST(ParentWindowHandle, CarriesItsKind) {
  ParentWindow none;
  EXPECT_FALSE(none);
  ParentWindow w = ParentWindow::x11(0x3c00007);
  EXPECT_TRUE(w);
  EXPECT_EQ(w.kind, ParentWindow::Kind::X11);
  EXPECT_EQ(w.id, 0x3c00007u);
  EXPECT_NE(w, none);
}

TEST_F(EditorTest, FreshEditorHasNoSizeUntilAsked) {
  EXPECT_EQ(size(), std::pair(-1, -1));
  host.dispatcher().maxEditorSize = std::pair(350, 1000);
  int w = 0, h = 0;
  EXPECT_TRUE(editor->sizeOrPreferred(w, h));
  // The preferred size passes through the host's limits and is kept.
  EXPECT_EQ(std::pair(w, h), std::pair(350, 300));
  EXPECT_EQ(size(), std::pair(350, 300));

  editor->preferred.reset();
  auto other = KVLib::makeRef<TestEditor>(plugin.get(), log);
  other->preferred.reset();
  EXPECT_FALSE(other->sizeOrPreferred(w, h));
}

TEST_F(EditorTest, OpenAndClose) {
  editor->open(ParentWindow::x11(11), true);
  EXPECT_EQ(log.take(), (Lines{"implOpen 11 1", "editor opened", "editorOpened"}));
  EXPECT_TRUE(editor->isOpen());
  EXPECT_EQ(editor->parent(), ParentWindow::x11(11));
  EXPECT_EQ(size(), std::pair(400, 300));

  // Opening again closes the first window first.
  editor->open(ParentWindow::x11(12), false);
  EXPECT_EQ(log.take(), (Lines{"editorClosed", "editor closing", "implClose", "afterClose", "implOpen 12 0",
                               "editor opened", "editorOpened"}));

  editor->close();
  EXPECT_EQ(log.take(), (Lines{"editorClosed", "editor closing", "implClose", "afterClose"}));
  EXPECT_FALSE(editor->parent());
  editor->close();
  EXPECT_EQ(log.take(), (Lines{"afterClose"}));
  // The size survives, so a reopened window takes it.
  EXPECT_EQ(size(), std::pair(400, 300));
}

// A host whose limits shrank since the last size: open asks to resize, and a refusal keeps the size.
TEST_F(EditorTest, OpenAppliesHostLimits) {
  ASSERT_TRUE(editor->setSize(800, 600));
  log.clear();
  host.dispatcher().maxEditorSize = std::pair(640, 480);
  editor->open(ParentWindow::x11(5), false);
  EXPECT_EQ(log.take(), (Lines{"implOpen 5 0", "resizeEditor 640x480", "editorResized 640x480", "editor opened",
                               "editorOpened"}));
  EXPECT_EQ(size(), std::pair(640, 480));
  editor->close();

  host.dispatcher().maxEditorSize = std::pair(500, 400);
  host.dispatcher().acceptResize = false;
  log.clear();
  editor->open(ParentWindow::x11(5), false);
  EXPECT_EQ(log.take(), (Lines{"implOpen 5 0", "resizeEditor 500x400", "editor opened", "editorOpened"}));
  EXPECT_EQ(size(), std::pair(640, 480));
}

TEST_F(EditorTest, SetSize) {
  // Closed, outside any host window: stored without asking anybody.
  EXPECT_TRUE(editor->setSize(500, 400));
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(size(), std::pair(500, 400));

  editor->open(ParentWindow::x11(9), false);
  log.clear();
  EXPECT_TRUE(editor->setSize(500, 400));  // unchanged: nothing happens
  EXPECT_TRUE(log.take().empty());
  EXPECT_TRUE(editor->setSize(600, 450));
  EXPECT_EQ(log.take(), (Lines{"resizeEditor 600x450", "editorResized 600x450"}));

  host.dispatcher().acceptResize = false;
  EXPECT_FALSE(editor->setSize(700, 500));
  EXPECT_EQ(log.take(), (Lines{"resizeEditor 700x500"}));
  EXPECT_EQ(size(), std::pair(600, 450));

  host.dispatcher().acceptResize = true;
  host.dispatcher().maxEditorSize = std::pair(650, 2000);
  EXPECT_TRUE(editor->setSize(700, 500));
  EXPECT_EQ(log.take(), (Lines{"resizeEditor 650x500", "editorResized 650x500"}));
}

TEST_F(EditorTest, FailureWhileOpeningClosesAgain) {
  editor->failOpen = true;
  EXPECT_THROW(editor->open(ParentWindow::x11(4), false), std::runtime_error);
  // The window was never made: nothing to close but the bookkeeping.
  EXPECT_EQ(log.take(), (Lines{"implOpen 4 0", "afterClose"}));
  EXPECT_FALSE(editor->isOpen());
  EXPECT_FALSE(editor->parent());

  struct FailsAfterOpen : TestEditor {
    using TestEditor::TestEditor;
    void opened() override { throw std::runtime_error("late"); }
  };
  auto late = KVLib::makeRef<FailsAfterOpen>(plugin.get(), log);
  plugin->setEditor(late);
  EXPECT_THROW(host.dispatcher().openEditor(ParentWindow::x11(4), false), std::runtime_error);
  EXPECT_EQ(log.take(), (Lines{"implOpen 4 0", "editorClosed", "editor closing", "implClose", "afterClose"}));
  EXPECT_FALSE(late->isOpen());
}

TEST_F(EditorTest, HostParameterChangesReachTheEditor) {
  plugin->parameterSetByHost(3, 0.25);
  EXPECT_EQ(log.take(), (Lines{"parameterChanged 3", "editor parameterChanged 3"}));
  EXPECT_TRUE(plugin->parametersChanged);
}

TEST_F(EditorTest, DetachForgetsThePlugin) {
  editor->open(ParentWindow::x11(2), false);
  log.clear();
  editor->detach();
  EXPECT_EQ(log.take(), (Lines{"editorClosed", "editor closing", "implClose", "afterClose", "editor detached"}));
  EXPECT_EQ(editor->plugin(), nullptr);
  // Without a plug-in the editor's size requests go nowhere and its reports still work.
  EXPECT_TRUE(editor->setSize(300, 200));
  try {
    throw std::runtime_error("x");
  } catch (...) {
    editor->reportException();
  }
}

// A plug-in that goes away without a dispatcher closes its editor's window itself.
TEST(EditorLifetime, PluginDestructionDetachesTheEditor) {
  CallLog log;
  auto plugin = KVLib::makeRef<TestPlugin>(log);
  auto editor = KVLib::makeRef<TestEditor>(plugin.get(), log);
  plugin->setEditor(editor);
  editor->open(ParentWindow::x11(2), false);
  log.clear();
  plugin.reset();
  EXPECT_EQ(log.take(), (Lines{"~plugin", "editor closing", "implClose", "afterClose", "editor detached"}));
  EXPECT_EQ(editor->plugin(), nullptr);
  EXPECT_FALSE(editor->isOpen());
}

TEST(EditorDefaults, Hooks) {
  CallLog log;
  TestEditor e(nullptr, log);
  e.refAcquire();
  EXPECT_EQ(e.scale(), 1.0);
  EXPECT_EQ(e.knobMode, PluginEditor::KnobDefault);
  EXPECT_FALSE(e.keyDown(KeyEvent{'a', 0, 0}));
  EXPECT_FALSE(e.keyUp(KeyEvent{'a', 0, 0}));
  EXPECT_FALSE(e.isOpen());
}

} // namespace
