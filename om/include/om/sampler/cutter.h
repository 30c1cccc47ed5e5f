// Where a take's segments lie: with a test sequence, the first block measures the noise floor,
// the onset of the first note is searched within the rest of the latency, and each note runs
// from its note on to its end of release; without one, the take is one segment.
#pragma once

#include <om/presets/samplerpreset.h>
#include <om/sampler/sequence.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace OM::Sampling {

struct Cut {
  std::int64_t start = 0;
  std::int64_t frames = 0;  // 0: the segment is empty and gives no wave, but is counted
  std::optional<SequenceProcessor::Event> note;  // the end of release, with the note's values
};

// `channels` holds the take's samples, one span per channel, all of one length.
std::vector<Cut> cutTake(std::span<const std::span<const float>> channels, const SamplerPreset& settings,
                         double sampleRate, int maxBlockSize, std::int32_t latency);

} // namespace OM::Sampling
