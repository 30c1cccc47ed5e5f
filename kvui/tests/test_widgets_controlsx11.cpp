// The value controls in a real frame under Xvfb, input through XTEST: the frame routes presses,
// drags, wheel notches and keys to them as it does for a user, and every gesture reaches the
// listeners as one bracketed edit.
#include <kvui/widgets/dial.h>
#include <kvui/widgets/textslider.h>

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

TEST_F(ControlsX11, TextSliderDragWheelAndTypedValue) {
  auto m = testModel(0, 1000, 500, 100);
  auto* s = place(KVLib::makeRef<TextSlider>(m, 5), Rect(20, 20, 100, 40));
  auto* other = place(KVLib::makeRef<Dial>(testModel(0, 10, 0)), Rect(200, 20, 240, 60));
  EventLog log(*s, m.get());
  open();

  // Ten units up in one motion: two steps; then five down: one back.
  moveTo({60, 30});
  press();
  moveTo({60, 20});
  ASSERT_TRUE(pumpUntil([&] { return m->number() == 502; })) << m->number();
  moveTo({60, 25});
  ASSERT_TRUE(pumpUntil([&] { return m->number() == 501; })) << m->number();
  release();
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_EQ(frame->focusOwner(), s);
  EXPECT_EQ(s->text(), "501");
  log.take();

  // Wheel with Shift: tens.
  hold("Shift_L", true);
  press(4);
  release(4);
  hold("Shift_L", false);
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); }));
  EXPECT_EQ(m->number(), 511);
  log.take();

  // Typed over and committed by Return, which gives the focus up.
  ASSERT_TRUE(s->textEditing());
  tap("End");
  for (int i = 0; i < 3; ++i) tap("BackSpace");
  tap("4");
  tap("2");
  tap("Return");
  ASSERT_TRUE(pumpUntil([&] { return ends(log.log, "EDITEND "); })) << ::testing::PrintToString(log.log);
  EXPECT_EQ(m->number(), 42);
  EXPECT_NE(frame->focusOwner(), s);
  EXPECT_EQ(log.take(), (Strings{"EDITBEGI", "EDITCHNG", "VALUCHNG 42", "EDITEND "}));

  // A click elsewhere ends typing too, committing what was typed.
  click({60, 30});
  ASSERT_TRUE(pumpUntil([&] { return frame->focusOwner() == s; }));
  tap("End");
  tap("7");
  click({220, 40});
  ASSERT_TRUE(pumpUntil([&] { return frame->focusOwner() == other; }));
  settle();
  EXPECT_EQ(m->number(), 427);
}

} // namespace
