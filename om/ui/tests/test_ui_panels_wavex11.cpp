// The wave view in a window of a private X server, driven through XTEST as a user would: dragging
// the loop end handle with the mouse is one undo step, the program document then holds the new
// end, and undo brings the old one back.
#include "xpaneltest.h"

#include <om/ui/panels/waveeditor/waveeditor.h>
#include <om/ui/widgets/autoplayer.h>

#include <om/files/builder.h>
#include <om/io/pathinfo.h>
#include <om/model/program.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <string>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using OM::Ui::WaveEditor;
using SegMode = ModelTest::SegMode;

namespace {

// Wave locations as their texts.
class Paths : public OM::PathInfoImpl {
protected:
  std::string urlReference(const KVLib::URL& url) override { return url.text(); }
};

class WaveX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    auto w = build.wave("looped:4000");
    ModelTest::setSegments(*w, {ModelTest::seg(1000, 2000, SegMode::Forward, "a")});
    build.program({"P", {{"G", "S", {{"looped", 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    player = std::make_shared<OM::Ui::AutoPlayer>(*se, OM::Ui::AutoPlayer::WaveKind);
    wave = plugin->bank().waves.at(0);
    se->waves().selectAndNotify(se->waves().indexOf(wave.get()), true);
    se->loops().selectAndNotify(0, true);
    pane = KVLib::makeRef<WaveEditor>(*se, *player);
    openInWindow(KVLib::Ref<KVUi::Component>(pane), {600, 300});
  }
  void TearDown() override {
    closeWindow();
    pane = nullptr;
    player.reset();
    se.reset();
    if (plugin) PanelFixture::TearDown();
  }
  // The pointer to a frame of the wave at the view's middle height.
  void moveToFrame(double position) {
    auto& v = pane->waveView();
    moveTo(v, KVUi::Point(v.positionToX(std::uint32_t(position)), v.bounds().y1 + v.bounds().height() / 2));
    settle(30);
  }
  std::string programText() {
    Paths paths;
    KVLib::IO::ByteStream out;
    OM::Builder(paths).store(out, *plugin->bank().programs.at(0));
    return std::string(out.data().begin(), out.data().end());
  }

  KVLib::Ref<OM::Wave> wave;
  std::unique_ptr<SlotEditor> se;
  std::shared_ptr<OM::Ui::AutoPlayer> player;
  KVLib::Ref<WaveEditor> pane;
};

TEST_F(WaveX11, DraggingTheLoopEndIsOneUndoStepThatTheProgramKeeps) {
  auto& v = pane->waveView();
  ASSERT_GT(v.pixelsPerFrame(), 0);
  const double fpp = v.framesPerPixel();
  ASSERT_TRUE(v.targetRect({OM::Ui::WaveMarks::TargetKind::LoopEnd, 0}));
  const std::size_t before = steps();
  // Inside the 5-unit handle left of the end, then well to the right.
  moveToFrame(2000 - 2 * fpp);
  server->button(1, true);
  settle();
  ASSERT_TRUE(v.active());
  EXPECT_EQ(v.active()->kind, OM::Ui::WaveMarks::TargetKind::LoopEnd);
  moveToFrame(2600);
  moveToFrame(3000);
  server->button(1, false);
  settle();
  const std::uint32_t end = wave->info().loops.at(0).end;
  EXPECT_NEAR(double(end), 3000.0, 4 * fpp + 1);
  EXPECT_EQ(wave->info().loops.at(0).start, 1000u);
  EXPECT_EQ(steps(), before + 1);
  EXPECT_NE(programText().find("om:end=\"" + std::to_string(end) + "\""), std::string::npos);
  editor().undo();
  settle();
  EXPECT_EQ(wave->info().loops.at(0).end, 2000u);
  EXPECT_NE(programText().find("om:end=\"2000\""), std::string::npos);
}

} // namespace
