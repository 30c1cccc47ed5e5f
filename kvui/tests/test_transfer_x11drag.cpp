// Drags out of our process over XDND under a private Xvfb, against a target written here from the
// protocol text: it answers positions as told, reads the data on the drop and may never finish.
#include <kvui/components/transferhandler.h>
#include <kvui/transfer/transfer.h>
#include <kvui/transfer/transferable.h>

#include <kvui/components/frame.h>
#include <kvui/graphics/graphics.h>

#include "platform/xcb/dragsource.h"
#include "xdndtarget.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace KVUi;
using KVUiTest::XServerCore;

using namespace KVUiTest::Xdnd;

namespace {

class X11Drag : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new XServerCore();
    why = server->start();
    X11::installDragSource();
  }
  static void TearDownTestSuite() {
    DragSupport::install(nullptr);
    server->stop();
    delete server;
  }
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << why;
  }

  Transfer drag(TransferSet allowed) {
    TransferHandler handler;
    TransferSupport support;
    support.sourceActions = allowed;
    return DragSupport::drag(handler, support, std::make_unique<TextSelection>("dragged text"));
  }

  static XServerCore* server;
  static std::string why;
};
XServerCore* X11Drag::server = nullptr;
std::string X11Drag::why;

constexpr TransferSet kAll = transferBit(Transfer::Copy) | transferBit(Transfer::Move) | transferBit(Transfer::Link);

TEST(X11DragAction, ModifiersChooseAmongTheAllowedActions) {
  const TransferSet copyOnly = transferBit(Transfer::Copy);
  struct Case {
    TransferSet allowed;
    bool control, shift;
    Transfer want;
  } cases[] = {
      {kAll, false, false, Transfer::Move},  {kAll, true, false, Transfer::Copy},
      {kAll, false, true, Transfer::Move},   {kAll, true, true, Transfer::Link},
      {copyOnly, false, true, Transfer::Copy}, {copyOnly, true, true, Transfer::Copy},
      {transferBit(Transfer::Link), false, false, Transfer::Link}, {0, true, false, Transfer::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(X11::proposedAction(c.allowed, c.control, c.shift), c.want)
        << int(c.allowed) << " " << c.control << c.shift;
}

TEST_F(X11Drag, AnAcceptedDropReadsTheDataAndAnswersTheFinishedAction) {
  Target t(Script{});
  EXPECT_EQ(drag(kAll), Transfer::Copy);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(t.seen.enterVersion, 5u);
  ASSERT_FALSE(t.seen.positionActions.empty());
  EXPECT_EQ(t.seen.positionActions.front(), "XdndActionMove");
  EXPECT_TRUE(t.seen.dropped);
  EXPECT_EQ(t.seen.data, "dragged text");
}

TEST_F(X11Drag, ARejectingTargetGetsALeaveAndTheDragEndsWithNone) {
  Script s;
  s.accept = false;
  Target t(s);
  EXPECT_EQ(drag(kAll), Transfer::None);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(t.seen.dropped);
  EXPECT_TRUE(eventually(t.seen.left));
}

TEST_F(X11Drag, AVersion3TargetIsSpokenToInVersion3AndTheStatusGivesTheAction) {
  Script s;
  s.version = 3;
  s.acceptAction = "XdndActionLink";
  Target t(s);
  EXPECT_EQ(drag(kAll), Transfer::Link);
  EXPECT_EQ(t.seen.enterVersion, 3u);
}

TEST_F(X11Drag, EscapeOrATargetThatNeverFinishesGivesNone) {
  {
    Script s;
    s.escape = true;
    Target t(s);
    EXPECT_EQ(drag(kAll), Transfer::None);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(t.seen.dropped);
    EXPECT_TRUE(eventually(t.seen.left));
  }
  {
    Script s;
    s.finish = false;
    Target t(s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(drag(kAll), Transfer::None);
    EXPECT_GE(std::chrono::steady_clock::now() - start, X11::kDropFinishWait);
    EXPECT_TRUE(t.seen.dropped);
  }
}

// The image is drawn at the scale with its hot spot under the pointer, both given in units: 10
// units at 1.5 put the image 15 pixels up and left. It lies over the target all the time, so the
// target is found past it; it is gone when the drag ends. The scale is the source's frame's, or
// the system's for a component without one.
void dragWithImage(Component* source) {
  // 20 x 12 units, shown as 30 x 18 pixels at 1.5.
  Graphics g(Size(20, 12), 0, Point(1, 1));
  {
    Graphics::DrawScope draw(g);
    g.fillClear(Rect(0, 0, 20, 12), Color(0xff, 0x80, 0x00));
  }
  Script s;
  s.lookForImage = true;
  Target t(s);
  TransferHandler handler;
  TransferSupport support;
  support.component = source;
  support.sourceActions = kAll;
  support.dragImage = g.toBitmap();
  support.dragImageOffset = Point(10, 10);
  EXPECT_EQ(DragSupport::drag(handler, support, std::make_unique<TextSelection>("dragged text")), Transfer::Copy);
  EXPECT_TRUE(t.seen.dropped);
  ASSERT_EQ(t.seen.overPointer.size(), 1u);
  const Box& image = t.seen.overPointer.front();
  EXPECT_EQ(image.x, 160 - 15);
  EXPECT_EQ(image.y, 170 - 15);
  EXPECT_EQ(image.width, 30);
  EXPECT_EQ(image.height, 18);
  EXPECT_EQ(image.centre, 0xff8000u);
  EXPECT_TRUE(t.overridesNow().empty());
}

TEST_F(X11Drag, TheDragImageFollowsThePointerByItsScaledHotSpot) {
  const DpiScale before = systemDpiScale();
  systemDpiScale() = {1.5, 1.5};
  EXPECT_NO_FATAL_FAILURE(dragWithImage(nullptr));
  systemDpiScale() = before;
}

TEST_F(X11Drag, TheDragImageTakesTheScaleOfTheSourcesFrame) {
  ASSERT_EQ(systemDpiScale().x, 1.0);
  server->setDpi(144);
  const xcb_window_t host = server->hostWindow(60, 60);
  auto frame = KVLib::makeRef<Frame>();
  Component* source = frame->add(KVLib::makeRef<Component>());
  frame->open(Rect(0, 0, 40, 40), std::uintptr_t(host), PlatformFrame::Child);
  KVUiTest::pumpFor(30);
  ASSERT_EQ(frame->scale().x, 1.5);
  dragWithImage(source);
  frame->close();
}

} // namespace
