// Decoding Roland ROM samples: a megabyte of scrambled 8-bit differences into frames.
#include <om/import/rolandrom.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

void BM_RolandDecodeMegabyte(benchmark::State& state) {
  char tmpl[] = "/tmp/kv_rombench_XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  std::vector<std::uint8_t> dump(std::size_t(4) << 20);
  std::mt19937 rng(1);
  for (auto& b : dump) b = std::uint8_t(rng());
  std::memcpy(dump.data(), "Roland JV80", 11);
  // No tables: the header's counts read zero (a zero byte stays zero through the wiring).
  for (std::uint64_t l = 0x60; l < 0xA0; ++l) dump[OM::Import::Roland::RomInStream::physicalOffset(l)] = 0;
  const auto file = (dir / "dump.bin").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(dump.data()), std::streamsize(dump.size()));
  {
    OM::Import::Roland::RomImage img(file);
    const std::uint32_t frames = 1 << 20;
    for (auto _ : state) benchmark::DoNotOptimize(img.decode(0x100000, frames));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * frames);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RolandDecodeMegabyte)->Unit(benchmark::kMillisecond);

} // namespace
