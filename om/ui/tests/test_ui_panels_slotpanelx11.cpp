// The slot panel in a window of a private X server: a program file dragged from another X client
// (as a file manager offers it, a URI list over XDND) and dropped on the panel becomes a new slot
// in one undo step.
#include "xpaneltest.h"

#include <om/ui/panels/slotpanel/slotpanel.h>

#include <om/model/performance.h>

#include <kvlib/url/url.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace EditorTest;

namespace {

class SlotPanelX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"w0"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    panel = KVLib::makeRef<OM::Ui::SlotPanel>(editor());
    openInWindow(KVLib::Ref<KVUi::Component>(panel), {800, 600});
  }
  void TearDown() override {
    closeWindow();
    panel = nullptr;
    if (plugin) PanelFixture::TearDown();
  }
  std::size_t slots() { return plugin->bank().currentPerformance->slots.size(); }

  KVLib::Ref<OM::Ui::SlotPanel> panel;
};

TEST_F(SlotPanelX11, AProgramFileDroppedFromAnotherClientBecomesASlot) {
  const std::string wave = path("c4.wav"), file = path("tones.sfz");
  ModelTest::soxSine(wave, 2000);
  std::ofstream(file) << "<region> sample=c4.wav lokey=0 hikey=127 pitch_keycenter=60\n";
  const std::size_t before = steps(), count = slots();
  // Root coordinates: the frame sits at (20, 30) of the host window; the lower part of the panel
  // is below the one slot view.
  const Drop drop = dropUris(KVLib::URL::fromPath(file).text() + "\r\n", 20 + 400, 30 + 560);
  ASSERT_EQ(drop.status.size(), 5u);
  EXPECT_EQ(drop.status[1] & 1, 1u) << "the panel takes the file";
  ASSERT_EQ(drop.finished.size(), 5u);
  EXPECT_EQ(drop.finished[1] & 1, 1u);
  ASSERT_EQ(slots(), count + 1);
  EXPECT_EQ(steps(), before + 1) << "one undo step";
  bool plays = false;
  for (const auto& w : plugin->bank().waves) plays = plays || w->urlText() == KVLib::URL::fromPath(wave).text();
  EXPECT_TRUE(plays) << "the bank holds the program's wave";
  editor().undo();
  EXPECT_EQ(slots(), count);
}

} // namespace
