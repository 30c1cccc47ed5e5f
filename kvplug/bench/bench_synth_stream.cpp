// Voices streamed from disk.
//   BM_StreamVoice: the render cost of one stereo voice at 48 kHz reading its streamed ring,
//     per interpolation level: the counter "voices" is how many such voices one core renders
//     in real time (the streamer thread's reads are not counted).
//   BM_PageCacheStreams: 128 stereo 24-bit voices played in real time from a file in the page
//     cache, 128-frame blocks at 48 kHz, as the engine's streamer (16384-frame rings) feeds
//     them: "stalls" counts renders that had to wait for the streamer, "late" blocks whose
//     128 renders took longer than the block lasts.
#include <kvplug/sample/converter.h>
#include <kvplug/synth/streamosc.h>
#include <kvplug/wave/source.h>

#include <kvlib/async/scheduler.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace KVPlug::Synth;
using KVPlug::Wave::Streamer;

namespace {

constexpr double OutputRate = 48000;
using S24 = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TPCMLoader<KVLib::IO::LE, 3>>;

// A stereo 24-bit file of `seconds` at 48 kHz in the temporary folder, read once so that it
// sits in the page cache; its frames in memory as the heads' source.
struct StreamedFile {
  // The destructor needs the path to remove the file, so it is kept beside the source that reads
  // it.
  std::string path;
  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data data;
  std::unique_ptr<KVPlug::Wave::Source> source;

  explicit StreamedFile(std::uint32_t seconds) {
    const std::uint32_t frames = seconds * 48000;
    // The random suffix keeps runs at the same time from writing to one another's file.
    path = (std::filesystem::temp_directory_path() / ("kvbench-stream-" + std::to_string(std::random_device()()) + ".raw")).string();
    info.rootKey = 60;
    info.sampleRate = 48000;
    info.start = 0;
    info.end = frames;
    info.frames = frames;
    info.channels = 2;
    info.bits = 24;
    data = KVPlug::Wave::Data(frames, 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::string bytes;
    bytes.reserve(std::size_t(frames) * 6);
    for (std::uint32_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) {
        // The sine and noise together stay within 0.55 of full scale, so the 24-bit value below
        // cannot overflow. The channels are one radian apart and therefore differ.
        const float v = float(0.5 * std::sin(2 * std::numbers::pi * 0.013 * f + c)) + noise(rng);
        const auto w = std::int32_t(std::lrint(double(v) * 8388607.0));
        // Low byte first, as the LE loader expects; the mask keeps the low 24 bits of the two's
        // complement, so -2 becomes fe ff ff.
        for (int b = 0; b < 3; ++b) bytes.push_back(char((w >> (8 * b)) & 0xff));
        // Keeps the rounded value instead of v, so a head cut from memory carries the same
        // quantisation as the file.
        data.channel(c)[f] = float(w) / 8388608.0f;
      }
    // The temporary stream is closed at the end of this statement, so all bytes are written out
    // before the next line opens the file to read it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    std::ifstream warm(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(warm)), {});
    benchmark::DoNotOptimize(all.data());
    source = std::make_unique<KVPlug::Wave::StreamSource<S24>>(
        info, std::make_shared<KVPlug::Wave::FileReader>(path), KVPlug::Wave::DataLocation(0));
  }
  // Takes an error code because the throwing form of remove could end the program from inside a
  // destructor.
  ~StreamedFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// Both benchmarks share this one minute of audio, 60 * 48000 * 6 = 17,280,000 bytes. It is made on
// first use, and the static's destructor removes the file at exit.
StreamedFile& file() {
  static StreamedFile f(60);
  return f;
}

KVPlug::DSPContext context() {
  KVPlug::DSPContext ctx;
  ctx.sampleRate = OutputRate;
  ctx.samplePeriod = 1 / OutputRate;
  ctx.rateRatio = 44100 / OutputRate;
  ctx.inverseRateRatio = OutputRate / 44100;
  return ctx;
}

// Copies without a range check: start + frames must lie within the file's frames.
KVPlug::Wave::Data headOf(const StreamedFile& f, std::uint32_t start, std::uint32_t frames) {
  KVPlug::Wave::Data head(frames, 2);
  for (int c = 0; c < 2; ++c) std::copy_n(f.data.channel(c) + start, frames, head.channel(c));
  return head;
}

Oscillator::Trigger trigger(int level) {
  Oscillator::Trigger t;
  t.key = 60;
  t.velocity = 100;
  t.quality = std::uint8_t(level);
  // The alternative is chosen by its position in StartOffsetValue, so reordering the alternatives
  // there would change what this 0 means.
  t.startOffset = StartOffsetValue(std::in_place_index<3>, 0u);
  return t;
}

void BM_StreamVoice(benchmark::State& bs) {
  const int level = int(bs.range(0));
  const bool changing = bs.range(1) != 0;
  StreamedFile& f = file();
  // The declaration order matters: the oscillator holds on to the streamer and the head, so both
  // are declared before it and outlive it.
  Streamer streamer(4, 16384, 24);
  KVLib::Async::Scheduler scheduler(streamer);
  KVLib::Async::Scheduler::Scope scope(scheduler);
  const KVPlug::Wave::Data head = headOf(f, 0, 4096);
  SingleWaveStreamOscillator osc(streamer, f.source.get(), &f.info, {0, f.info.frames}, &head, ~std::size_t(0));
  const auto ctx = context();

  constexpr int Block = 512;
  std::vector<float> pitch(Block / 32 * 64);
  for (std::size_t i = 0; i < pitch.size(); ++i) pitch[i] = changing ? float(50 * std::sin(double(i) * 0.7)) : 0.0f;
  std::vector<float> left(Block), right(Block);
  float* outs[2] = {left.data(), right.data()};
  Oscillator::PlayState state;
  // Used for the first start and for every restart; the pitch input is connected again after each
  // init.
  auto start = [&] {
    osc.init(ctx, state, trigger(level));
    if (changing) {
      const Oscillator::InputBinding b{"pitch", &pitch[0], pitch.data()};
      osc.connectInputs(state, &b, 1);
    }
  };
  start();
  std::int64_t frames = 0;
  for (auto _ : bs) {
    // The voice runs out at the end of the file, at one file frame per output frame after 2880000
    // / 512 = 5625 calls. The restart is kept out of the timing.
    if (!state.isActive()) {
      bs.PauseTiming();
      start();
      bs.ResumeTiming();
    }
    auto [n, c] = osc.renderAsync(ctx, outs, 0, Block, 32, 2, state, 0).get();
    // Counts the frames actually returned, since the call that reaches the end of the wave may
    // give fewer than Block.
    frames += n;
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  // Without UseRealTime the library divides by the main thread's CPU time, which leaves out work
  // done on other threads.
  bs.counters["voices"] = benchmark::Counter(double(frames) / OutputRate, benchmark::Counter::kIsRate);
}

void levels(benchmark::internal::Benchmark* b) {
  b->ArgNames({"level", "changing"});
  for (int level = 0; level <= 6; ++level)
    for (int changing : {0, 1}) b->Args({level, changing});
}

void BM_PageCacheStreams(benchmark::State& bs) {
  constexpr int Voices = 128;
  constexpr int Block = 128;
  constexpr double Seconds = 4;
  StreamedFile& f = file();
  Streamer streamer(Voices, 16384, 6 * Voices);
  streamer.installWaitList();
  KVLib::Async::Scheduler scheduler(streamer);
  KVLib::Async::Scheduler::Scope scope(scheduler);
  const auto ctx = context();
  // Each voice plays its own part of the file, with a head of 8192 frames.
  std::vector<KVPlug::Wave::Data> heads;
  std::vector<std::unique_ptr<SingleWaveStreamOscillator>> oscs;
  // Leaves room for the seconds played plus one more: (2880000 - 192000 - 48000) / 128 = 20625
  // frames. The last voice starts at 2619375 and, at one file frame per output frame, stops at
  // 2811375, so no voice reaches the end.
  const std::uint32_t spacing = (f.info.frames - std::uint32_t(Seconds * 48000) - 48000) / Voices;
  // All heads are made before any oscillator takes the address of one: a vector that grows moves
  // its elements, and pointers taken earlier would dangle.
  for (int v = 0; v < Voices; ++v) heads.push_back(headOf(f, std::uint32_t(v) * spacing, 8192));
  for (int v = 0; v < Voices; ++v) {
    const std::uint32_t s = std::uint32_t(v) * spacing;
    oscs.push_back(std::make_unique<SingleWaveStreamOscillator>(streamer, f.source.get(), &f.info,
                                                                KVPlug::Wave::Range{s, f.info.frames}, &heads[v],
                                                                ~std::size_t(0)));
  }
  std::vector<float> left(Block), right(Block);
  float* outs[2] = {left.data(), right.data()};
  std::int64_t stalls = 0, late = 0, blocks = 0;
  for (auto _ : bs) {
    // Fresh states inside the loop, so they are gone before the wait list is removed at the end.
    std::vector<Oscillator::PlayState> states(Voices);
    for (int v = 0; v < Voices; ++v) oscs[v]->init(ctx, states[v], trigger(1));
    const auto t0 = std::chrono::steady_clock::now();
    const auto period = std::chrono::nanoseconds(std::int64_t(1e9 * Block / OutputRate));
    const int count = int(Seconds * OutputRate / Block);
    for (int b = 0; b < count; ++b) {
      // Each deadline is counted from t0 and not from the previous block, so rounding does not add
      // up and a slow block does not push the later ones back. Once a deadline has passed,
      // sleep_until returns at once.
      const auto deadline = t0 + std::chrono::nanoseconds(std::int64_t(1e9 * double(b + 1) * Block / OutputRate));
      const auto begin = std::chrono::steady_clock::now();
      for (int v = 0; v < Voices; ++v) {
        auto r = oscs[v]->renderAsync(ctx, outs, 0, Block, 32, 2, states[v], 0);
        // Has to be asked before get(), which waits for the result. A run makes 1500 * 128 =
        // 192000 renders, the most that "stalls" can reach.
        if (!r.available()) ++stalls;
        benchmark::DoNotOptimize(r.get());
      }
      ++blocks;
      // Compares the time of the 128 renders alone with 2.67 ms; a block that merely began behind
      // schedule is not counted.
      if (std::chrono::steady_clock::now() - begin > period) ++late;
      std::this_thread::sleep_until(deadline);
    }
  }
  bs.counters["stalls"] = double(stalls);
  bs.counters["late"] = double(late);
  bs.counters["blocks"] = double(blocks);
  streamer.removeWaitList();
}

} // namespace

BENCHMARK(BM_StreamVoice)->Apply(levels);
// One iteration already plays four seconds in real time, mostly asleep, so the measured time says
// little and the counters are the result.
BENCHMARK(BM_PageCacheStreams)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
