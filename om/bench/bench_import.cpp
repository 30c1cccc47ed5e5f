// Instrument import: indexing FluidR3_GM.sf2 and converting all its presets with streamed waves
// (skipped without fluid-soundfont-gm), TimGM6mb.sf2 as a whole bank in memory, and SFZ programs
// of 1,000 and 20,000 regions over one stub wave.
#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/sfz.h>
#include <om/import/soundfont.h>
#include <om/model/program.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Times SoundFont and SFZ import end to end. Delegate stands in for the application that a loader
// asks for waves, a bank and colours, and its constructor flag decides whether waves are streamed.
// Each benchmark prepares what should stay out of the figure before its loop, then does the
// measured load inside it. The SoundFont runs need an installed bank and are skipped without it,
// while the SFZ run writes its own input and deletes it afterwards.
const char* const fluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const timgm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Sample names pass through unchanged. The benchmarks hand the object to no call; they hold it as
// a named local around the loads of one iteration, so the next iteration starts with a new one.
class Cache final : public OM::Import::Cache {
public:
  std::string resolve(const std::string& name) const override { return name; }
};

// Streams every wave (or none); the stub wave answers every sample of an SFZ file.
struct Delegate : OM::Import::LoadingDelegate {
  // The stub keeps company with the raw context pointer passed here, so context must be declared
  // before stub: members are built in that order and destroyed in reverse.
  explicit Delegate(bool stream)
      : context(KVLib::makeRef<OM::DummyWaveContext>([stream](const KVPlug::Wave::DataInfo&) { return stream; })) {
    KVPlug::Wave::DataInfo info;
    info.frames = info.end = 1000;
    info.channels = 1;
    info.bits = 16;
    info.sampleRate = 44100;
    stub = KVLib::makeRef<OM::Wave>(KVLib::URL("file:///bench/stub.wav"),
                                    std::make_shared<KVPlug::Wave::RamSource>(info, KVPlug::Wave::Data(1000, 1)),
                                    context.get());
  }
  // Mutable because bank() is const yet has to hand out a bank that can be changed.
  mutable OM::Bank target;
  OM::Settings::Palette palette;
  KVLib::Ref<OM::WaveContext> context;
  KVLib::Ref<OM::Wave> stub;
  // Both arguments are ignored, so the sample names in the SFZ text need no files behind them.
  OM::LoadResult loadItem(OM::Bank::Item, const Source&) const override { return stub; }
  OM::WaveContext& waveContext() const override { return *context; }
  OM::Bank& bank() const override { return target; }
  const OM::Settings::Palette& groupColors() const override { return palette; }
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    return base.resolvePath(name, true);
  }
};

void BM_SF2IndexFluidR3(benchmark::State& state) {
  if (!std::filesystem::exists(fluid)) return state.SkipWithError("fluid-soundfont-gm is not installed");
  for (auto _ : state) {
    OM::SoundFont sf(KVLib::URL::fromPath(fluid));
    benchmark::DoNotOptimize(sf.presets().size());
  }
}
BENCHMARK(BM_SF2IndexFluidR3)->Unit(benchmark::kMillisecond);

void BM_SF2ConvertAllFluidR3(benchmark::State& state) {
  if (!std::filesystem::exists(fluid)) return state.SkipWithError("fluid-soundfont-gm is not installed");
  // Found once before the loop, unlike in the index benchmark, so the loop times the conversion of
  // presets.
  auto sf = OM::SoundFont::find(KVLib::URL::fromPath(fluid));
  const Delegate d(true);
  for (auto _ : state) {
    Cache cache;
    std::size_t groups = 0;
    for (const auto& p : sf->presets()) groups += sf->loadProgram(p, d)->groups.size();
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_SF2ConvertAllFluidR3)->Unit(benchmark::kMillisecond);

void BM_SF2WholeBankTimGM6mb(benchmark::State& state) {
  if (!std::filesystem::exists(timgm)) return state.SkipWithError("timgm6mb-soundfont is not installed");
  const Delegate d(false);
  for (auto _ : state) {
    Cache cache;
    // Constructed inside the loop, so the figure covers opening the file as well as converting it.
    OM::SoundFont sf(KVLib::URL::fromPath(timgm));
    const OM::Bank bank = sf.loadBank(d);
    benchmark::DoNotOptimize(bank.programs.size());
  }
}
BENCHMARK(BM_SF2WholeBankTimGM6mb)->Unit(benchmark::kMillisecond);

void BM_SFZProgram(benchmark::State& state) {
  // Both region counts use this one name; opening the stream truncates whatever an earlier run
  // left.
  const std::string file = (std::filesystem::temp_directory_path() / "kv_bench_regions.sfz").string();
  {
    std::ofstream out(file);
    out << "<group> ampeg_release=0.5 cutoff=2000\n";
    // The remainders spread regions over names, keys and velocities: i = 200 gives sample=s17.wav,
    // keys 72, lovel=0 and ampeg_attack=0.4. There are 61 different sample names however many
    // regions are written.
    for (int i = 0; i < state.range(0); ++i)
      out << "<region> sample=s" << i % 61 << ".wav lokey=" << i % 128 << " hikey=" << i % 128
          << " pitch_keycenter=" << i % 128 << " lovel=" << i % 100 << " ampeg_attack=0." << i % 7 << "\n";
  }
  const OM::SFZFormat format;
  const Delegate d(false);
  for (auto _ : state) {
    const OM::LoadResult r = format.load(KVLib::URL::fromPath(file), d);
    benchmark::DoNotOptimize(r.index());
  }
  std::remove(file.c_str());
}
BENCHMARK(BM_SFZProgram)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
