// The slot panel in a window of a private X server: a program file dragged from another X client
// (as a file manager offers it, a URI list over XDND) and dropped on the panel becomes a new slot
// in one undo step.
#include "paneltest.h"

#include <om/ui/panels/slotpanel/slotpanel.h>

#include <om/model/performance.h>

#include <kvui/components/frame.h>
#include <kvlib/url/url.h>

#include "controlx11.h"
#include "xdndsource.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace EditorTest;

namespace {

class SlotPanelX11 : public PanelFixture {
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
    build.program({"P", {{"G", "S", {{"w0"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    server->setDpi(96);
    host = server->hostWindow(900, 700);
    frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUiTest::FixedLayout>());
    panel = KVLib::makeRef<OM::Ui::SlotPanel>(editor());
    frame->add(KVLib::Ref<KVUi::Component>(panel));
    panel->setBounds({0, 0, 800, 600});
    frame->open(KVUi::Rect(KVUi::Point(20, 30), KVUi::Size{800, 600}), host, KVUi::PlatformFrame::Child);
    server->sync();
    KVUiTest::pumpFor(120);
    win = xcb_window_t(frame->nativeHandle());
  }
  void TearDown() override {
    if (frame) frame->close();
    frame = nullptr;
    panel = nullptr;
    if (server && server->host && host) server->destroy(host);
    KVUiTest::pumpFor(20);
    if (plugin) PanelFixture::TearDown();
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  std::size_t slots() { return plugin->bank().currentPerformance->slots.size(); }

  static inline KVUiTest::XServer* server = nullptr;
  static inline std::string why;
  xcb_window_t host = 0, win = 0;
  KVLib::Ref<KVUi::Frame> frame;
  KVLib::Ref<OM::Ui::SlotPanel> panel;
};

TEST_F(SlotPanelX11, AProgramFileDroppedFromAnotherClientBecomesASlot) {
  const std::string wave = path("c4.wav"), file = path("tones.sfz");
  ModelTest::soxSine(wave, 2000);
  std::ofstream(file) << "<region> sample=c4.wav lokey=0 hikey=127 pitch_keycenter=60\n";
  KVUiTest::XdndSource source(*server);
  source.type = "text/uri-list";
  source.payload = KVLib::URL::fromPath(file).text() + "\r\n";
  const std::size_t before = steps(), count = slots();
  source.enter(win);
  // Root coordinates: the frame sits at (20, 30) of the host window; the lower part of the panel
  // is below the one slot view.
  source.position(win, 20 + 400, 30 + 560, "XdndActionCopy");
  const auto status = source.await("XdndStatus");
  ASSERT_EQ(status.size(), 5u);
  EXPECT_EQ(status[1] & 1, 1u) << "the panel takes the file";
  source.drop(win);
  const auto finished = source.await("XdndFinished");
  ASSERT_EQ(finished.size(), 5u);
  EXPECT_EQ(finished[1] & 1, 1u);
  KVUiTest::pumpFor(30);
  ASSERT_EQ(slots(), count + 1);
  EXPECT_EQ(steps(), before + 1) << "one undo step";
  bool plays = false;
  for (const auto& w : plugin->bank().waves) plays = plays || w->urlText() == KVLib::URL::fromPath(wave).text();
  EXPECT_TRUE(plays) << "the bank holds the program's wave";
  editor().undo();
  EXPECT_EQ(slots(), count);
}

} // namespace
