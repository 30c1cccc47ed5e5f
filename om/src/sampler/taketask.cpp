#include <om/sampler/taketask.h>

#include <om/sampler/cutter.h>

#include <kvplug/midi/keytext.h>

namespace OM::Sampling {

Result runTakeTask(TakeRecord record, const Capture::Take& take, const NamePattern& pattern, WaveContext& context) {
  Result result;
  if (record.previous && record.previous->valid()) {
    try {
      result.waves = record.previous->get().waves;
    } catch (const std::exception&) {
    }
  }
  std::vector<std::span<const float>> channels;
  for (int c = 0; c < take.channels; ++c) channels.emplace_back(take.samples[std::size_t(c)]);
  if (take.sampleRate != 0) record.format.sampleRate = take.sampleRate;

  SegmentFacts facts(record.settings);
  const auto cuts = cutTake(channels, record.settings, record.format.sampleRate, record.maxBlockSize, record.latency);
  for (const Cut& cut : cuts) {
    const WaveNameFacts f = facts.next(cut.note);
    std::string name;
    {
      KVPlug::KeyDisplayScope display(record.octaveOffset, record.keysAsNumbers);
      name = formatWaveName(pattern.get(), f);
    }
    if (auto wave = segmentWave(channels, cut, f, name, record.format, context)) result.waves.push_back(std::move(wave));
  }
  result.settings = std::move(record.settings);
  result.fixedKeyRange = record.fixedKeyRange;
  return result;
}

} // namespace OM::Sampling
