// The head panel in a frame of a private X server, clicked through XTEST: the undo and redo
// buttons take back and redo an edit, the selector's arrows step the active performance and a
// click in its popup picks one.
#include <om/ui/panels/head/headpanel.h>

#include <om/ui/core/product.h>

#include <om/plugin/ombrix.h>
#include <om/ui/core/sharedstate.h>

#include <om/model/performance.h>

#include <kvplug/uix/dropdownspinner.h>
#include <kvui/components/platformframe.h>
#include <kvui/widgets/list.h>

#include "controlx11.h"
#include "fonttest.h"
#include "modeltest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace OM::Ui;

namespace {

class HeadX11 : public KVUiTest::ControlWindow {
protected:
  static void SetUpTestSuite() {
    KVUiTest::pinFonts();
    ControlWindow::SetUpTestSuite();
  }
  void SetUp() override {
    ControlWindow::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/omui_headx11_XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir = pattern;
    plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(dir), 0, nullptr, &EditingRoot::make);
    build.program({"P", {{"G", "S", {{"kick"}}}}});
    plugin->loadBank(*build.bank({{"A", {{0, "P"}}}, {"B", {{0, "P"}}}, {"C", {{0, "P"}}}}), true, false);
    editor().undoQueue().clear();
    editor().setActive(true);
    panel = place(KVLib::makeRef<HeadPanel>(editor(), size), KVUi::Rect(0, 0, 1150, 110));
    open(KVUi::Size(1150, 110));
    settle(100);
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    panel = nullptr;
    if (plugin) editor().setActive(false);
    plugin = KVLib::Ref<OM::Ombrix>();
    ControlWindow::TearDown();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  Editor& editor() { return EditingRoot::of(*plugin); }
  void clickOn(KVUi::Component& c) {
    const KVUi::Rect& b = c.bounds();
    moveToScreen(onScreen(c, KVUi::Point(b.width() / 2, b.height() / 2)));
    press();
    release();
    settle(120);
  }

  std::string dir;
  KVLib::Ref<OM::Ombrix> plugin;
  ModelTest::Builder build;
  ParamTypes::EditorSize size{Dimensions::Minimal};
  HeadPanel* panel = nullptr;
};

} // namespace

TEST_F(HeadX11, TheUndoAndRedoButtonsTakeBackAndRedoAnEdit) {
  {
    Editor::Edit edit(editor(), State::Performance, "Rename");
    const_cast<OM::Performance&>(editor().activePerformance()).setName("Verse");
  }
  settle();
  KVUi::Button* undo = panel->button("undo");
  KVUi::Button* redo = panel->button("redo");
  ASSERT_TRUE(undo->isEnabled());
  ASSERT_GT(undo->bounds().width(), 0) << "laid out";
  clickOn(*undo);
  EXPECT_EQ(editor().activePerformance().name(), "A");
  EXPECT_TRUE(redo->isEnabled());
  clickOn(*redo);
  EXPECT_EQ(editor().activePerformance().name(), "Verse");
}

TEST_F(HeadX11, TheSelectorsArrowsStepTheActivePerformance) {
  KVPlug::Uix::DropdownSpinner* selector = panel->selector();
  ASSERT_TRUE(selector->upButton() && selector->downButton());
  const std::string first = editor().activePerformance().name();
  clickOn(*selector->upButton());
  const std::string second = editor().activePerformance().name();
  EXPECT_NE(second, first);
  clickOn(*selector->downButton());
  EXPECT_EQ(editor().activePerformance().name(), first);
}

TEST_F(HeadX11, AClickInTheSelectorsPopupPicksAPerformance) {
  KVUi::Dropdown* d = panel->selector()->dropdown();
  auto ready = [d] { return d->isPopupVisible() && d->popup().isActive() && d->popup().platformFrame()->pointerGrabbed(); };
  KVUiTest::Script choose({{ready,
                            [&] {
                              const KVUi::Rect row = d->list().cellBounds(2);
                              moveToScreen(onScreen(d->list(), row.center()));
                              press();
                              release();
                            }}},
                          [d] { d->closePopup(); });
  // On its arrow, at the right end.
  moveToScreen(onScreen(*d, KVUi::Point(d->bounds().width() - 6, d->bounds().height() / 2)));
  press();
  release();
  ASSERT_TRUE(KVUiTest::pumpUntil([&] { return choose.done() && !d->isPopupVisible(); }));
  ASSERT_FALSE(choose.bailed());
  settle();
  EXPECT_EQ(editor().activePerformance().name(), "C");
  EXPECT_EQ(d->text(), "C");
}
