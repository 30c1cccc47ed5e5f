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
  // A left press x units right of the overview's left edge, once the pointer is over it and
  // longer than a double click after the last press; then what the preview plays.
  std::int64_t pressAt(double x) {
    OM::Ui::WaveDrawer& ov = panel->overview();
    // Bounds are in the parent's coordinates, as the pointer is given.
    const KVUi::Rect& b = ov.bounds();
    moveTo(ov, KVUi::Point(b.x1 + x, (b.y1 + b.y2) / 2));
    settle(600);
    until("the pointer over the overview", [&] { return xFrame->hoverComponent() == &ov; });
    server->button(1, true);
    until("the wave to play", [&] { return editor().preview().isPlaying(); });
    host->block(256);
    return plugin->previewPosition();
  }
  void release() {
    server->button(1, false);
    until("the release to stop the wave", [&] { return !editor().preview().isPlaying(); });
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

  const double fpp = panel->overview().framesPerPixel(), width = panel->overview().bounds().width();
  ASSERT_GT(fpp, 1.0) << "the overview is laid out";
  ASSERT_NEAR(fpp * width, 44100, fpp) << "the whole wave fits";
  // Three quarters in, the left edge, a quarter in: the frame under the pointer.
  for (const double x : {0.75 * width, 2.0, 0.25 * width}) {
    SCOPED_TRACE(x);
    const std::int64_t at = pressAt(x);
    EXPECT_GE(double(at), x * fpp - 2 * fpp);
    EXPECT_LE(double(at), x * fpp + 2 * fpp + 256);
    release();
  }
}

} // namespace
