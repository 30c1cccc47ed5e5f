// A finished take turned into named waves: cut by the test sequence (or kept whole), each segment
// named from the pattern as it is when the segment is written, and the waves of an earlier result
// that nobody collected carried in front.
#pragma once

#include <om/sampler/capture.h>
#include <om/sampler/result.h>
#include <om/sampler/segments.h>
#include <om/sampler/segmentwave.h>

#include <future>
#include <optional>

namespace OM::Sampling {

struct TakeRecord {
  SamplerPreset settings;  // the copy made when the take started
  int maxBlockSize = 512;
  std::int32_t latency = 0;
  SegmentFormat format;
  bool keysAsNumbers = false;  // "midiKeysAsNumbers"
  std::int8_t octaveOffset = 0;
  std::uint8_t fixedKeyRange = 0;
  std::optional<std::future<Result>> previous;  // an earlier take's result nobody took
};

// Runs on a worker thread. The previous result's errors are ignored; this take's own pass on.
Result runTakeTask(TakeRecord record, const Capture::Take& take, const NamePattern& pattern, WaveContext& context);

// The same cuts made while the take is still being recorded: each segment is written as soon as
// its frames have arrived, and consumed frames are freed at once. Ends when the take has ended
// (or the reader was cancelled: the segments still to come then give no wave). The rate is
// `record.format.sampleRate`.
Result followTake(TakeRecord record, TakeReader& reader, const NamePattern& pattern, WaveContext& context);

} // namespace OM::Sampling
