// Throughput of SHA-1, the UTF conversions and number parsing.
#include <kvlib/core/sha1.h>
#include <kvlib/text/lexical.h>
#include <kvlib/text/utf.h>

#include "core/sha1_compress.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> randomBytes(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

void SHA1Update(benchmark::State& state) {
  const auto data = randomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    KVLib::SHA1 h;
    h.update(data.data(), data.size());
    benchmark::DoNotOptimize(h.digest().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(SHA1Update)->Arg(64)->Arg(4096)->Arg(1 << 20);

// The fallback for processors without the SHA extensions.
void SHA1Blocks(benchmark::State& state, void (*compress)(std::uint32_t*, const std::uint8_t*, std::size_t)) {
  const auto data = randomBytes(1 << 20);
  std::uint32_t h[5] = {1, 2, 3, 4, 5};
  for (auto _ : state) {
    compress(h, data.data(), data.size() / 64);
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK_CAPTURE(SHA1Blocks, portable, KVLib::detail::sha1CompressPortable);


std::string mixedUtf8() {
  std::u32string text;
  std::mt19937 rng(2);
  for (int i = 0; i < 1 << 16; ++i) text.push_back(rng() % 4 ? char32_t(0x20 + rng() % 0x5F) : char32_t(0xC0 + rng() % 0x2000));
  std::string s;
  KVLib::appendUtf8(s, text);
  return s;
}

void Utf8ToUtf16(benchmark::State& state) {
  const std::string s = mixedUtf8();
  std::u16string out;
  for (auto _ : state) {
    out.clear();
    KVLib::appendUtf16(out, s);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(Utf8ToUtf16);

void Utf16ToUtf8(benchmark::State& state) {
  std::u16string in;
  KVLib::appendUtf16(in, mixedUtf8());
  std::string out;
  for (auto _ : state) {
    out.clear();
    KVLib::appendUtf8(out, in);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size() * 2));
}
BENCHMARK(Utf16ToUtf8);

void ParseDouble(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(KVLib::parseDouble("-12.375e-1 dB"));
}
BENCHMARK(ParseDouble);

} // namespace
