// The group list in a window of a private X server, driven through XTEST as a user would: one
// click switches a group's mute, a press held for a second on "Vol" opens its slider under the
// held button and the drag changes every selected group in one undo step, Delete removes the
// selected groups.
#include "paneltest.h"

#include <om/ui/panels/grouplist/grouplist.h>

#include <kvui/components/frame.h>

#include "controlx11.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace EditorTest;
using OM::Ui::GroupList;
using OM::Ui::SlotEditor;
using Model = GroupList::GroupModel;
using Muted = KVPlug::Soloable::Muted;

namespace {

class GroupsX11 : public PanelFixture {
protected:
  static void SetUpTestSuite() {
    PanelFixture::SetUpTestSuite();
    server = new KVUiTest::XServer();
    why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    PanelFixture::TearDownTestSuite();
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"A", "S", {}}, {"B", "S", {}}, {"C", "S", {}}, {"D", "S", {}}, {"E", "S", {}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    server->setDpi(96);
    host = server->hostWindow(900, 400);
    frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUiTest::FixedLayout>());
    list = KVLib::makeRef<GroupList>(*se);
    frame->add(KVLib::Ref<KVUi::Component>(list));
    list->setBounds({0, 0, 860, 300});
    frame->open(KVUi::Rect(KVUi::Point(20, 30), KVUi::Size{860, 300}), host, KVUi::PlatformFrame::Child);
    settle(120);
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    list = nullptr;
    se.reset();
    if (server && server->host && host) server->destroy(host);
    KVUiTest::pumpFor(20);
    if (plugin) PanelFixture::TearDown();
  }
  void settle(int ms = 60) {
    server->sync();
    KVUiTest::pumpFor(ms);
  }
  // The centre of a cell (view row) on the screen, moved up by up.
  void moveToCell(std::uint64_t column, std::uint64_t row, int up = 0) {
    KVUi::Table& t = list->table();
    const KVUi::Point c = t.cellBounds({column, row}).center();
    const KVUi::Point f = t.frame()->position();
    const KVUi::Point r = t.pointToRoot(c);
    server->moveTo(int(std::lround(f.x + r.x)), int(std::lround(f.y + r.y)) - up);
  }
  void click() {
    server->button(1, true);
    server->button(1, false);
    settle();
  }
  OM::Group& group(std::size_t i) { return *se->program().groups.at(i); }
  std::size_t undoSteps() { return editor().undoQueue().undoActions().size(); }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t host = 0;
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<KVUi::Frame> frame;
  KVLib::Ref<GroupList> list;
};

TEST_F(GroupsX11, OneClickSwitchesMuteAndDeleteRemovesTheSelection) {
  ASSERT_EQ(list->table().cellBounds({Model::Mute, 1}).width(), 16);
  const std::size_t steps = undoSteps();
  moveToCell(Model::Mute, 1);
  click();
  EXPECT_EQ(group(1).mute, Muted::True);
  EXPECT_EQ(group(0).mute, Muted::False);
  EXPECT_EQ(undoSteps(), steps + 1);
  KVUiTest::pumpFor(700);  // no double click
  click();
  EXPECT_EQ(group(1).mute, Muted::False);
  // Select two rows by name and delete them.
  moveToCell(Model::Name, 1);
  KVUiTest::pumpFor(700);
  click();
  moveToCell(Model::Name, 3);
  const std::uint8_t ctrl = KVUiTest::keycodeFor(*server, "Control_L");
  server->key(ctrl, true);
  click();
  server->key(ctrl, false);
  settle();
  ASSERT_EQ(se->groups().indices(), (std::set<std::size_t>{1, 3}));
  const std::uint8_t del = KVUiTest::keycodeFor(*server, "Delete");
  server->key(del, true);
  server->key(del, false);
  settle();
  ASSERT_EQ(se->program().groups.size(), 3u);
  EXPECT_EQ(group(1).name, "C");
  EXPECT_EQ(list->model()->rowCount(), 3);
  editor().undo();
  EXPECT_EQ(se->program().groups.size(), 5u);
}

TEST_F(GroupsX11, AHeldPressOnVolumeDragsEverySelectedGroupInOneStep) {
  for (std::size_t r : {0, 2, 1}) se->groups().selectAndNotify(r, false);
  const std::size_t steps = undoSteps();
  moveToCell(Model::Vol, 1);
  server->button(1, true);
  settle();
  EXPECT_TRUE(list->model()->deferredArmed());
  KVUi::Timer::advanceClock(1000);
  settle();
  ASSERT_EQ(list->table().editorComponent().get(), list->model()->columnList()[Model::Vol].widget.get());
  // The slider follows vertical moves; down is quieter.
  for (int up : {-10, -20, -30}) {
    moveToCell(Model::Vol, 1, up);
    settle();
  }
  server->button(1, false);
  settle();
  const float moved = group(1).volume;
  EXPECT_NE(moved, 1.f);
  EXPECT_EQ(group(0).volume, moved);
  EXPECT_EQ(group(2).volume, moved);
  EXPECT_EQ(group(3).volume, 1.f);
  ASSERT_EQ(undoSteps(), steps + 1);
  editor().undo();
  for (std::size_t r : {0, 1, 2}) EXPECT_EQ(group(r).volume, 1.f) << r;
}

} // namespace
