// Byte-stream throughput: buffered sequential file reads from the page cache, typed reads and writes.
#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/writer.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace KVLib::IO;

namespace {

constexpr std::size_t FileSize = 64 << 20;

// One file for the whole run, read once so that it sits in the page cache.
const std::string& cachedFile() {
  static const std::string name = [] {
    const auto path = std::filesystem::temp_directory_path() / ("kvbench-io-" + std::to_string(std::random_device{}()) + ".bin");
    std::vector<char> data(FileSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    std::ifstream in(path, std::ios::binary);
    while (in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
    }
    std::atexit([] { std::filesystem::remove(name); });
    return path.string();
  }();
  return name;
}

// Reads the whole file in blocks of the given size through the stream's buffer
// (blocks under 4096 bytes) or straight into the caller's memory (larger ones).
void BM_FileSequentialRead(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  const std::string& name = cachedFile();
  std::vector<char> buf(block);
  for (auto _ : state) {
    FileInStream in(name);
    std::size_t total = 0;
    while (std::size_t got = in.read(buf.data(), block)) total += got;
    benchmark::DoNotOptimize(total);
    if (total != FileSize) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize));
}
BENCHMARK(BM_FileSequentialRead)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// Typed 32-bit reads, the bulk of what the format readers do.
void BM_FileTypedRead(benchmark::State& state) {
  const std::string& name = cachedFile();
  for (auto _ : state) {
    FileInStream in(name);
    Reader r(in, state.range(0) ? BigEndian : LittleEndian);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < FileSize / 4; ++i) sum += r.read<std::uint32_t>();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize));
}
BENCHMARK(BM_FileTypedRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ByteStreamTypedWrite(benchmark::State& state) {
  constexpr std::size_t Values = 1 << 20;
  for (auto _ : state) {
    ByteStream s;
    Writer w(s, LittleEndian);
    for (std::size_t i = 0; i < Values; ++i) w.write<std::uint32_t>(static_cast<std::uint32_t>(i));
    benchmark::DoNotOptimize(s.data().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Values * 4));
}
BENCHMARK(BM_ByteStreamTypedWrite)->Unit(benchmark::kMillisecond);

} // namespace
