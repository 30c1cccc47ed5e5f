// The waves of one or more takes, with the settings they were recorded with and the abort flag
// that post-processing polls from another thread.
#pragma once

#include <om/model/wave.h>
#include <om/presets/samplerpreset.h>

#include <kvlib/core/refcount.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OM::Sampling {

struct Result {
  SamplerPreset settings;
  std::vector<KVLib::Ref<Wave>> waves;
  std::uint8_t fixedKeyRange = 0;
  std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);

  // The pattern up to its first "{", without trailing white space; the whole pattern without one.
  std::string baseName() const;
  void abort() noexcept { aborted->store(true, std::memory_order_relaxed); }
  bool isAborted() const noexcept { return aborted->load(std::memory_order_relaxed); }
};

// Waves post-processed so far: the worker adds, the editor's idle tick reads.
using ProgressCounter = std::atomic<std::uint64_t>;

} // namespace OM::Sampling
