// Loading a 100 MB WAV file from the page cache into memory, and streaming it, beside sox
// converting the same file to floats in the same run.
#include <kvplug/wave/formats/wav.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace KVPlug::Wave;

namespace {

constexpr std::uint32_t Frames = 25'000'000;  // 16-bit stereo: 100 MB of samples

// Written once by our own writer, then read once so that it sits in the page cache.
const std::string& bigWave() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() / "bench_wav_100mb.wav";
    DataInfo info;
    info.frames = Frames;
    info.end = Frames;
    info.channels = 2;
    info.bits = 16;
    info.encoding = DataInfo::Encoding::Integer;
    info.sampleRate = 44100;
    {
      KVLib::IO::FileWriter writer(file.string());
      WavSink sink(writer);
      sink.begin(info);
      constexpr std::uint32_t Block = 1 << 16;
      Data block(Block, 2);
      std::mt19937 rng(1);
      std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
      for (std::uint32_t f = 0; f < Block; ++f) block[0][f] = noise(rng), block[1][f] = noise(rng);
      for (std::uint32_t done = 0; done < Frames; done += Block)
        sink.write(DataView(block), 0, std::min(Block, Frames - done));
      sink.end();
      writer.close();
    }
    std::ifstream warm(file, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (warm.read(buf.data(), std::streamsize(buf.size()))) {}
    return file.string();
  }();
  return path;
}

std::int64_t fileBytes() { return std::int64_t(std::filesystem::file_size(bigWave())); }

// The whole wave decoded into one sample block, as a program load does.
void loadIntoMemory(benchmark::State& state) {
  const std::string& path = bigWave();
  for (auto _ : state) {
    KVLib::IO::FileInStream in(path);
    KVLib::IO::Reader reader(in);
    const auto source = File::parse(reader, {});
    benchmark::DoNotOptimize(source.get());
  }
  state.SetBytesProcessed(state.iterations() * fileBytes());
}

// Opening it to stream and reading it all through the streamed source.
void streamWhole(benchmark::State& state) {
  const std::string& path = bigWave();
  for (auto _ : state) {
    const auto source = File::parse(path);
    const Data d = source->read(0, source->info().frames);
    benchmark::DoNotOptimize(d[1][d.frames() - 1]);
  }
  state.SetBytesProcessed(state.iterations() * fileBytes());
}

// sox reading the same file and converting it to 32-bit floats.
void soxToFloat(benchmark::State& state) {
  const std::string command = "sox -D '" + bigWave() + "' -t f32 /dev/null";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sox failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetBytesProcessed(state.iterations() * fileBytes());
}

} // namespace

BENCHMARK(loadIntoMemory)->Name("wav/load_100MB")->Unit(benchmark::kMillisecond);
BENCHMARK(streamWhole)->Name("wav/stream_read_100MB")->Unit(benchmark::kMillisecond);
BENCHMARK(soxToFloat)->Name("sox/wav_100MB_to_f32")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
