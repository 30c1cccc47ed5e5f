// What the oscillators, filters and effects see of the block being rendered: the rate and its
// ratios to the reference rate, and the longest block. The plug-in fills it (its ProcessInfo
// is one); DSP code takes it by reference and never sees the plug-in.
#pragma once

#include <kvplug/audio/constants.h>

#include <cstdint>

namespace KVPlug {

struct DSPContext {
  std::int32_t maxBlockSize = 0;  // 0 until the host sets it
  double sampleRate = kReferenceRate;
  double samplePeriod = 1.0 / kReferenceRate;
  double rateRatio = 1.0;         // kReferenceRate / sampleRate
  double inverseRateRatio = 1.0;  // sampleRate / kReferenceRate
};

} // namespace KVPlug
