// The group list in a window of a private X server, driven through XTEST as a user would: one
// click switches a group's mute and silences its held note, a solo repaints the other rows' mute
// cells, a press held for a second on "Vol" opens its slider under the held button and the drag
// changes every selected group in one undo step, a drag out of the table cancels the held press,
// Delete removes the selected groups.
#include "xpaneltest.h"

#include <om/ui/panels/grouplist/grouplist.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace EditorTest;
using OM::Ui::GroupList;
using OM::Ui::SlotEditor;
using Model = GroupList::GroupModel;
using Muted = KVPlug::Soloable::Muted;

namespace {

class GroupsX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"A", "S", {{"a:400000", 0, 127}}}, {"B", "S", {}}, {"C", "S", {}}, {"D", "S", {}}, {"E", "S", {}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    list = KVLib::makeRef<GroupList>(*se);
    openInWindow(KVLib::Ref<KVUi::Component>(list), {860, 300});
  }
  void TearDown() override {
    closeWindow();
    list = nullptr;
    se.reset();
    if (plugin) PanelFixture::TearDown();
  }
  void moveToCell(std::uint64_t column, std::uint64_t row, int up = 0) {
    XPanelFixture::moveToCell(list->table(), {column, row}, up);
  }
  OM::Group& group(std::size_t i) { return *se->program().groups.at(i); }
  // The left channel of blocks of 256 frames, note 60 struck in the first when asked.
  std::vector<float> render(int blocks, bool strike) {
    std::vector<float> out;
    for (int i = 0; i < blocks; ++i) {
      std::vector<KVPlug::MidiEvent> events;
      if (strike && i == 0) events.push_back(KVTest::midi(0x90, 0, 60, 100, 0));
      Fixture::host->block(256, events);
      const auto& left = Fixture::host->outputs().at(0);
      out.insert(out.end(), left.begin(), left.begin() + 256);
    }
    return out;
  }
  static double rmsDb(const std::vector<float>& x, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(x.size() - from) + 1e-30);
  }
  // The screen's pixels of a cell (view row), as the window shows them.
  std::vector<std::uint32_t> cellPixels(std::uint64_t column, std::uint64_t row) {
    KVUi::Table& t = list->table();
    const KVUi::Rect b = t.cellBounds({column, row});
    const KVUi::Point f = t.frame()->position();
    const KVUi::Point o = t.pointToRoot(KVUi::Point(b.x1, b.y1));
    const int x = int(std::lround(f.x + o.x)), y = int(std::lround(f.y + o.y));
    const int w = int(b.width()), h = int(b.height());
    const std::vector<std::uint32_t> all = windowImage();
    std::vector<std::uint32_t> out;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) out.push_back(all.at(std::size_t((y + j) * xHostW + x + i)));
    return out;
  }

  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<GroupList> list;
};

TEST_F(GroupsX11, OneClickSwitchesMuteAndDeleteRemovesTheSelection) {
  ASSERT_EQ(list->table().cellBounds({Model::Mute, 1}).width(), 16);
  const std::size_t before = steps();
  moveToCell(Model::Mute, 1);
  clickHere();
  EXPECT_EQ(group(1).mute, Muted::True);
  EXPECT_EQ(group(0).mute, Muted::False);
  EXPECT_EQ(steps(), before + 1);
  KVUiTest::pumpFor(700);  // no double click
  clickHere();
  EXPECT_EQ(group(1).mute, Muted::False);
  // Select two rows by name and delete them.
  moveToCell(Model::Name, 1);
  KVUiTest::pumpFor(700);
  clickHere();
  moveToCell(Model::Name, 3);
  const std::uint8_t ctrl = KVUiTest::keycodeFor(*server, "Control_L");
  server->key(ctrl, true);
  clickHere();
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
  const std::size_t before = steps();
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
  ASSERT_EQ(steps(), before + 1);
  editor().undo();
  for (std::size_t r : {0, 1, 2}) EXPECT_EQ(group(r).volume, 1.f) << r;
}

TEST_F(GroupsX11, AClickOnMuteSilencesTheGroupsHeldNote) {
  render(20, true);  // the first note after start-up begins differently
  std::vector<KVPlug::MidiEvent> off{KVTest::midi(0x80, 0, 60, 0, 0)};
  Fixture::host->block(256, off);
  render(100, false);
  const std::vector<float> sounding = render(40, true);
  ASSERT_GT(rmsDb(sounding, 4000), -40.0) << "the held note sounds";
  moveToCell(Model::Mute, 0);
  clickHere();
  ASSERT_EQ(group(0).mute, Muted::True);
  const std::vector<float> muted = render(40, false);
  EXPECT_LT(rmsDb(muted, 4000), -100.0) << "the muted group's held note falls silent";
  std::vector<KVPlug::MidiEvent> off2{KVTest::midi(0x80, 0, 60, 0, 0)};
  Fixture::host->block(256, off2);
  EXPECT_LT(rmsDb(render(40, true), 4000), -100.0) << "a new note of the muted group stays silent";
  editor().undo();
  ASSERT_EQ(group(0).mute, Muted::False);
  Fixture::host->block(256, off2);
  EXPECT_GT(rmsDb(render(40, true), 4000), -40.0) << "unmuted, the group plays again";
}

TEST_F(GroupsX11, ASoloRepaintsTheMuteCellsOfTheOtherRows) {
  se->groups().selectAndNotify(1, false);  // the click changes no selection, which would repaint
  settle(120);
  const std::vector<std::uint32_t> row2 = cellPixels(Model::Mute, 2);
  ASSERT_EQ(row2, cellPixels(Model::Mute, 3)) << "unmuted rows look alike";
  moveToCell(Model::Solo, 1);
  clickHere();
  ASSERT_EQ(group(2).mute, Muted::BySolo);
  ASSERT_EQ(group(1).mute, Muted::False);
  settle(120);
  EXPECT_NE(cellPixels(Model::Mute, 2), row2) << "row 2 shows its solo muting";
  EXPECT_NE(cellPixels(Model::Mute, 4), row2) << "row 4 shows its solo muting";
}

TEST_F(GroupsX11, ADragOutOfTheTableCancelsTheHeldPress) {
  for (std::size_t r : {0, 1}) se->groups().selectAndNotify(r, false);
  const std::size_t before = steps();
  const std::uint8_t escape = KVUiTest::keycodeFor(*server, "Escape");
  // The platform's drag loop ends only on a release or Escape from the server, which this thread
  // cannot send while it runs the loop: another thread presses Escape until the drag has ended.
  std::atomic<bool> ended{false};
  std::thread canceller;
  bool armedAfterDrag = true;  // only the drag's start can stop the timer while the button is held
  KVUi::Event::Registration started = xFrame->addListener(KVUi::Tags::frameDrag, [&](const KVUi::FrameEvent&) {
    if (canceller.joinable()) return;
    canceller = std::thread([&] {
      while (!ended) {
        server->key(escape, true);
        server->key(escape, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  });
  KVUi::Event::Registration over =
      xFrame->addListener(KVUi::Tags::frameDragEnded, [&](const KVUi::FrameEvent&) {
        armedAfterDrag = list->model()->deferredArmed();
        ended = true;
      });
  KVTest::Watchdog watchdog;
  watchdog.arm("the drag out of the group table", [&] { ended = true; });
  moveToCell(Model::Vol, 1);
  server->button(1, true);
  settle();
  ASSERT_TRUE(list->model()->deferredArmed());
  for (int up : {4, 12, 24}) {
    moveToCell(Model::Vol, 1, up);
    settle();
  }
  ASSERT_TRUE(KVUiTest::pumpUntil([&] { return ended.load(); }));
  ended = true;
  if (canceller.joinable()) canceller.join();
  watchdog.disarm();
  server->button(1, false);
  settle();
  EXPECT_FALSE(armedAfterDrag) << "the drag's start killed the timer";
  EXPECT_FALSE(list->model()->deferredArmed());
  KVUi::Timer::advanceClock(1000);
  settle();
  EXPECT_EQ(list->table().editorComponent(), nullptr);
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(se->program().groups.size(), 5u);
  EXPECT_EQ(group(1).volume, 1.f);
}

} // namespace
