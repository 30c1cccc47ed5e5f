// The key map and the wave view painted while another thread renders notes through the regions
// they show, as a host renders its blocks beside the editor's window: both read only what the
// engine publishes at the end of each block, never the voices (run under ThreadSanitizer by
// scripts/tsan, which fails on any read of what the audio thread writes).
#include "maptest.h"

#include <om/ui/panels/waveeditor/waveeditor.h>
#include <om/ui/widgets/autoplayer.h>

#include <kvui/graphics/graphics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class VoiceDisplayThreaded : public MapTest::ViewFixture {
protected:
  // Paints the component into a fresh bitmap of its size.
  static void paint(KVUi::Component& c) {
    const KVUi::Rect b = c.bounds();
    KVUi::Graphics g(int(b.width()), int(b.height()), 0, KVUi::Point(1, 1));
    KVUi::Graphics::DrawScope d(g);
    KVUi::Component::paintChild(g, &c);
  }
};

TEST_F(VoiceDisplayThreaded, MapAndWaveViewsPaintWhileNotesRender) {
  make();
  // Long enough that a held note plays on through many blocks.
  build.program({"P", {{"G", "S", {{"w0:96000", 0, 63, 0, 127}, {"w1:96000", 64, 127, 0, 127}}}}});
  open();
  auto player = std::make_shared<OM::Ui::AutoPlayer>(*se, OM::Ui::AutoPlayer::WaveKind);
  auto waves = KVLib::makeRef<OM::Ui::WaveEditor>(*se, *player);
  waves->setBounds(KVUi::Rect(0, 0, 1400, 500));
  waves->pack();
  OM::Ui::WaveEditor::WaveView& waveView = waves->waveView();
  waveView.setBounds(KVUi::Rect(0, 0, 1000, 200));
  se->waves().selectItem(build.wave("w0").get(), true);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    for (int n = 0; !stop.load(); ++n) {
      std::vector<KVPlug::MidiEvent> events;
      // Both regions sound, each released and struck again, so voices start, move and end.
      if (n % 40 == 0) events = {KVTest::midi(0x90, 0, 30, 100, 0), KVTest::midi(0x90, 0, 90, 100, 8)};
      if (n % 40 == 30) events = {KVTest::midi(0x80, 0, 30, 0, 0), KVTest::midi(0x80, 0, 90, 0, 0)};
      host->block(64, events);
      blocks.store(n + 1);
    }
  });
  int marked = 0, cursors = 0;
  for (int i = 0; i < 20000 && (i < 300 || marked == 0 || cursors == 0); ++i) {
    if (const auto area = view->pollDamage()) view->repaintRect(*area);
    paint(*view);
    marked += view->voiceMarkers().empty() ? 0 : 1;
    paint(waveView);
    cursors += waveView.playPositions().empty() ? 0 : 1;
    if (i % 50 == 0) std::this_thread::yield();
  }
  while (blocks.load() < 100) std::this_thread::yield();
  stop.store(true);
  audio.join();
  EXPECT_GT(marked, 0) << "no paint showed a sounding voice on its region";
  EXPECT_GT(cursors, 0) << "no paint of the wave view found a play position";
}

} // namespace
