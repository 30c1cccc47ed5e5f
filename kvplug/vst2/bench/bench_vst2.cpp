// The wrapper's cost over the plug-in's own render: processReplacing at 64 frames with 0, 16
// and 128 events against a direct render; allocations counted.
#include "alloccount.h"

#include "../tests/vst2host.h"

#include <kvplug/vst2/dispatcher.h>

#include <benchmark/benchmark.h>

#include <mutex>

using namespace KVTest::Vst2;
using KVPlug::VSTDispatcher;

namespace {

// One plug-in brought up as a host would do it: created, opened, given rate and block size, then
// switched on. The destructor goes the opposite way.
struct Bench {
  Host host;
  VSTDispatcher* d;
  AEffect* effect;
  std::vector<std::vector<float>> out;
  std::vector<float*> ptrs;

  Bench() {
    host.record = false;
    // Until create returns there is no effect to enter in g_hosts, so this names the host for
    // callbacks made in the meantime.
    t_creating = &host;
    d = VSTDispatcher::create(Host::callback);
    t_creating = nullptr;
    effect = d->aeffect();
    {
      std::lock_guard lock(g_hostsMutex);
      g_hosts[effect] = &host;
    }
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000);
    effect->dispatcher(effect, effSetBlockSize, 0, 64, nullptr, 0);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0);
    out.assign(std::size_t(effect->numOutputs), std::vector<float>(64));
    // The pointers are taken once out has its full size; resizing it later would leave them
    // dangling.
    for (auto& c : out) ptrs.push_back(c.data());
  }
  ~Bench() {
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    std::lock_guard lock(g_hostsMutex);
    // After effClose the effect pointer serves only as a map key and is not dereferenced.
    g_hosts.erase(effect);
  }
};

// n note-ons and note-offs, as a host hands them in one effProcessEvents before the block.
struct EventList {
  std::vector<VstMidiEvent> midi;
  std::vector<std::uint8_t> bytes;
  // Points into bytes, whose entries point into midi, so neither vector may be resized after the
  // constructor.
  VstEvents* list = nullptr;
  explicit EventList(int n) : midi(std::size_t(n)) {
    for (int i = 0; i < n; ++i) {
      VstMidiEvent& m = midi[std::size_t(i)];
      m.type = kVstMidiType;
      m.byteSize = sizeof m;
      m.deltaFrames = i % 64;
      m.midiData[0] = char(i % 2 == 0 ? 0x90 : 0x80);
      // Each on/off pair shares a key: i = 2 and i = 3 both give 42.
      m.midiData[1] = char(40 + (i - i % 2) % 40);
      m.midiData[2] = char(i % 2 == 0 ? 64 : 0);
    }
    // VstEvents already holds two pointers, so this is enough for any n, including 0.
    bytes.resize(sizeof(VstEvents) + std::size_t(n) * sizeof(VstEvent*));
    list = reinterpret_cast<VstEvents*>(bytes.data());
    list->numEvents = n;
    for (int i = 0; i < n; ++i) list->events[i] = reinterpret_cast<VstEvent*>(&midi[std::size_t(i)]);
  }
};

void BM_Vst2ProcessReplacing(benchmark::State& state) {
  Bench b;
  EventList events(int(state.range(0)));
  // Read after the set-up, so the counter shows the loop's allocations, summed over all
  // iterations.
  const long before = g_allocs.load();
  for (auto _ : state) {
    // With no events the call is left out, and processReplacing is timed alone.
    if (events.list->numEvents) b.effect->dispatcher(b.effect, effProcessEvents, 0, 0, events.list, 0);
    b.effect->processReplacing(b.effect, nullptr, b.ptrs.data(), 64);
  }
  state.counters["allocs"] = double(g_allocs.load() - before);
}
BENCHMARK(BM_Vst2ProcessReplacing)->Arg(0)->Arg(16)->Arg(128);

// The same block straight through the core, without the wrapper.
void BM_DirectRender(benchmark::State& state) {
  Bench b;
  KVPlug::AudioPlugin& plugin = *b.d->plugin();
  const int channels = int(b.ptrs.size());
  for (auto _ : state) {
    // Taken inside the loop, so the lock is part of the measured time.
    std::lock_guard lock(plugin.mutex);
    plugin.bindBusBuffers(KVPlug::AudioPlugin::Output, b.ptrs.data(), channels, 0, channels);
    plugin.render(64, false);
  }
}
BENCHMARK(BM_DirectRender);

} // namespace
