// The sampler editor's idle step that brings finished takes into the bank: it looks, without
// waiting, for the sampler's latest result, post-processes it on a worker behind a progress screen
// the user may abort, appends the waves to the bank and, when the take's settings ask for a
// layout, maps them as new regions of a (new) group or program. UI thread only.
#pragma once

#include <om/sampler/sampler.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/sampler/postprocess.h>

#include <functional>
#include <span>
#include <string>
#include <future>
#include <memory>

namespace OM::Ui {

class SamplerHarvest {
public:
  using Processor = std::function<std::future<SampledWaves>(Sampling::Result, std::shared_ptr<Sampling::ProgressCounter>)>;
  // The next finished result, or an empty future.
  using Source = std::function<std::future<Sampling::Result>()>;

  // Results from the sampler (kept alive with the harvest).
  SamplerHarvest(SlotEditor& editor, std::shared_ptr<Sampler> sampler, Processor processor = processResult);
  SamplerHarvest(SlotEditor& editor, Source source, Processor processor = processResult);
  ~SamplerHarvest();
  SamplerHarvest(const SamplerHarvest&) = delete;
  SamplerHarvest& operator=(const SamplerHarvest&) = delete;

  // One idle tick. Failures go to the plug-in's exception report; an abort changes nothing.
  void onIdle() noexcept;
  // A result has been handed over and waits for its task.
  bool waiting() const noexcept { return m_pending.valid(); }

private:
  void harvest();
  void place(const SamplerPreset& settings, const std::string& name, const SampledWaves& waves);

  SlotEditor& m_editor;
  Source m_source;
  Processor m_processor;
  std::future<Sampling::Result> m_pending;
  // An aborted post-processing, let go without waiting; it ends at its next check.
  std::future<SampledWaves> m_abandoned;
};

// Stretches the outer regions (in ascending key order) to the key range: the leading ones that
// share the first region's low key get `low`, the trailing ones that share the last region's high
// key get `high`, fade corners with them.
void extendToKeyRange(std::span<const KVLib::Ref<Region>> regions, std::int8_t low, std::int8_t high);

} // namespace OM::Ui
