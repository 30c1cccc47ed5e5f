// The control-rate loop the effects share: the block in runs of `step` frames, each with its
// pair of control values.
#pragma once

#include <algorithm>
#include <cstddef>

namespace KVPlug::FX::detail {

// f(a, b, begin, end) for each run; a missing control array reads as zeros, a step of 0 as one
// run over the whole block.
template <typename F>
inline void controlSteps(std::size_t offset, std::size_t frames, std::size_t step, const float* modA,
                         const float* modB, F&& f) noexcept {
  const std::size_t end = offset + frames;
  if (step == 0) step = frames;
  std::size_t k = 0;
  for (std::size_t pos = offset; pos < end; pos += std::min(step, end - pos), ++k) {
    f(modA ? modA[k] : 0.0f, modB ? modB[k] : 0.0f, pos, pos + std::min(step, end - pos));
  }
}

} // namespace KVPlug::FX::detail
