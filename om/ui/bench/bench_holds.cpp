// How long the editor's heaviest edits hold the plug-in mutex while a host renders beside them:
// an audio thread renders 64-frame blocks at 48 kHz on their real-time period (1.33 ms) with
// notes sounding on the edited slot, and the benchmark's own thread runs one edit per benchmark
// (load a 500-wave bank, delete 1,000 waves, undo and redo a 200-region slice, apply a sound's
// parameters with 128 regions selected, paste 10,000 loops). Each reports the longest hold of
// the editing thread ("hold_us", the mutex's own count of its named callers, and which caller
// that was), and the longest wait of an audio block for the mutex ("wait_us"); the goals are a
// hold under 100 us and no wait over a quarter of the block (333 us).
#include <om/ui/commands/mappingedit.h>
#include <om/ui/commands/slices.h>
#include <om/ui/commands/sound.h>
#include <om/ui/core/editor.h>
#include <om/ui/core/product.h>
#include <om/ui/core/sloteditor.h>

#include "slotrig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using KVLib::Ref;
using KVPlug::Wave::Segment;
using OM::Ui::State;

Ref<OM::Wave> wave(const std::string& name, std::uint32_t frames = 4800) {
  return OMBench::memoryWave(name, KVPlug::Wave::Data(frames, 1), 48000);
}

Ref<OM::Region> region(const Ref<OM::Wave>& w, int low, int high) {
  return KVLib::makeRef<OM::Region>(OM::Mapping::Source(std::in_place_index<0>, w), OM::Mapping::Mode::RAM,
                                    std::nullopt,
                                    Midi::Bounds{{std::int8_t(low), 0}, {std::int8_t(high), 127}});
}

// The host's audio thread: one 64-frame block every 1.33 ms, each waiting for the plug-in mutex
// as a wrapper does; eight keys held on the slot's channel.
class AudioThread {
public:
  explicit AudioThread(OMBench::SlotRig& rig) : m_rig(rig), m_thread([this] { run(); }) {}
  ~AudioThread() {
    m_stop = true;
    m_thread.join();
  }
  // The longest wait since the last call, in microseconds.
  double takeLongestWait() { return double(m_longest.exchange(0)) / 1000.0; }
  std::uint64_t blocks() const { return m_blocks.load(); }

private:
  void run() {
    const auto period = std::chrono::nanoseconds(std::int64_t(64.0 / 48000.0 * 1e9));
    auto next = Clock::now();
    for (std::uint64_t n = 0; !m_stop; ++n) {
      std::vector<KVPlug::MidiEvent> events;
      if (n % 400 == 0)
        for (std::uint8_t k = 0; k < 8; ++k) events.emplace_back(0x90, 0, std::uint8_t(40 + 5 * k), 100);
      const auto asked = Clock::now();
      {
        std::unique_lock lock(m_rig.plugin->mutex);
        const std::int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - asked).count();
        std::int64_t seen = m_longest.load();
        while (waited > seen && !m_longest.compare_exchange_weak(seen, waited)) {
        }
        m_rig.host.block(64, events);
      }
      ++m_blocks;
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  OMBench::SlotRig& m_rig;
  std::atomic<bool> m_stop{false};
  std::atomic<std::int64_t> m_longest{0};
  std::atomic<std::uint64_t> m_blocks{0};
  std::thread m_thread;
};

// The rig, its audio thread, and a run of one edit with the figures it reports.
struct HoldRun {
  HoldRun(std::vector<Ref<OM::Wave>> waves, std::vector<Ref<OM::Region>> regions)
      : rig(waves, std::move(regions)), audio(std::make_unique<AudioThread>(rig)) {
    // The notes sound before the edit starts.
    while (audio->blocks() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HoldRun() { audio.reset(); }

  void measure(benchmark::State& state, const std::function<void()>& prepare, const std::function<void()>& edit) {
    double hold = 0, wait = 0;
    std::string caller;
    for (auto _ : state) {
      state.PauseTiming();
      if (prepare) prepare();
      rig.plugin->mutex.clearHolds();
      audio->takeLongestWait();
      state.ResumeTiming();
      {
        // Every hold this thread takes is timed; the editor's own sites name themselves.
        KVPlug::PluginMutex::Caller editing("editing thread");
        edit();
      }
      state.PauseTiming();
      // A block or two after the edit, so a wait it caused is counted.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      wait = std::max(wait, audio->takeLongestWait());
      for (const auto& h : rig.plugin->mutex.holds())
        if (double(h.longest) / 1000.0 > hold) {
          hold = double(h.longest) / 1000.0;
          caller = h.caller;
        }
      state.ResumeTiming();
    }
    state.counters["hold_us"] = hold;
    state.counters["wait_us"] = wait;
    state.SetLabel(caller.substr(caller.find_last_of('/') + 1));
  }

  OMBench::SlotRig rig;
  std::unique_ptr<AudioThread> audio;
};

std::vector<Ref<OM::Wave>> waves(std::size_t n, const std::string& prefix) {
  std::vector<Ref<OM::Wave>> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(wave(prefix + std::to_string(i)));
  return out;
}

// The slot plays the first waves over the keyboard.
std::vector<Ref<OM::Region>> over(const std::vector<Ref<OM::Wave>>& w, std::size_t count) {
  std::vector<Ref<OM::Region>> out;
  for (std::size_t i = 0; i < count && i < w.size(); ++i) out.push_back(region(w[i], int(i % 128), int(i % 128)));
  return out;
}

void LoadBankOf500Waves(benchmark::State& state) {
  const auto w = waves(16, "w");
  HoldRun run(w, over(w, 16));
  Ref<OM::Program> program;
  OM::Bank bank;
  run.measure(
      state,
      [&] {
        bank = OM::Bank();
        auto p = KVLib::makeRef<OM::Program>();
        auto shape = KVLib::makeRef<OM::SoundParams>("s");
        p->soundShapes.push_back(shape);
        auto group = KVLib::makeRef<OM::Group>("g");
        group->sound = shape;
        const auto loaded = waves(500, "b");
        for (const auto& x : loaded) bank.addWave(x);
        group->regions = over(loaded, 500);
        p->groups.push_back(group);
        bank.programs.push_back(p);
        auto perf = KVLib::makeRef<OM::Performance>();
        perf->slots.push_back(KVLib::makeRef<OM::ProgramSlot>(0, p, 0));
        bank.insertPerformance(perf);
        bank.currentPerformance = perf;
      },
      [&] { run.rig.editor().replaceBank(std::move(bank), true); });
}
BENCHMARK(LoadBankOf500Waves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void Delete1000Waves(benchmark::State& state) {
  const auto w = waves(1000, "w");
  HoldRun run(w, over(w, 128));
  OM::Ui::SlotEditor& se = *run.rig.slot;
  run.measure(
      state,
      [&] {
        if (run.rig.plugin->bank().waves.empty()) {
          OM::Ui::Editor::Edit edit(se, State::WaveList);
          OM::Ui::ProductLock lock(se.root());
          for (const auto& x : w) run.rig.plugin->editedBank().addWave(x);
        }
        se.waves().clearAndNotify();
        for (std::size_t i = 0; i < run.rig.plugin->bank().waves.size(); ++i) se.waves().select(i, false);
        se.waves().notify(true);
      },
      [&] { OM::Ui::deleteWave(se); });
}
BENCHMARK(Delete1000Waves)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void UndoAndRedoA200RegionSlice(benchmark::State& state) {
  const auto sliced = wave("sliced", 200 * 480);
  for (std::uint32_t i = 0; i < 200; ++i) {
    Segment s("s" + std::to_string(i), i * 480, (i + 1) * 480, Segment::Mode::Slice);
    sliced->info().loops.push_back(s);
  }
  std::vector<Ref<OM::Wave>> w{sliced};
  HoldRun run(w, over(w, 1));
  OM::Ui::SlotEditor& se = *run.rig.slot;
  se.waves().selectItem(sliced.get(), true);
  OM::Ui::layoutSlices(se);
  run.measure(state, {}, [&] {
    se.undo();
    se.redo();
  });
}
BENCHMARK(UndoAndRedoA200RegionSlice)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// What a sound dropped on a sound tab's name does: its parameters into the selected sound, with
// the selected regions' offsets recorded beside it.
void ApplySoundTo128Regions(benchmark::State& state) {
  const auto w = waves(128, "w");
  HoldRun run(w, over(w, 128));
  OM::Ui::SlotEditor& se = *run.rig.slot;
  se.groups().selectAndNotify(0, true);
  for (std::size_t i = 0; i < 128; ++i) se.regions().select(i, false);
  se.regions().notify(true);
  se.sounds().selectAndNotify(0, true);
  OM::SoundParams preset("preset");
  preset.volume = 0.5f;
  run.measure(state, {}, [&] { OM::Ui::pasteSoundParameters(se, se.sound(), preset); });
}
BENCHMARK(ApplySoundTo128Regions)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void Paste10000Loops(benchmark::State& state) {
  const auto looped = wave("looped", 480000);
  looped->info().loops.push_back(Segment("first", 0, 100, Segment::Mode::Forward));
  std::vector<Ref<OM::Wave>> w{looped};
  HoldRun run(w, over(w, 16));
  OM::Ui::SlotEditor& se = *run.rig.slot;
  se.waves().selectItem(looped.get(), true);
  std::vector<Segment> pasted;
  for (std::uint32_t i = 0; i < 10000; ++i)
    pasted.emplace_back("p" + std::to_string(i), i * 40, i * 40 + 30, Segment::Mode::Forward);
  run.measure(
      state,
      [&] {
        se.loops().setListAndNotify(&looped->info().loops);
        se.loops().selectAndNotify(0, true);
      },
      [&] { OM::Ui::deleteAndAddLoops(se, pasted, std::nullopt); });
}
BENCHMARK(Paste10000Loops)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

