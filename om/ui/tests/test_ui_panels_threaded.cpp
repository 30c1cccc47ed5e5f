// Effect type switches, undone and redone, while an audio thread renders blocks through the
// switched unit: the new processor is made outside the mutex and installed with the unit under
// it, so no block sees a unit without its processor or a processor freed under it (run under
// ThreadSanitizer by scripts/tsan).
#include "editortest.h"

#include <om/ui/core/product.h>
#include <om/ui/panels/effects/effects.h>

#include <om/model/performance.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using OMEngine::FxType;

class PanelsThreaded : public EditorTest::Fixture {};

TEST_F(PanelsThreaded, TypeSwitchesWhileBlocksRender) {
  make();
  program("P");
  install(build.bank({{"Perf", {{0, "P"}}}}));
  OM::Performance& perf = *plugin->currentPerformance();
  {
    OM::Ui::ProductLock lock(editor().root());
    perf.slots[0]->sends[0].dest = plugin->outputBusCount();
    perf.slots[0]->sends[0].level = 1.0f;
  }
  std::atomic<bool> running{true};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    for (unsigned n = 0; running.load(); ++n) {
      if (n % 16 == 0) host->block(64, {KVTest::midi(0x90, 0, 40, 100, 0)});
      else if (n % 16 == 8) host->block(64, {KVTest::midi(0x80, 0, 40, 0, 0)});
      else host->block(64);
      {
        std::lock_guard lock(plugin->mutex);
        for (const auto& channel : host->outputs())
          for (float v : channel)
            if (!std::isfinite(v)) finite = false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  const FxType types[] = {FxType::Delay, FxType::Chorus, FxType::Reverb, FxType::None, FxType::Flanger};
  for (int round = 0; round < 20; ++round) {
    OM::Ui::switchEffectType(editor(), 0, types[round % 5]);
    if (round % 3 == 2) {
      editor().undo();
      editor().redo();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  running = false;
  audio.join();
  EXPECT_TRUE(finite.load());
  EXPECT_EQ(perf.effects[0].type(), types[19 % 5]);
  EXPECT_EQ(plugin->hasSendProcessor(0), types[19 % 5] != FxType::None);
}

} // namespace
