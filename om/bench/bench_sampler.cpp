// The sampler's hot paths: a 512-frame stereo block handed off while recording (on the audio
// thread: it may not allocate, "allocs" counts heap allocations per block), and the token tools
// over many names (10,000 names tokenized, 1,000 regions auto-mapped).
#include <om/presets/nametokens.h>
#include <om/sampler/capture.h>
#include <om/sampler/journal.h>
#include <om/tokens/automapper.h>

#include "alloccount.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

void BM_CaptureBlock(benchmark::State& state) {
  // tmpfs where there is one: the block hand-off is measured, not the disk.
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string dir = (base / "ombench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    OM::Sampling::Capture capture(OM::Sampling::Journal::recordingsFolder(KVLib::FS::Filename(dir)), 64);
    std::vector<float> l(512), r(512);
    for (int i = 0; i < 512; ++i) l[std::size_t(i)] = r[std::size_t(i)] = std::sin(0.01f * float(i));
    const float* ch[2] = {l.data(), r.data()};
    capture.begin(2, 48000);
    long allocs = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
      AllocationCount::start();
      capture.append(ch, 512);
      AllocationCount::stop();
      allocs += AllocationCount::allocations.load();
      // A new take about every 11 s of audio; finished ones are let go of, without waiting.
      if (++blocks % 1024 == 0) {
        capture.close();
        capture.begin(2, 48000);
        while (capture.takeFinished()) {
        }
      }
    }
    capture.close();
    state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CaptureBlock)->Iterations(200000);

// The writer's side: 65,536-frame stereo chunks at 48 kHz streamed into a journal (each chunk
// synced, as a take is), on tmpfs where there is one. "realtime" is seconds of audio written per
// second: the writer must keep far ahead of the audio thread.
void BM_JournalWrite(benchmark::State& state) {
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string dir = (base / "ombench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    const KVLib::FS::Filename recordings = OM::Sampling::Journal::recordingsFolder(KVLib::FS::Filename(dir));
    constexpr int chunk = OM::Sampling::Capture::chunkFrames;
    std::vector<float> l(chunk), r(chunk);
    for (int i = 0; i < chunk; ++i) l[std::size_t(i)] = r[std::size_t(i)] = std::sin(0.01f * float(i));
    const float* ch[2] = {l.data(), r.data()};
    std::int64_t frames = 0;
    for (auto _ : state) {
      OM::Sampling::Journal journal(recordings, 2, 48000);
      for (int c = 0; c < 16; ++c) journal.append(ch, chunk);  // about 22 s of audio
      frames += 16 * std::int64_t(chunk);
      journal.finish();
    }
    state.counters["realtime"] = benchmark::Counter(double(frames) / 48000.0, benchmark::Counter::kIsRate);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_JournalWrite)->Unit(benchmark::kMillisecond);

std::vector<std::string> names(std::size_t n) {
  std::vector<std::string> out;
  const char* notes[] = {"C", "D#", "F", "Gb", "A", "Bb"};
  for (std::size_t i = 0; i < n; ++i)
    out.push_back("Grand Piano_" + std::string(notes[i % 6]) + std::to_string(i % 8) + "_vel" + std::to_string(i % 127) +
                  "-take" + std::to_string(i));
  return out;
}

void BM_Tokenize10000(benchmark::State& state) {
  const auto all = names(10000);
  for (auto _ : state)
    for (const auto& n : all) benchmark::DoNotOptimize(OM::tokenizeName(n, true));
}
BENCHMARK(BM_Tokenize10000)->Unit(benchmark::kMillisecond);

void BM_AutoMap1000(benchmark::State& state) {
  std::vector<KVLib::Ref<OM::Region>> regions;
  for (std::size_t i = 0; i < 1000; ++i) {
    auto w = KVLib::makeRef<OM::Wave>(OM::Wave::BuiltinType{1, 0},
                                      "Pad_" + std::to_string(i % 128) + "_" + std::to_string(1 + i % 127));
    regions.push_back(KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, w), OM::Mapping::Mode::Auto,
                                                 std::nullopt, OM::Region::fullBounds));
  }
  OM::AutoMapperOptions o;
  o.tokenActions = {OM::AutoMapperOptions::TokenAction::SetName, OM::AutoMapperOptions::TokenAction::SetRootKey,
                    OM::AutoMapperOptions::TokenAction::SetLowVel};
  o.fillKeyRange = false;
  const OM::AutoMapper mapper(o, 0);
  for (auto _ : state) benchmark::DoNotOptimize(mapper.map(regions));
}
BENCHMARK(BM_AutoMap1000)->Unit(benchmark::kMillisecond);

} // namespace
