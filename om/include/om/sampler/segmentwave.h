// One segment of a take as a new wave: written to a temporary sample file (FLAC or WAV in the
// chosen sample format, with its root and key/velocity bounds), read back into memory, the file
// gone. The wave has no location until it is saved.
#pragma once

#include <om/model/wave.h>
#include <om/sampler/cutter.h>
#include <om/sampler/wavename.h>

#include <kvlib/core/refcount.h>

#include <cstdint>
#include <span>
#include <string>

namespace OM::Sampling {

// "sampleFormat": 0 and 3 give 16-bit, 1 and 4 24-bit integer samples, 2 32-bit float; above 2
// the file is FLAC.
struct SegmentFormat {
  std::uint32_t sampleRate = 48000;
  int sampleFormat = 0;
  const char* extension() const noexcept { return sampleFormat > 2 ? ".flac" : ".wav"; }
};

// The name, made one file-name element, for the temporary file (the wave keeps `name` itself).
std::string segmentFileStem(const std::string& name);

// Null for a segment without frames. The failures of the temporary file, the writer and the
// readers pass on; no file stays behind either way.
KVLib::Ref<Wave> segmentWave(std::span<const std::span<const float>> channels, const Cut& cut, const WaveNameFacts& facts,
                             const std::string& name, const SegmentFormat& format, WaveContext& context);

} // namespace OM::Sampling
