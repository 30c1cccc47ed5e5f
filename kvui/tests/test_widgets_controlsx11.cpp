// The value controls in a real frame under Xvfb, input through XTEST: the frame routes presses,
// drags, wheel notches and keys to them as it does for a user, and every gesture reaches the
// listeners as one bracketed edit.
#include <kvui/widgets/dial.h>

#include "controltest.h"
#include "controlx11.h"

#include <algorithm>

using namespace KVUi;
using namespace KVUiTest;

namespace {

using ControlsX11 = ControlWindow;

bool ends(const Strings& log, const char* last) { return !log.empty() && log.back() == last; }

TEST_F(ControlsX11, DialDragsInBothModesWheelKeysAndControlClick) {
  auto m = testModel(0, 127, 64, 30);
  auto* d = place(KVLib::makeRef<Dial>(m), Rect(20, 20, 120, 120));
  d->setMode(Dial::Mode::Linear);
  EventLog log(*d, m.get());
  open();

  // Linear: 10 up and 10 right from 64, in as many motion steps as the server makes.
  moveTo({70, 70});
  press();
  moveTo({75, 65});
  moveTo({80, 60});
  release();
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); })) << ::testing::PrintToString(log.log);
  EXPECT_EQ(m->number(), 77);
  EXPECT_EQ(frame->focusOwner(), d);  // the press gave it the focus
  Strings got = log.take();
  EXPECT_EQ(got.front(), "EDITBEGI");
  EXPECT_EQ(std::count(got.begin(), got.end(), "EDITBEGI"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "EDITEND "), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "EDITCHNG"),
            std::count_if(got.begin(), got.end(), [](const std::string& s) { return s.rfind("VALUCHNG", 0) == 0; }));

  // Circular: the top centre is the middle, the gap right of the bottom the maximum.
  d->setMode(Dial::Mode::Circular);
  moveTo({72, 28});  // just right of the top: 51 percent
  press();
  ASSERT_TRUE(pumpUntil([&] { return m->number() == 65; }));
  moveTo({76, 116});
  release();
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_EQ(m->number(), 127);
  log.take();

  // Wheel: two notches down (button 5), one up.
  moveTo({70, 70});
  for (int b : {5, 5, 4}) {
    press(b);
    release(b);
  }
  ASSERT_TRUE(pumpUntil([&] { return std::count(log.log.begin(), log.log.end(), "EDITEND ") == 3; }));
  EXPECT_EQ(m->number(), 126);
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG 126", "EDITEND ", "EDITBEGI", "EDITCHNG",
                                 "VALUCHNG 125", "EDITEND ", "EDITBEGI", "EDITCHNG", "VALUCHNG 126", "EDITEND "}));

  // Keys: Down twice while held as one gesture, ended by the release.
  hold("Down", true);
  settle();
  hold("Down", false);
  tap("Left");
  ASSERT_TRUE(pumpUntil([&] { return std::count(log.log.begin(), log.log.end(), "EDITEND ") == 2; }))
      << ::testing::PrintToString(log.log);
  EXPECT_EQ(m->number(), 124);
  log.take();

  // Control+click resets to the default inside the press.
  hold("Control_L", true);
  click({70, 70});
  hold("Control_L", false);
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  settle();
  EXPECT_EQ(m->number(), 30);
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG 30", "EDITEND "}));
}

} // namespace
