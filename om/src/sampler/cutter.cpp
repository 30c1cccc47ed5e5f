/*
 * Splits a recorded take into cuts. Record mode gives one cut over everything; other modes
 * estimate where the sound begins, then run the note sequence again from the same settings and cut
 * from note-on to end of release.
 */
#include <om/sampler/cutter.h>

#include <algorithm>
#include <cmath>

namespace OM::Sampling {

std::vector<Cut> cutTake(std::span<const std::span<const float>> channels, const SamplerPreset& settings,
                         double sampleRate, int maxBlockSize, std::int32_t latency) {
  const std::int64_t total = channels.empty() ? 0 : std::int64_t(channels[0].size());
  std::vector<Cut> cuts;
  if (settings.mode == SamplerPreset::Mode::Record) {
    cuts.push_back({0, total, std::nullopt});
    return cuts;
  }
  auto loudest = [&](std::int64_t f) {
    float m = 0;
    for (const auto& c : channels) m = std::max(m, std::fabs(c[std::size_t(f)]));
    return m;
  };
  // The loudest sample in the first block's worth of frames serves as the noise floor.
  std::int64_t pos = std::min<std::int64_t>(std::max(0, maxBlockSize), total);
  float floor = 0;
  for (std::int64_t f = 0; f < pos; ++f) floor = std::max(floor, loudest(f));
  // Bounds the search: with a latency of 1024 and a block of 512, at most 512 more frames are
  // skipped, so the base is never later than frame 1024.
  const std::int64_t search = std::int64_t(latency) - std::int64_t(maxBlockSize);
  for (std::int64_t n = 0; n < search && pos < total && loudest(pos) <= floor; ++n) ++pos;

  const std::int64_t base = pos;
  SequenceProcessor sequence(sampleRate, settings);
  std::int64_t noteOn = 0;
  while (auto e = sequence.next()) {
    if (e->kind == SequenceProcessor::NoteOn) noteOn = e->time;
    if (e->kind != SequenceProcessor::EndOfRelease) continue;
    const std::int64_t start = base + noteOn;
    // A note that runs past the take is shortened: with 1000 frames in all, a start at 900 and a
    // length of 300, 100 remain. A start beyond the end gives an empty cut at the end.
    const std::int64_t frames = std::clamp<std::int64_t>(total - start, 0, e->time - noteOn);
    cuts.push_back({std::min(start, total), frames, *e});
  }
  return cuts;
}

} // namespace OM::Sampling
