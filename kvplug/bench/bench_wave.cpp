// Decoding stored PCM into sample blocks, measured in bytes of input per second, beside sox
// converting the same data to floats in the same run.
#include <kvplug/sample/converter.h>
#include <kvplug/wave/data.h>

#include <kvlib/io/bytestream.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace KVPlug::Sample;
using KVLib::IO::LE;
using KVPlug::Wave::Data;

namespace {

// In stereo this makes 8 MiB of 16-bit input or 12 MiB of 24-bit input.
constexpr std::uint32_t Frames = 1u << 21;  // about 48 s at 44.1 kHz

// The buffer is shared and only grows, refilled from the same seed. It can be longer than asked
// for, so callers keep their own byte count, and a later, larger request may move the data, which
// ends the use of older pointers.
const std::vector<std::uint8_t>& noise(std::size_t bytes) {
  static std::vector<std::uint8_t> data;
  if (data.size() < bytes) {
    data.resize(bytes);
    std::mt19937 rng(1);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  }
  return data;
}

// Whole buffer decoded in one call, as a memory source's loaders and the streams do.
template <unsigned N>
void convertPCM(benchmark::State& state) {
  const auto channels = static_cast<std::uint8_t>(state.range(0));
  const ConverterImpl<TPCMLoader<LE, N>> cv;
  // Widened to size_t before multiplying, so the product is not computed in 32 bits.
  const std::size_t bytes = std::size_t(Frames) * channels * N;
  const auto& in = noise(bytes);
  Data out(Frames, channels);
  // Taken once before the loop; the pointers stay good because out is not resized or replaced
  // while they are in use.
  const auto ptrs = out.channelPointers();
  for (auto _ : state) {
    cv.convert(in.data(), 0, bytes, ptrs.data(), 0, Frames, channels, channels, false);
    benchmark::DoNotOptimize(out[0][Frames - 1]);
    benchmark::ClobberMemory();
  }
  // Counts the PCM bytes read, not the floats written, so the 16-bit and 24-bit rates are per byte
  // of input.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// The same through a byte stream, as a memory source loads a file.
template <unsigned N>
void loadPCM(benchmark::State& state) {
  const auto channels = static_cast<std::uint8_t>(state.range(0));
  const ConverterImpl<TPCMLoader<LE, N>> cv;
  const std::size_t bytes = std::size_t(Frames) * channels * N;
  const auto& in = noise(bytes);
  Data out(Frames, channels);
  const auto ptrs = out.channelPointers();
  for (auto _ : state) {
    // A new stream for each pass, because loading consumes it; its construction is part of the
    // measured time.
    KVLib::IO::ByteInStream stream(in.data(), static_cast<std::int64_t>(bytes));
    benchmark::DoNotOptimize(cv.load(stream, ptrs.data(), 0, Frames, channels, channels));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// sox decoding the same bytes to 32-bit floats (written to /dev/null).
void soxPCM(benchmark::State& state) {
  const auto bits = static_cast<unsigned>(state.range(0));
  const auto channels = static_cast<unsigned>(state.range(1));
  const std::size_t bytes = std::size_t(Frames) * channels * (bits / 8);
  // The bit depth in the name keeps the 16-bit and 24-bit runs in separate files.
  const auto file = std::filesystem::temp_directory_path() / ("bench_wave_" + std::to_string(bits) + ".raw");
  {
    const auto& in = noise(bytes);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before sox opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(in.data()), std::streamsize(bytes));
  }
  // Raw data has no header, so rate, channels, encoding and width are all spelled out. -L matches
  // the LE loaders above, and -D turns dithering off so that sox does no extra work.
  const std::string command = "sox -D -t raw -r 44100 -c " + std::to_string(channels) + " -e signed-integer -b " +
                              std::to_string(bits) + " -L '" + file.string() + "' -t f32 /dev/null";
  for (auto _ : state) {
    // The work happens in a child process, which this process's CPU time does not include, so wall
    // time is taken by hand. It covers starting the shell and sox too.
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      // Leaves the loop after an error, as the library requires; the temporary file is still
      // removed below.
      state.SkipWithError("sox failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
  std::filesystem::remove(file);
}

} // namespace

BENCHMARK(convertPCM<2>)->Name("convert/s16")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(convertPCM<3>)->Name("convert/s24")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(loadPCM<2>)->Name("load/s16")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(loadPCM<3>)->Name("load/s24")->Arg(2)->Unit(benchmark::kMillisecond);
// UseManualTime is needed for the times set in soxPCM to count. The arguments are bits, then
// channels.
BENCHMARK(soxPCM)->Name("sox/to_f32")->Args({16, 2})->Args({24, 2})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
