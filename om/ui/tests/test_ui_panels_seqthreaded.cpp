// A step sequencer edited while blocks render on another thread, as a host renders them: steps
// drawn, knots inserted, moved and removed, step counts, spline switches and preset shapes under
// held notes that run the sequencer. Each change takes the plug-in mutex the render holds for
// its block; the thread sanitizer watches the rest.
#include "paneltest.h"
#include "fonttest.h"

#include <om/ui/panels/soundeditor/lfopanel.h>
#include <om/ui/panels/soundeditor/seqpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvui/widgets/tabbedpane.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using OM::Ui::SoundEditor;

class SeqThreaded : public EditorTest::PanelFixture {};

TEST_F(SeqThreaded, StepsKnotsAndCountsChangeWhileBlocksRender) {
  make();
  auto p = build.program({"P", {{"G0", "S0", {{"a:100000", 0, 127}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  OM::Ui::SlotEditor se(editor(), plugin->bank().currentPerformance->slots.at(0));
  auto ed = KVLib::makeRef<SoundEditor>(se);
  auto& page = dynamic_cast<SoundEditor::SeqPanel&>(*ed->envTabs()->page(2));
  auto sequence = std::dynamic_pointer_cast<KVPlug::Uix::Sequence>(page.grid()->sequence());
  ASSERT_TRUE(sequence);
  auto& lfo = dynamic_cast<SoundEditor::LfoPanel&>(*ed->lfoTabs()->page(0));

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    int n = 0;
    while (!stop.load()) {
      std::vector<KVPlug::MidiEvent> events;
      if (n % 30 == 0) events = {KVTest::midi(0x90, 0, 60, 100, 0)};
      if (n % 30 == 20) events = {KVTest::midi(0x80, 0, 60, 0, 0)};
      host->block(256, events);
      ++n;
      blocks.store(n);
    }
  });
  const std::int64_t counts[] = {1, 2, 5, 3, 0, 4};
  for (int i = 0; i < 240; ++i) {
    // The activity light's idle tick reads the voices without the lock.
    lfo.pollAll();
    page.steps->setNumber(counts[(i / 10) % 6]);
    if (sequence->size() == 0) continue;
    sequence->set_value(std::size_t(i * 7), (i % 17) / 8.0 - 1.0);
    if (i % 4 == 0) page.spline->setNumber(1);
    if (sequence->knot_count() >= 2) {
      sequence->insert_knot(1, 0.1f * float(i % 9) - 0.4f, 0.5f, 0.0f);
      sequence->move_knot(1, 0.2f, -0.5f, 0.3f);
      if (i % 3 == 0) sequence->remove_knot(1);
    }
    if (i % 8 == 2) page.spline->setNumber(0);
    if (i % 11 == 5) page.shapeMenu()->select(i % 6);
  }
  while (blocks.load() < 50) std::this_thread::yield();
  stop.store(true);
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(p->soundShapes[0]->seq[0].steps.numSteps(), std::size_t(counts[(239 / 10) % 6]));
}

} // namespace
