// Host automation and MIDI controllers on the audio thread: a host set of an assigned slot, and a
// block of 64 control changes against 128 controller assignments. Neither may allocate
// ("allocs" counts heap allocations per iteration).
#include <om/automation/automation.h>
#include <om/model/performance.h>
#include <om/model/program.h>

#include "alloccount.h"
#include "testhost.h"

#include <benchmark/benchmark.h>

#include <kvplug/midi/event.h>

#include <memory>
#include <vector>

namespace {

using KVLib::Ref;
using KVPlug::Uix::Source;

struct Owner : OM::AutomationOwner {
  OM::Performance* currentPerformance() override { return performance.get(); }
  const float* automationOffsets() override { return offsets.data(); }
  OM::AutomationEditor* automationEditor() override { return nullptr; }

  Ref<OM::Performance> performance = KVLib::makeRef<OM::Performance>();
  std::array<float, 128> offsets{};
};

// A performance with one slot whose program has one sound, and the handler over it.
struct Rig {
  Rig() {
    auto program = KVLib::makeRef<OM::Program>();
    sound = KVLib::makeRef<OM::SoundParams>("s");
    program->soundShapes.push_back(sound);
    slot = KVLib::makeRef<OM::ProgramSlot>(0, program, 0);
    owner.performance->slots.push_back(slot);
    plugin->parameterHandler = std::make_shared<OM::Automation>(*plugin, owner, 128);
    automation = static_cast<OM::Automation*>(plugin->parameterHandler.get());
  }
  ~Rig() { plugin->parameterHandler.reset(); }

  void assign(OM::Mapped key, Source source, OM::SoundParams* on = nullptr) {
    const std::any k = OM::mapping_key{key < OM::firstSlotKey ? OM::mapping_key::Target(on ? on : sound.get())
                                                                : OM::mapping_key::Target(slot.get()),
                                       key};
    automation->assign(k, source, automation->parameterFor(k), {});
  }

  Owner owner;
  KVTest::CallLog log;
  Ref<KVTest::TestPlugin> plugin = KVLib::makeRef<KVTest::TestPlugin>(log);
  Ref<OM::SoundParams> sound;
  Ref<OM::ProgramSlot> slot;
  OM::Automation* automation = nullptr;
};

void reportAllocs(benchmark::State& state, long before) {
  const long allocs = g_allocs.load() - before;
  state.counters["allocs"] = benchmark::Counter(double(allocs), benchmark::Counter::kAvgIterations);
  if (allocs != 0) state.SkipWithError("an audio-thread path allocated");
}

void BM_SetFromHost(benchmark::State& state) {
  Rig rig;
  rig.assign(OM::Mapped::Filter_1_Cutoff, Source(std::in_place_index<0>, 5));
  double x = 0;
  const long before = g_allocs.load();
  for (auto _ : state) {
    rig.automation->hostSetNormalized(5, x);
    x = x > 0.99 ? 0.0 : x + 0.01;
  }
  reportAllocs(state, before);
  benchmark::DoNotOptimize(rig.sound->filter1.cutoff);
}
BENCHMARK(BM_SetFromHost);

// 128 assignments on controllers 0 .. 127: the 125 keys of one sound and one slot that are not
// modulation rows, and three of a second sound; the block moves 64 of those controllers.
void BM_ControlChangeBlock(benchmark::State& state) {
  Rig rig;
  int cc = 0;
  for (int k = 0; k < int(OM::automationKeyCount) && cc < 128; ++k) {
    if (k >= int(OM::Mapped::Modulation_1_Lo) && k <= int(OM::Mapped::Modulation_16_Hi)) continue;
    rig.assign(OM::Mapped(k), Source(std::in_place_index<1>, Midi::Ctrl(cc++)));
  }
  const auto other = KVLib::makeRef<OM::SoundParams>("other");
  for (int k = 0; cc < 128; ++k)
    rig.assign(OM::Mapped(k), Source(std::in_place_index<1>, Midi::Ctrl(cc++)), other.get());
  std::vector<KVPlug::MidiEvent> block;
  for (int i = 0; i < 64; ++i) block.emplace_back(0xB0, 0, (i * 2) % 128, i);
  const long before = g_allocs.load();
  for (auto _ : state) rig.automation->midiEvents(block.data(), int(block.size()));
  reportAllocs(state, before);
  state.counters["assignments"] = double(rig.owner.performance->mapper.midi().size());
}
BENCHMARK(BM_ControlChangeBlock);

} // namespace
