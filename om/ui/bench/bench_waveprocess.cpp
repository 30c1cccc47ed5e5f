// The slot editor's wave commands over a 10-minute stereo 48 kHz WAV file: normalising it and
// cutting its first minute, each beside bare libsndfile reading the file, scaling or cutting the
// frames and writing a new file; and a wave of 1,000 slices exported as a MIDI file.
#include <om/ui/commands/slicemidi.h>
#include <om/ui/commands/waveprocess.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/region.h>
#include <om/plugin/ombrix.h>

#include <kvplug/wave/analysis.h>
#include <kvplug/wave/source.h>
#include <kvui/graphics/d2dsupport.h>

#include "slotrig.h"
#include "tempfolder.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using KVLib::Ref;
using KVPlug::Wave::Range;

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t frames = rate * 600;
constexpr std::uint32_t minute = rate * 60;

// A 16-bit stereo sine at half scale, written once for the whole run.
const std::string& longWaveFile() {
  static KVTest::TempFolder folder{"omui-bench-waveprocess"};
  static const std::string path = [] {
    const std::string p = (folder / "long.wav").string();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error(sf_strerror(nullptr));
    std::vector<float> block(2 * rate);
    for (std::uint32_t start = 0; start < frames; start += rate) {
      for (std::uint32_t i = 0; i < rate; ++i)
        for (int c = 0; c < 2; ++c) block[2 * i + c] = 0.5f * float(std::sin((start + i) * 0.0576 + c));
      sf_writef_float(f, block.data(), rate);
    }
    sf_close(f);
    return p;
  }();
  return path;
}

// A plug-in whose editor has the shared state, one program playing the wave, a slot editor on it
// with the wave selected.
struct Rig : OMBench::SlotRig {
  explicit Rig(const Ref<OM::Wave>& wave)
      : SlotRig({wave}, {KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, wave),
                                                    OM::Mapping::Mode::RAM, std::nullopt,
                                                    Midi::Bounds{{0, 0}, {127, 127}})}) {
    slot->waves().selectAndNotify(0, true);
  }
  OM::Wave& wave() { return *plugin->editedBank().waves.at(0); }
};

double peakOf(const OM::Wave& w) {
  return KVPlug::Wave::Analysis(*w.source(), Range{0, w.info().frames}).peak();
}

// Each iteration runs the command on the file's wave; its undo, between iterations, is not timed.
// The first run checks what the command made, so that a no-op cannot pass for fast.
template <class Command, class Check>
void runCommand(benchmark::State& state, Command command, Check check) {
  Rig rig(KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(longWaveFile()), OM::defaultWaveContext()));
  command(rig);
  if (const char* fault = check(rig.wave())) {
    state.SkipWithError(fault);
    return;
  }
  rig.editor().undo();
  for (auto _ : state) {
    command(rig);
    state.PauseTiming();
    rig.editor().undo();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void BM_NormalizeWaveCommand(benchmark::State& state) {
  runCommand(
      state, [](Rig& rig) { OM::Ui::normalizeWave(*rig.slot); },
      [](const OM::Wave& w) -> const char* {
        return std::abs(peakOf(w) - 1.0) < 1e-3 ? nullptr : "the wave was not normalised";
      });
}
BENCHMARK(BM_NormalizeWaveCommand)->Unit(benchmark::kMillisecond);

void BM_CutWaveRangeCommand(benchmark::State& state) {
  runCommand(
      state, [](Rig& rig) { OM::Ui::cutWaveRange(*rig.slot, Range{0, minute}); },
      [](const OM::Wave& w) -> const char* {
        return w.info().frames == frames - minute ? nullptr : "the minute was not cut";
      });
}
BENCHMARK(BM_CutWaveRangeCommand)->Unit(benchmark::kMillisecond);

// Bare libsndfile: the whole file read, the frames changed, a new file of the same format written.
// Returns the frames written, 0 on a failure.
template <class Change> sf_count_t rewrite(const std::string& in, const std::string& out, Change change) {
  SF_INFO info{};
  SNDFILE* src = sf_open(in.c_str(), SFM_READ, &info);
  if (!src) return 0;
  std::vector<float> data(std::size_t(info.frames) * std::size_t(info.channels));
  const sf_count_t read = sf_readf_float(src, data.data(), info.frames);
  sf_close(src);
  if (read != info.frames) return 0;
  const auto [first, count] = change(data, info.channels);
  SF_INFO outInfo{};
  outInfo.samplerate = info.samplerate;
  outInfo.channels = info.channels;
  outInfo.format = info.format;
  SNDFILE* dst = sf_open(out.c_str(), SFM_WRITE, &outInfo);
  if (!dst) return 0;
  const sf_count_t written = sf_writef_float(dst, data.data() + first * std::size_t(info.channels), count);
  sf_close(dst);
  return written == count ? written : 0;
}

struct Span {
  std::size_t first;
  sf_count_t count;
};

Span normalise(std::vector<float>& data, int channels) {
  float peak = 0;
  for (float s : data) peak = std::max(peak, std::abs(s));
  if (peak > 0)
    for (float& s : data) s /= peak;
  return {0, sf_count_t(data.size() / std::size_t(channels))};
}

// The frames after the minute written straight from the buffer.
Span cutFirstMinute(std::vector<float>& data, int channels) {
  return {minute, sf_count_t(data.size() / std::size_t(channels)) - minute};
}

template <class Change> void runBare(benchmark::State& state, Change change, sf_count_t expected) {
  const std::string& in = longWaveFile();
  KVTest::TempFolder folder{"omui-bench-waveprocess-bare"};
  const std::string out = (folder / "out.wav").string();
  if (rewrite(in, out, change) != expected) {
    state.SkipWithError("libsndfile did not write the frames");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rewrite(in, out, change));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void BM_NormalizeBareLibsndfile(benchmark::State& state) { runBare(state, normalise, frames); }
BENCHMARK(BM_NormalizeBareLibsndfile)->Unit(benchmark::kMillisecond);

void BM_CutBareLibsndfile(benchmark::State& state) { runBare(state, cutFirstMinute, frames - minute); }
BENCHMARK(BM_CutBareLibsndfile)->Unit(benchmark::kMillisecond);

// Note-ons in a one-track Standard MIDI File: each event is a delta, a status and two data bytes.
std::size_t noteOns(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::size_t n = 0;
  for (std::size_t i = 22; i < bytes.size();) {
    while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0x80)) ++i;
    ++i;
    if (i >= bytes.size() || static_cast<unsigned char>(bytes[i]) == 0xFF) break;
    n += (static_cast<unsigned char>(bytes[i]) & 0xF0) == 0x90;
    i += 3;
  }
  return n;
}

// 1,000 slices of 480 frames, with the wave's tempo set so that no tempo is detected.
void BM_SliceMidiExportOf1000Slices(benchmark::State& state) {
  constexpr std::uint32_t slices = 1000, length = 480;
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = slices * length;
  info.channels = 1;
  info.sampleRate = rate;
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(info.frames, 1));
  auto wave = KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/sliced"), source, &OM::defaultWaveContext());
  wave->info().tempo = 120;
  for (std::uint32_t s = 0; s < slices; ++s)
    wave->info().loops.emplace_back("", s * length, (s + 1) * length, KVPlug::Wave::Segment::Mode::Slice);
  Rig rig(wave);
  const Ref<OM::Wave> target = rig.plugin->editedBank().waves.at(0);
  {
    const OM::Ui::SliceMidiFile file = OM::Ui::writeSliceMidiFile(rig.editor(), target, {}, Midi::Channel(0));
    if (noteOns(file.path) != slices) {
      state.SkipWithError("not one note per slice");
      return;
    }
  }
  for (auto _ : state) {
    OM::Ui::SliceMidiFile file = OM::Ui::writeSliceMidiFile(rig.editor(), target, {}, Midi::Channel(0));
    benchmark::DoNotOptimize(file.path.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * slices);
}
BENCHMARK(BM_SliceMidiExportOf1000Slices)->Unit(benchmark::kMicrosecond);

} // namespace
