/*
 * Builds new waves from existing ones and adds them to the edited bank: mergeWaves joins several
 * waves end to end, createWavetable cuts cycles out of one wave and brings each to the same
 * length. Both complete a DataInfo first, then stream the sound through a Sink inside
 * throughTemporaryWave and pass the resulting source to addToBank. Sound at another rate or length
 * goes through resample, which calls resampleAt for each output frame and so reads the shared
 * kernel table. The frame count announced in begin is fixed before sound is written, so the later
 * writes have to add up to it.
 */
#include <om/ui/commands/merge.h>
#include "commands/waveselection.h"

#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/wavecontext.h>

#include <om/model/program.h>
#include <om/model/tmpwave.h>
#include <om/model/wave.h>
#include <om/settings/settings.h>

#include <kvplug/midi/note.h>
#include <kvplug/wave/data.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace OM::Ui {

namespace {

using KVPlug::Wave::Data;
using KVPlug::Wave::DataInfo;
using KVPlug::Wave::DataView;
using KVPlug::Wave::Range;
using Segment = KVPlug::Wave::Segment;

constexpr int zeroCrossings = 32;
constexpr int pointsPerUnit = 64;

// A Hann-windowed sinc over 32 zero crossings, 64 points a unit.
const std::array<float, zeroCrossings * pointsPerUnit + 1>& kernel() {
  // Filled on the first call and kept for later ones, since resampling reads it many times for
  // each output frame.
  static const auto table = [] {
    std::array<float, zeroCrossings * pointsPerUnit + 1> t{};
    for (std::size_t n = 0; n < t.size(); ++n) {
      const double x = double(n) / pointsPerUnit;
      // n = 0 is handled apart because sin(0) / 0 is not a number.
      const double sinc = n == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      // The window falls from 1 at x = 0 to 0 at x = 32, so the table fades out instead of
      // breaking off.
      t[n] = float(sinc * 0.5 * (1.0 + std::cos(std::numbers::pi * x / zeroCrossings)));
    }
    return t;
  }();
  return table;
}

// Interpolates linearly between two table points; x must not be negative. For x = 0.505, p is
// 32.32, so the result lies 32% of the way from t[32] to t[33].
float kernelAt(double x) {
  const double p = x * pointsPerUnit;
  const auto& t = kernel();
  // Keeps t[i + 1] inside the table: the largest i that gets past this line is 2047, and the last
  // index is 2048.
  if (p >= double(t.size() - 1)) return 0;
  const auto i = std::size_t(p);
  const double f = p - double(i);
  return float(t[i] + (t[i + 1] - t[i]) * f);
}

KVLib::Ref<Wave> addToBank(SlotEditor& editor, std::shared_ptr<KVPlug::Wave::Source> data, std::string name) {
  auto made = KVLib::makeRef<Wave>(KVLib::URL(), std::move(data), &editor.waveContext());
  made->setName(std::move(name));
  // The wave is made and named before the edit opens, so the store call has nothing to do but
  // insert it.
  Editor::Edit edit(editor, State::WaveList);
  editor.store([&] { editor.editedBank().addWave(made); });
  return made;
}

// The play range of a wave in the channel count wanted: mono doubled, stereo averaged.
Data playRange(const Wave& wave, std::uint8_t channels) {
  const auto& info = wave.info();
  // The start is limited first because std::clamp needs a lower bound no higher than its upper
  // one. With 1000 frames, start 500 and end 2000, the range is 500 frames; an end before the
  // start gives an empty range.
  const std::uint32_t start = std::min(info.start, info.frames);
  const std::uint32_t end = std::clamp(info.end, start, info.frames);
  Data in = wave.source()->load0(start, end - start);
  // Any other pairing of channel counts comes back as it was loaded.
  if (in.channels() == channels || !((in.channels() == 1 && channels == 2) || (in.channels() == 2 && channels == 1)))
    return in;
  Data out(in.frames(), channels);
  for (std::uint32_t f = 0; f < in.frames(); ++f) {
    if (channels == 2)
      out[0][f] = out[1][f] = in[0][f];
    else
      out[0][f] = (in[0][f] + in[1][f]) * 0.5f;
  }
  return out;
}

// Writes in blocks of up to 4096 frames: 10000 frames go out as 4096, 4096 and 1808.
void writeFrames(KVPlug::Wave::Sink& sink, const Data& data, std::uint32_t frames) {
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = std::min<std::uint32_t>(4096, frames - done);
    sink.write(DataView(data, done, n), 0, n);
    done += n;
  }
}

// `frames` output frames, frame k read at k * r; the channels of the input.
Data resample(const Data& in, std::uint32_t frames, double r) {
  Data out(frames, in.channels());
  for (std::uint8_t c = 0; c < in.channels(); ++c)
    for (std::uint32_t k = 0; k < frames; ++k) out[c][k] = resampleAt(in[c], in.frames(), double(k) * r, r);
  return out;
}

} // namespace

float resampleAt(const float* samples, std::uint32_t frames, double t, double r) {
  const double s = 1.0 / std::max(std::abs(r), 1.0);
  const auto centre = std::int64_t(std::floor(t));
  double sum = 0;
  // Positions before the first sample or past the last count as silence, and an empty input gives
  // 0.
  for (std::int64_t i = std::max<std::int64_t>(0, centre - (zeroCrossings - 1)); i < centre + zeroCrossings; ++i) {
    if (i >= std::int64_t(frames)) break;
    sum += double(samples[i]) * s * kernelAt(std::abs(t - double(i)) * s);
  }
  return float(sum);
}

// Returns null when editing is not allowed or the list is empty. A single wave comes back itself,
// with no copy and no new bank entry.
KVLib::Ref<Wave> mergeWaves(SlotEditor& editor, const std::vector<KVLib::Ref<Wave>>& waves) {
  if (!editor.canEdit() || waves.empty()) return {};
  if (waves.size() == 1) return waves.front();
  const Wave& first = *waves.front();
  const std::string name = WaveSelection::freeName(editor, first.name());
  // The first wave sets the rate, channel count and format of the result; the others are converted
  // to its rate.
  DataInfo info = first.info();
  const std::uint32_t rate = info.sampleRate;
  const bool sameRoot = std::all_of(waves.begin(), waves.end(),
                                    [&](const KVLib::Ref<Wave>& w) { return w->info().rootKey == info.rootKey; });
  if (!sameRoot) info.rootKey = KVPlug::Wave::Info::NoRoot;

  // Each wave's length at the merged rate, and its segments at their new places (the part of a
  // segment outside the wave's play range is not written, so it is cut off).
  std::vector<std::uint32_t> lengths;
  std::vector<Segment> segments;
  // Summed in 64 bits so that a result too long for 32 bits is seen by the check after the loop
  // instead of wrapping round.
  std::uint64_t total = 0;
  for (const KVLib::Ref<Wave>& w : waves) {
    const auto& wi = w->info();
    const std::uint32_t start = std::min(wi.start, wi.frames), end = std::clamp(wi.end, start, wi.frames);
    const double ratio = wi.sampleRate == rate ? 1.0 : double(rate) / double(wi.sampleRate);
    // Multiplied in 64 bits before dividing, and rounded down: 1001 frames at 48000 become 919 at
    // 44100.
    const auto length =
        wi.sampleRate == rate ? end - start : std::uint32_t(std::uint64_t(end - start) * rate / wi.sampleRate);
    for (const Segment& s : wi.loops) {
      if (s.end < start || s.start > end) continue;
      Segment moved = s;
      moved.xfade = 0;
      // With total 1000, a play range from 100 and ratio 2, a segment starting at 300 moves to
      // 1000 + 400 = 1400. The limit to length keeps it within its own wave's stretch.
      moved.start = std::uint32_t(
          total + std::min<std::uint64_t>(length, std::uint64_t((std::max(s.start, start) - start) * ratio)));
      moved.end =
          std::uint32_t(total + std::min<std::uint64_t>(length, std::uint64_t((std::min(s.end, end) - start) * ratio)));
      segments.push_back(std::move(moved));
    }
    lengths.push_back(length);
    total += length;
  }
  // Thrown before the temporary wave is written or the bank touched, so positions that wrapped in
  // the loop are discarded with the rest.
  if (total > 0xFFFFFFFFull) throw std::length_error("Merged wave too long");
  info.frames = std::uint32_t(total);
  info.start = 0;
  info.end = info.frames;
  info.loops = std::move(segments);

  auto data = throughTemporaryWave("omtmpmerge.wav", info, [&](KVPlug::Wave::Sink& sink) {
    sink.begin(info);
    for (std::size_t i = 0; i < waves.size(); ++i) {
      const Wave& w = *waves[i];
      const Data frames = playRange(w, info.channels);
      // The resampled branch writes exactly lengths[i] frames, the count already added to
      // info.frames.
      if (w.info().sampleRate == rate)
        writeFrames(sink, frames, frames.frames());
      else
        writeFrames(sink, resample(frames, lengths[i], double(w.info().sampleRate) / double(rate)), lengths[i]);
    }
    sink.end();
  });
  return addToBank(editor, std::move(data), name);
}

KVLib::Ref<Wave> createWavetable(SlotEditor& editor, KVLib::Ref<Wave> source, const std::vector<Range>& cycles,
                                 std::uint32_t cycleLength, std::uint32_t sampleRate) {
  if (!editor.canEdit() || !source || cycleLength == 0 || sampleRate == 0) return {};
  const std::string name = WaveSelection::freeName(editor, source->name() + "_WT");
  DataInfo info = source->info();
  info.frames = std::uint32_t(cycles.size()) * cycleLength;
  info.start = 0;
  info.end = info.frames;
  info.sampleRate = sampleRate;
  info.flags |= DataInfo::WavetableFlag;
  // Replaces the source's segments with one forward loop over the first cycle.
  info.loops = {Segment("cycle", 0, cycleLength, Segment::Mode::Forward)};
  // A root key within 0 to 127 is kept. Otherwise it comes from the pitch of one cycle: 100 frames
  // at 44100 repeat at 441 Hz.
  if (info.rootKey > 127) {
    const Midi::TunedKey key = Midi::frequencyToKey(float(sampleRate) / float(cycleLength));
    info.rootKey = std::uint8_t(key.key);
    info.fineTune = std::int8_t(std::clamp(key.cents, -50, 50));
  }
  switch (int(editor.settings().sampleFormat)) {
  case 1:
  case 4:
    info.bits = 24;
    info.encoding = DataInfo::Encoding::Signed;
    break;
  case 2:
    info.bits = 32;
    info.encoding = DataInfo::Encoding::Float;
    break;
  default:
    info.bits = 16;
    info.encoding = DataInfo::Encoding::Signed;
    break;
  }
  auto data = throughTemporaryWave("omtmpwt.wav", info, [&](KVPlug::Wave::Sink& sink) {
    sink.begin(info);
    for (const Range& cycle : cycles) {
      // Cycles are limited to the whole source, not to its play range.
      const std::uint32_t start = std::min(cycle.start, source->info().frames);
      const std::uint32_t end = std::clamp(cycle.end, start, source->info().frames);
      const Data in = source->source()->load0(start, end - start);
      // The step is source frames per output frame: a cycle of 600 frames brought to 2048 is read
      // in steps of about 0.293.
      const Data out = resample(in, cycleLength, double(end - start) / double(cycleLength));
      writeFrames(sink, out, cycleLength);
    }
    sink.end();
  });
  return addToBank(editor, std::move(data), name);
}

} // namespace OM::Ui
