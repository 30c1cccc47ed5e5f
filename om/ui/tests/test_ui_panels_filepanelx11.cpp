// The file panel's overview in a window of a private X server: a sox-made wave selected shows its
// peaks once they are built and, selected again, straight from the peak cache with no load; a
// press on the overview through XTEST plays the wave from the frame under the pointer, and the
// release stops it.
#include "xpaneltest.h"

#include <om/ui/core/preview.h>
#include <om/ui/panels/filepanel/filepanel.h>

#include <om/settings/settings.h>

#include <kvlib/vfs/local.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace EditorTest;
using OM::Ui::FilePanel;

namespace {

class FilePanelX11 : public XPanelFixture {
protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "X tests skipped: " << why;
    PanelFixture::SetUp();
    make();
    std::filesystem::create_directories(dir / "files");
    // One second of a 44.1 kHz sine.
    ModelTest::soxSine((dir / "files" / "tone.wav").string(), 44100);
    std::ofstream(dir / "files" / "c.omprog") << "x";
    editor().settings().autoplayWavesInBrowser = false;
    editor().preview().setEnabled(false);
    panel = KVLib::makeRef<FilePanel>(editor());
    panel->open(KVLib::VFS::ItemImpl::open((dir / "files").string()));
    openInWindow(KVLib::Ref<KVUi::Component>(panel), {900, 700});
  }
  void TearDown() override {
    closeWindow();
    panel = nullptr;
    if (plugin) PanelFixture::TearDown();
  }
  void select(const std::string& name) {
    for (std::size_t i = 0; i < panel->entries().size(); ++i)
      if (panel->entries()[i].name == name) return panel->selectRows({i});
    ADD_FAILURE() << name;
  }
  // Runs the editor's idle work until the condition holds.
  template <class F> void until(const char* what, F done) {
    KVTest::Watchdog watchdog;
    watchdog.arm(what);
    while (!done()) {
      tick();
      editor().asyncTasks().idle();
      KVUiTest::pumpFor(5);
      std::this_thread::yield();
    }
  }
  // A left press at that share of the overview's width, then what the preview plays.
  std::int64_t pressAt(double share) {
    OM::Ui::WaveDrawer& ov = panel->overview();
    const KVUi::Rect& b = ov.bounds();
    moveTo(ov, KVUi::Point(share * b.width(), b.height() / 2));
    settle(30);
    server->button(1, true);
    until("the wave to play", [&] { return editor().preview().isPlaying(); });
    host->block(256);
    return plugin->previewPosition();
  }
  void release() {
    server->button(1, false);
    settle(30);
  }

  KVLib::Ref<FilePanel> panel;
};

TEST_F(FilePanelX11, TheOverviewShowsCachedPeaksAndPlaysFromTheFramePressed) {
  select("tone.wav");
  until("the overview's peaks", [&] { return panel->overview().data().index() == 2; });
  until("the peak building to end", [&] { return editor().asyncTasks().empty(); });
  select("c.omprog");
  EXPECT_EQ(panel->overview().data().index(), 0u);

  // Again: the cache built the first time answers at once, and nothing is loaded.
  select("tone.wav");
  EXPECT_EQ(panel->overview().data().index(), 2u) << "the cached peaks, shown at once";
  EXPECT_TRUE(editor().asyncTasks().empty()) << "no background load";

  const double fpp = panel->overview().framesPerPixel();
  ASSERT_GT(fpp, 1.0) << "the overview is laid out";
  const struct {
    double share;
    double frame;  // where the play starts
  } presses[] = {{0.75, 0.75 * 44100}, {0.0, 0.0}, {0.25, 0.25 * 44100}};
  for (const auto& p : presses) {
    SCOPED_TRACE(p.share);
    const std::int64_t at = pressAt(p.share);
    EXPECT_GE(double(at), p.frame - 2 * fpp);
    EXPECT_LE(double(at), p.frame + 2 * fpp + 256);
    release();
    EXPECT_FALSE(editor().preview().isPlaying()) << "the release stops it";
  }
}

} // namespace
