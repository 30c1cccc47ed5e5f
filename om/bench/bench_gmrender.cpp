// A General MIDI song rendered offline through FluidR3_GM (OM_GM_BANK names another bank) at
// Draft, Normal and High, the way a host renders a project: sixteen program slots, one per
// channel, 256 voices (OM_GM_VOICES sets another limit), one processing thread, every wave in
// memory, blocks of 256 frames at 44.1 kHz (OM_GM_BLOCK and OM_GM_RATE set others). "rtf" is the real-time factor (process CPU time over
// the song's length: 0.05 renders twenty times faster than it plays), "voices" the mean of the
// voices sounding per block, "peak" the most at once. OM_GM_SECONDS renders only the song's first
// seconds (a profiler's run). With OM_GM_SONG set, the song is also
// written there as a Standard MIDI File; scripts/bench plays it through FluidSynth on the same
// core and prints the ratio of the two factors.
#include <om/import/cache.h>
#include <om/import/delegate.h>
#include <om/import/soundfont.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/plugin/ombrix.h>

#include "gmsong.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <kvlib/url/url.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string bankFile() {
  const char* named = std::getenv("OM_GM_BANK");
  return named && *named ? named : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
}
constexpr std::uint32_t seed = 20261227;
int fromEnvironment(const char* name, int fallback, int lo, int hi) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  const int n = std::atoi(v);
  if (n < lo || n > hi) throw std::runtime_error(std::string(name) + " out of range: " + v);
  return n;
}
// A shorter song (OM_GM_SECONDS) for a profiler's run; its hash is another song's.
const double songSeconds = fromEnvironment("OM_GM_SECONDS", 120, 1, 120);
const double rate = fromEnvironment("OM_GM_RATE", 44100, 8000, 192000);
const int block = fromEnvironment("OM_GM_BLOCK", 256, 1, 8192);

struct Folder {
  Folder() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("ombench-gm-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// The import cache a product load opens: with it the zones of one sample share one wave (and
// one buffer of it), as they do when a user loads the bank; without it each zone loads its own.
class ImportCache final : public OM::Import::Cache {
public:
  std::string resolve(const std::string& name) const override { return name; }
};

// Every wave in memory, as FluidSynth holds them.
struct Delegate : OM::Import::LoadingDelegate {
  mutable OM::Bank target;
  OM::Settings::Palette palette;
  KVLib::Ref<OM::WaveContext> context =
      KVLib::makeRef<OM::DummyWaveContext>([](const KVPlug::Wave::DataInfo&) { return false; });
  OM::LoadResult loadItem(OM::Bank::Item, const Source&) const override { return {}; }
  OM::WaveContext& waveContext() const override { return *context; }
  OM::Bank& bank() const override { return target; }
  const OM::Settings::Palette& groupColors() const override { return palette; }
  KVLib::URL resolve(const KVLib::URL& base, const std::string& name) const override {
    return base.resolvePath(name, true);
  }
};

// The song's events for the product: each at its frame, program changes left out (the slots
// hold the programs).
struct Timed {
  std::int64_t frame;
  KVPlug::MidiEvent event;
};

std::vector<Timed> songEvents(const std::vector<GMSong::Event>& song) {
  std::vector<Timed> out;
  for (const GMSong::Event& e : song) {
    if (e.status == 0xFF || (e.status & 0xF0) == 0xC0) continue;
    const auto frame = std::int64_t(double(e.tick) / GMSong::ticksPerSecond * rate);
    out.push_back({frame, KVPlug::MidiEvent(e.status & 0xF0, e.status & 0x0F, e.data1, e.data2)});
  }
  return out;
}

// The bank with one slot per channel, each playing the preset the song's program change names
// (channel 10 the drum kit of bank 128), at one quality.
OM::Bank gmBank(const OM::SoundFont& sf, const OM::Import::LoadingDelegate& d, OMEngine::Quality quality) {
  OM::Bank bank = sf.loadBank(d);
  std::map<std::pair<int, int>, KVLib::Ref<OM::Program>> byPreset;
  const OM::SoundFont::List& phdr = sf.list(OM::SoundFont::Phdr);
  for (const KVLib::Ref<OM::Program>& program : bank.programs) {
    const std::uint16_t position = sf.presetIndex(program->url());
    const std::uint8_t* r = phdr.record(sf.presets().at(position).header);
    const int number = r[20] | r[21] << 8, bankNumber = r[22] | r[23] << 8;
    byPreset.emplace(std::pair{bankNumber, number}, program);
  }
  OM::Performance& perf = *bank.currentPerformance;
  perf.slots.clear();
  for (unsigned ch = 0; ch < 16; ++ch) {
    const std::pair<int, int> key{ch == 9 ? 128 : 0, GMSong::parts[ch].program};
    auto found = byPreset.find(key);
    if (found == byPreset.end()) found = byPreset.find({0, 0});
    if (found == byPreset.end()) throw std::runtime_error("no preset for channel " + std::to_string(ch + 1));
    perf.slots.push_back(KVLib::makeRef<OM::ProgramSlot>(ch, found->second, 0));
  }
  bank.quality = quality;
  bank.programChangeMode = OM::ProgChangeMode::Off;
  return bank;
}

const std::vector<GMSong::Event>& song() {
  static const std::vector<GMSong::Event> s = [] {
    std::vector<GMSong::Event> made = GMSong::make(seed, songSeconds);
    if (const char* out = std::getenv("OM_GM_SONG")) std::ofstream(out, std::ios::binary) << GMSong::smf(made);
    return made;
  }();
  return s;
}

// FNV-1a over a channel's bits. A run of zero words only multiplies the hash by the prime once
// a word, so a silent channel (most of the sixteen output pairs) takes one multiply by the
// prime's power: the same hash, and the timing is of the render rather than of its check.
std::uint32_t fnv(std::uint32_t hash, const std::vector<float>& channel) {
  std::uint32_t any = 0;
  for (const float v : channel) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    any |= bits;
  }
  constexpr std::uint32_t prime = 16777619u;
  if (any == 0) {
    std::uint32_t power = 1, p = prime;
    for (std::size_t n = channel.size(); n != 0; n >>= 1, p *= p)
      if (n & 1) power *= p;
    return hash * power;
  }
  for (const float v : channel) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    hash = (hash ^ bits) * prime;
  }
  return hash;
}

void BM_GMRender(benchmark::State& state) {
  if (!std::filesystem::exists(bankFile())) return state.SkipWithError("the General MIDI bank is not there");
  const auto quality = OMEngine::Quality(state.range(0));
  const std::vector<Timed> events = songEvents(song());
  const std::int64_t length = std::int64_t((songSeconds + 4) * rate);

  Folder folder;
  Delegate d;
  const auto sf = OM::SoundFont::find(KVLib::URL::fromPath(bankFile()));
  auto plugin = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(folder.path.string()), 0);
  plugin->setProcessingThreads(1);
  const char* voiceLimit = std::getenv("OM_GM_VOICES");
  plugin->setNumVoices(voiceLimit ? std::uint32_t(std::atoi(voiceLimit)) : 256u);
  KVTest::CallLog log;
  log.enabled = false;
  auto host = std::make_unique<KVTest::HeadlessHost>(KVLib::Ref<KVPlug::AudioPlugin>(plugin), log);
  host->start(rate, block);
  {
    ImportCache cache;
    plugin->loadBank(gmBank(*sf, d, quality), true, false);
  }
  plugin->processInfo.offline = true;

  double voiceBlocks = 0, blocks = 0, peak = 0;
  std::uint32_t hash = 2166136261u;  // FNV-1a over the output's bits: a faster render must keep it
  std::vector<KVPlug::MidiEvent> now;
  for (auto _ : state) {
    std::size_t next = 0;
    for (std::int64_t at = 0; at < length; at += block) {
      now.clear();
      for (; next < events.size() && events[next].frame < at + block; ++next) {
        KVPlug::MidiEvent e = events[next].event;
        e.frame = std::int32_t(events[next].frame - at);
        now.push_back(e);
      }
      host->block(block, now.data(), int(now.size()));
      for (const std::vector<float>& channel : host->outputs()) hash = fnv(hash, channel);
      voiceBlocks += plugin->activeVoices;
      peak = std::max(peak, double(plugin->activeVoices));
      blocks += 1;
    }
    state.PauseTiming();
    plugin->killAllVoices();
    host->block(block);
    state.ResumeTiming();
  }
  const double seconds = double(length) / rate;
  state.counters["rtf"] =
      benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["voices"] = blocks > 0 ? voiceBlocks / blocks : 0;
  state.counters["peak"] = peak;
  state.counters["hash"] = double(hash);
  state.counters["underruns"] = double(plugin->underruns.load());
  host->stop();
}

} // namespace

BENCHMARK(BM_GMRender)
    ->ArgName("quality")
    ->Arg(int(OMEngine::Quality::Draft))
    ->Arg(int(OMEngine::Quality::Normal))
    ->Arg(int(OMEngine::Quality::High))
    ->Iterations(1)  // one render is some seconds; the hash is of that render
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
