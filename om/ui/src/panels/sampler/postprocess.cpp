/*
 * Finishes the waves of a take: trims them, finds a root key and a loop, and last lays them out
 * over the mapping area, each step as the settings ask. The waves are changed in place. An abort
 * is checked between steps and hands the waves back as far as they got.
 */
#include <om/ui/panels/sampler/postprocess.h>

#include <om/io/process.h>
#include <om/model/layoutitem.h>
#include <om/model/tmpwave.h>
#include <om/ui/core/layout.h>

#include <kvplug/wave/analysis.h>
#include <kvplug/wave/loopfinder.h>

#include <algorithm>

namespace OM::Ui {

SampledWaves postProcess(const Sampling::Result& result, Sampling::ProgressCounter* counter) {
  const SamplerPreset& s = result.settings;
  SampledWaves waves = result.waves;
  for (const KVLib::Ref<Wave>& wave : waves) {
    if (result.isAborted()) return waves;
    // Loop detection trims too, even with trim off. An empty range leaves the wave whole.
    if (s.trim || s.loopDetect) {
      const KVPlug::Wave::Range play = wave->info().range();
      const KVPlug::Wave::Range found = KVPlug::Wave::Analysis(*wave->source()).find_non_zero(play, 1.0e-4f);
      if (found.start != found.end && found != play) {
        TmpWaveProcessor processor(wave->source(), wave->info(), found);
        wave->replaceData(processor.processing().trim());
      }
    }
    // A root key that is already set is kept.
    if (s.pitchDetect && !result.isAborted() && wave->info().rootKey == KVPlug::Wave::Info::NoRoot) {
      const auto root = KVPlug::Wave::Analysis(*wave->source(), wave->info(), std::nullopt).pitch_detect();
      wave->info().rootKey = root.key;
      wave->info().fineTune = root.fine;
    }
    if (s.loopDetect && !result.isAborted()) {
      KVPlug::Wave::LoopFinder finder;
      finder.maxLoops = 1;
      finder.crossfade = std::clamp(s.loopCrossfade, 0.0f, 1.0f);
      finder.replaceLoops = true;
      try {
        // Throwing from the progress callback ends a running search; the assignment then never
        // happens, so the old loops stay.
        wave->info().loops = finder.find(*wave->source(), std::nullopt, [&](double) {
          if (result.isAborted()) throw AbortProcess();
        });
      } catch (const AbortProcess&) {
        return waves;
      }
    }
    // Only a progress count, so relaxed order is enough.
    if (counter) counter->fetch_add(1, std::memory_order_relaxed);
  }
  if (!s.layout || result.isAborted()) return waves;
  std::vector<LayoutItem> items;
  items.reserve(waves.size());
  for (const KVLib::Ref<Wave>& wave : waves) items.emplace_back(wave, LayoutItem::noSegment);
  const std::vector<LayoutItem> laid =
      layoutMappings(items, s.mapArea, false, std::int8_t(result.fixedKeyRange), false, true);
  // The layout sorts its items: each wave takes the bounds its item got, or none.
  for (const KVLib::Ref<Wave>& wave : waves) {
    const auto it = std::find_if(laid.begin(), laid.end(), [&](const LayoutItem& item) {
      const auto* w = std::get_if<KVLib::Ref<Wave>>(&item.source);
      return w && w->get() == wave.get();
    });
    wave->info().bounds = it == laid.end() ? std::nullopt : it->bounds;
  }
  return waves;
}

std::future<SampledWaves> processResult(Sampling::Result result, std::shared_ptr<Sampling::ProgressCounter> counter) {
  // The future of std::async waits in its destructor, so dropping it blocks until the work ends.
  // The task owns the result and shares the counter, which may be null.
  return std::async(std::launch::async, [result = std::move(result), counter = std::move(counter)] {
    return postProcess(result, counter.get());
  });
}

} // namespace OM::Ui
