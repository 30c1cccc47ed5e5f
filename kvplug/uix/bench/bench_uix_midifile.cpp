// Reading a 1 MB Standard MIDI File (one track of notes, running status) from memory.
#include <kvplug/midi/midifile.h>

#include <kvlib/io/bytestream.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string oneMegabyte() {
  std::string track;
  for (std::uint32_t i = 0; track.size() < (1u << 20) - 64; ++i) {
    // delta 0x81 0x70 (240), note on with running status after the first, then its note off.
    track += i == 0 ? std::string("\x00\x90\x3c\x64", 4) : std::string("\x00\x3c\x64", 3);
    track += std::string("\x81\x70\x3c\x00", 4);
  }
  track += std::string("\x00\xff\x2f\x00", 4);
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  return std::string("MThd") + be32(6) + std::string("\x00\x00\x00\x01\x03\xc0", 6) + "MTrk" +
         be32(std::uint32_t(track.size())) + track;
}

void BM_ReadMidiFile1MB(benchmark::State& state) {
  const std::string bytes = oneMegabyte();
  for (auto _ : state) {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    auto f = Midi::File::read(in);
    benchmark::DoNotOptimize(f.tracks.size());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ReadMidiFile1MB)->Unit(benchmark::kMillisecond);

} // namespace
