// The SFZ text layer over an instrument of 20,000 regions (about a megabyte), handler counting.
#include <om/import/sfztext.h>

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

// Builds an SFZ instrument as a string and parses it from memory, so no file access enters the
// time. The handler does no more than count headers and opcodes, which leaves the cost of the text
// layer itself. Each iteration makes a new counter, parser and stream, and the throughput is taken
// from the length of the text.
struct Count : OM::Import::SFZText::Handler {
  std::size_t n = 0;
  void header(std::string_view) override { ++n; }
  void opcode(std::string_view, std::string_view) override { ++n; }
};

void BM_SFZTextRegions(benchmark::State& state) {
  // Puts a define, its use and a trailing comment in front of the plain regions.
  std::string text = "#define $DIR samples\n<control> default_path=$DIR/\n<group> ampeg_release=0.5 // long tail\n";
  for (int i = 0; i < state.range(0); ++i)
    text += "<region> sample=Grand Piano " + std::to_string(i) + ".wav lokey=" + std::to_string(i % 128) +
            " hikey=" + std::to_string(i % 128) + " pitch_keycenter=" + std::to_string(i % 128) + "\n";
  for (auto _ : state) {
    Count c;
    OM::Import::SFZText t(c);
    std::istringstream in(text);
    t.processText(in, KVLib::URL("file:///bench/a.sfz"));
    benchmark::DoNotOptimize(c.n);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_SFZTextRegions)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
