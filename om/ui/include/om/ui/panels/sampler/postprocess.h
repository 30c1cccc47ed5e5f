// What happens to a take's new waves before they reach the bank: silence trimmed, root keys found
// for waves without one, a loop found, and the waves laid out over keys and velocities, as the
// result's settings ask. It runs on a worker thread over waves only it holds, counting each
// finished wave and stopping at the next check once the result is aborted.
#pragma once

#include <om/sampler/result.h>

#include <future>
#include <memory>
#include <vector>

namespace OM::Ui {

using SampledWaves = std::vector<KVLib::Ref<Wave>>;

// The same waves in the same order, changed in place. An abort returns every wave, the ones not
// reached as they were, and skips the layout. `counter` may be null.
SampledWaves postProcess(const Sampling::Result& result, Sampling::ProgressCounter* counter);
// postProcess on a thread of its own; the result and the counter are kept alive by it.
std::future<SampledWaves> processResult(Sampling::Result result, std::shared_ptr<Sampling::ProgressCounter> counter);

} // namespace OM::Ui
