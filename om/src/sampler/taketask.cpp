/*
 * Turns a take into named waves, one for each segment that holds frames. runTakeTask works on a
 * finished take and gets its cuts from cutTake; followTake reads a running take through TakeReader
 * and cuts it by replaying the note sequence. Both number the segments with SegmentFacts, name
 * them through segmentName and build them with segmentWave. Both also put the waves of an earlier,
 * uncollected take in front of their own.
 */
#include <om/sampler/taketask.h>

#include <om/sampler/cutter.h>

#include <kvplug/midi/keytext.h>

#include <algorithm>
#include <array>
#include <limits>

namespace OM::Sampling {

namespace {

// The waves of an earlier take nobody collected, its errors ignored.
void carryOver(std::optional<std::future<Result>>& previous, Result& result) {
  // The get below blocks until the earlier task is done and uses up the future.
  if (!previous || !previous->valid()) return;
  try {
    auto earlier = previous->get().waves;
    result.waves.insert(result.waves.begin(), earlier.begin(), earlier.end());
  } catch (const std::exception&) {
  }
}

std::string segmentName(const TakeRecord& record, const NamePattern& pattern, const WaveNameFacts& f) {
  // The scope must outlive the formatting, because key placeholders are spelled by the display
  // settings current at that moment.
  KVPlug::KeyDisplayScope display(record.octaveOffset, record.keysAsNumbers);
  return formatWaveName(pattern.get(), f);
}

} // namespace

Result runTakeTask(TakeRecord record, const Capture::Take& take, const NamePattern& pattern, WaveContext& context) {
  Result result;
  carryOver(record.previous, result);
  std::vector<std::span<const float>> channels;
  for (int c = 0; c < take.channels; ++c) channels.emplace_back(take.samples[std::size_t(c)]);
  // The take's own rate replaces the recorded one before cutting, since the cuts are computed in
  // frames at this rate.
  if (take.sampleRate != 0) record.format.sampleRate = take.sampleRate;

  SegmentFacts facts(record.settings);
  const auto cuts = cutTake(channels, record.settings, record.format.sampleRate, record.maxBlockSize, record.latency);
  for (const Cut& cut : cuts) {
    // Called for every cut, even one that yields no wave, so the numbers follow the cuts and not
    // the results.
    const WaveNameFacts f = facts.next(cut.note);
    const std::string name = segmentName(record, pattern, f);
    if (auto wave = segmentWave(channels, cut, f, name, record.format, context)) result.waves.push_back(std::move(wave));
  }
  result.settings = std::move(record.settings);
  result.fixedKeyRange = record.fixedKeyRange;
  return result;
}

Result followTake(TakeRecord record, TakeReader& reader, const NamePattern& pattern, WaveContext& context) {
  Result result;
  SegmentFacts facts(record.settings);
  std::array<std::vector<float>, Capture::maxChannels> frames;
  // Moves up to n frames into `frames` and writes them as the next segment.
  auto segment = [&](std::int64_t n, const std::optional<SequenceProcessor::Event>& note) {
    // The buffers are shared by all segments; segmentWave has written the frames to its file by
    // the time they are cleared again.
    for (auto& f : frames) f.clear();
    std::int64_t count = 0;
    // The channel count is known once frames have come.
    const bool more = reader.read(n, [&](const float* const* ch, int len) {
      const int channels = std::clamp(reader.channels(), 0, Capture::maxChannels);
      for (int c = 0; c < channels; ++c) frames[std::size_t(c)].insert(frames[std::size_t(c)].end(), ch[c], ch[c] + len);
    }, count);
    if (!more && !reader.ended()) return;  // cancelled: nothing more is written
    std::vector<std::span<const float>> spans;
    for (int c = 0; c < std::clamp(reader.channels(), 0, Capture::maxChannels); ++c) spans.emplace_back(frames[std::size_t(c)]);
    const WaveNameFacts f = facts.next(note);
    const std::string name = segmentName(record, pattern, f);
    if (auto wave = segmentWave(spans, Cut{0, count, note}, f, name, record.format, context)) result.waves.push_back(std::move(wave));
  };

  if (record.settings.mode == SamplerPreset::Mode::Record) {
    // No length is known in advance, so the read runs until the take ends and count tells how much
    // came.
    segment(std::numeric_limits<std::int64_t>::max(), std::nullopt);
  } else {
    float floor = 0;
    // The first block gives the noise floor, and the quiet frames after it are skipped up to the
    // latency. With latency 2048 and blocks of 512, up to 1536 more frames go, so base lies
    // between 512 and 2048. A latency below the block size skips nothing.
    reader.peak(record.maxBlockSize, floor);
    reader.skipQuiet(std::int64_t(record.latency) - std::int64_t(record.maxBlockSize), floor);
    const std::int64_t base = reader.consumed();
    SequenceProcessor sequence(record.format.sampleRate, record.settings);
    std::int64_t noteOn = 0;
    while (auto e = sequence.next()) {
      if (e->kind == SequenceProcessor::NoteOn) noteOn = e->time;
      if (e->kind != SequenceProcessor::EndOfRelease) continue;
      // Drops the gap before the note. With hold 1000, release 500 and gap 200 frames, the first
      // segment takes 1500 frames, the next note starts at 1700, and 200 are discarded.
      reader.discard(base + noteOn - reader.consumed());
      segment(e->time - noteOn, *e);
    }
  }
  // Done last, so that waiting for the earlier task does not delay reading the running take.
  carryOver(record.previous, result);
  result.settings = std::move(record.settings);
  result.fixedKeyRange = record.fixedKeyRange;
  return result;
}

} // namespace OM::Sampling
