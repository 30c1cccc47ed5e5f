// The loop list in a window of a private X server, driven through XTEST as a user would: a click
// selects the slot editor's segment and opens nothing, Delete removes the selected segments but
// pinned slices in one undo step, and a press held for a second opens the cell's editor.
#include "xpaneltest.h"

#include <om/ui/panels/looplist/looplist.h>

#include <gtest/gtest.h>

using namespace EditorTest;
using KVPlug::Wave::Segment;
using OM::Ui::LoopList;
using OM::Ui::SlotEditor;
using SegMode = ModelTest::SegMode;
using Model = LoopList::LoopModel;

namespace {

class LoopsX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    wave = build.wave("loopy");
    ModelTest::setSegments(*wave, {ModelTest::seg(1000, 5000, SegMode::Forward, "a"),
                                   ModelTest::seg(2000, 3000, SegMode::PinnedSlice, "pinned"),
                                   ModelTest::seg(0, 800, SegMode::None, "c")});
    build.program({"P", {{"G", "S", {{"loopy", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    for (auto& w : plugin->bank().waves)
      if (w->name() == "loopy") se->waves().selectAndNotify(se->waves().indexOf(w.get()), true);
    list = KVLib::makeRef<LoopList>(*se);
    openInWindow(KVLib::Ref<KVUi::Component>(list), {500, 300});
  }
  void TearDown() override {
    closeWindow();
    list = nullptr;
    se.reset();
    if (plugin) PanelFixture::TearDown();
  }
  void moveToCell(std::uint64_t column, std::uint64_t row) { XPanelFixture::moveToCell(list->table(), {column, row}); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Segment& s : *se->loops().list()) out.push_back(s.name);
    return out;
  }

  KVLib::Ref<OM::Wave> wave;
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<LoopList> list;
};

TEST_F(LoopsX11, AClickSelectsAndDeleteRemovesAllButPinnedSlicesInOneStep) {
  ASSERT_GT(list->table().cellBounds({Model::Name, 2}).height(), 0);
  moveToCell(Model::Name, 2);
  server->button(1, true);
  server->button(1, false);
  settle();
  EXPECT_EQ(se->loops().indices(), (std::set<std::size_t>{2}));
  EXPECT_FALSE(list->table().hasChildren());  // a plain click opens no editor
  moveToCell(Model::Name, 1);
  const std::uint8_t shift = KVUiTest::keycodeFor(*server, "Shift_L");
  server->key(shift, true);
  server->button(1, true);
  server->button(1, false);
  server->key(shift, false);
  settle();
  EXPECT_EQ(se->loops().indices(), (std::set<std::size_t>{1, 2}));
  const std::size_t before = steps();
  ASSERT_TRUE(tap("Delete"));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "pinned"}));
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(list->model()->rowCount(), 2);
  editor().undo();
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "pinned", "c"}));
}

TEST_F(LoopsX11, ADoubleClickEditsAtOnceAndAPressHeldForASecondEditsToo) {
  moveToCell(Model::Name, 0);
  server->button(1, true);
  server->button(1, false);
  server->button(1, true);
  settle();
  EXPECT_TRUE(list->table().hasChildren());
  EXPECT_FALSE(list->model()->deferredArmed());
  server->button(1, false);
  settle();
  // Away from the editor, then a slow press on the selected row's repeat cell.
  ASSERT_TRUE(tap("Escape"));
  moveToCell(Model::Repeat, 0);
  KVUiTest::pumpFor(700);  // past the double-click time
  server->button(1, true);
  settle();
  ASSERT_EQ(se->loops().lead(), 0u);
  EXPECT_TRUE(list->model()->deferredArmed());
  KVUi::Timer::advanceClock(1000);
  settle();
  EXPECT_EQ(list->table().editorComponent().get(), list->model()->columnList()[Model::Repeat].widget.get());
  server->button(1, false);
  settle();
}

} // namespace
