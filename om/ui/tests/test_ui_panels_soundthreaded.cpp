// The sound editor's writes while blocks render on another thread, as a host renders them: dial
// moves on the sound and, with Alt, on the regions' offsets (records made on the way), and
// insert exchanges under held notes. Each store takes the plug-in mutex the render holds for
// its block; the thread sanitizer watches the rest.
#include "paneltest.h"
#include "fonttest.h"

#include <om/ui/panels/soundeditor/filterpanel.h>
#include <om/ui/panels/soundeditor/fxpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvui/widgets/tabbedpane.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Pango loads fonts on a thread of its own and hands the result over through glib, which the
// thread sanitizer does not see into.
extern "C" __attribute__((weak, visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\n";
}

namespace {

using OM::Ui::SoundEditor;

class SoundThreaded : public EditorTest::PanelFixture {};

TEST_F(SoundThreaded, DialMovesAndInsertExchangesWhileBlocksRender) {
  make();
  auto p = build.program({"P", {{"G0", "S0", {{"a:100000", 0, 63}, {"b:100000", 64, 127}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  OM::Ui::SlotEditor se(editor(), plugin->bank().currentPerformance->slots.at(0));
  auto ed = KVLib::makeRef<SoundEditor>(se);
  auto& filter = dynamic_cast<SoundEditor::FilterPanel&>(*ed->filterTabs()->page(0));
  auto& fx = dynamic_cast<SoundEditor::FxPanel&>(*ed->filterTabs()->page(2));
  se.regions().selectAndNotify(0, true);
  se.regions().selectAndNotify(1, false);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    int n = 0;
    while (!stop.load()) {
      std::vector<KVPlug::MidiEvent> events;
      if (n % 40 == 0) events = {KVTest::midi(0x90, 0, 30, 100, 0), KVTest::midi(0x90, 0, 90, 100, 8)};
      if (n % 40 == 30) events = {KVTest::midi(0x80, 0, 30, 0, 0), KVTest::midi(0x80, 0, 90, 0, 0)};
      host->block(256, events);
      ++n;
      blocks.store(n);
    }
  });
  const OMEngine::Insert::Type kinds[] = {OMEngine::Insert::Type::Chorus, OMEngine::Insert::Type::Phaser,
                                          OMEngine::Insert::Type::None};
  for (int i = 0; i < 300; ++i) {
    ed->offsetEdit = i % 3 == 1;
    ed->offsetReset = i % 9 == 4;
    filter.cutoff.value->setNumber(20 + (i * 397) % 19980);
    filter.resonance.value->setNumber((i * 131) % 10000);
    ed->offsetEdit = ed->offsetReset = false;
    if (i % 25 == 0) fx.insertType->setNumber(std::int64_t(kinds[(i / 25) % 3]));
    if (i % 50 == 10) {
      // A region loses its record between edits, as an undo would take it back.
      OM::Ui::ProductLock lock(se.root());
      p->groups[0]->regions[1]->setOffsets(nullptr);
    }
  }
  while (blocks.load() < 50) std::this_thread::yield();
  stop.store(true);
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  // The last exchange stands.
  EXPECT_EQ(p->soundShapes[0]->insert.type(), kinds[(299 / 25) % 3]);
}

} // namespace
