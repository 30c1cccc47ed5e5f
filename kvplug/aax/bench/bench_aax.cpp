// The wrapper's cost over the plug-in's own render: the AAX render procedure at 64 frames with
// 0, 16 and 128 MIDI packets against a direct render; allocations counted.
#include "alloccount.h"

#include "../tests/aaxhost.h"

#include <kvplug/aax/effect.h>

#include <benchmark/benchmark.h>

#include <mutex>

using namespace KVTest::Aax;

namespace {

// Builds one plug-in instance on a mock host and times its rendering, through the AAX callback or
// straight through the core. The constructor goes the way a host does: register, create by
// procedure 0, query the V2 interface, initialize, then let the instance fill its private field.
// Only after that is ctx fit for renderInstances.
struct Bench {
  DefinitionHost host;
  Controller controller;
  IACFUnknown* result = nullptr;
  AAX_IACFEffectParameters_V2* p = nullptr;
  MidiNode midi, transport;
  std::int32_t frames = 64;
  // ptrs points into these inner vectors, so they must not be resized once it is filled.
  std::vector<std::vector<float>> channels = std::vector<std::vector<float>>(4, std::vector<float>(64));
  std::vector<float*> ptrs;
  RenderContext ctx{};

  explicit Bench(int packets) {
    if (registerPlugins(&host, reinterpret_cast<void**>(&result)) != 0) throw std::runtime_error("register failed");
    IACFUnknown* made = reinterpret_cast<CreateProc>(host.effect.procs.at(0))();
    void* v2 = nullptr;
    made->QueryInterface(IID::EffectParametersV2, &v2);
    p = static_cast<AAX_IACFEffectParameters_V2*>(v2);
    if (p->Initialize(&controller) != 0) throw std::runtime_error("Initialize failed");
    for (auto& c : channels) ptrs.push_back(c.data());
    for (int i = 0; i < packets; ++i) {
      AAX_CMidiPacket m{};
      // Keeps each packet inside the 64-frame block; with 128 packets the times run from 0 to 63
      // twice.
      m.mTimestamp = std::uint32_t(i % 64);
      m.mLength = 3;
      m.mData[0] = std::uint8_t(i % 2 == 0 ? 0x90 : 0x80);
      // A note-on and the note-off after it share a key: i = 6 and i = 7 both give 46.
      m.mData[1] = std::uint8_t(40 + (i - i % 2) % 40);
      m.mData[2] = std::uint8_t(i % 2 == 0 ? 64 : 0);
      midi.in.push_back(m);
    }
    // Reserved up front, so that posted packets do not grow the vector and add to the counted
    // allocations.
    midi.posted.reserve(1 << 20);
    ctx.outputs = ptrs.data();
    ctx.midiIn = &midi;
    ctx.transport = &transport;
    ctx.bufferLength = &frames;
    p->ResetFieldData(6, &ctx.privateData, sizeof ctx.privateData);
  }
  ~Bench() {
    p->Uninitialize();
    p->Release();
  }
};

void BM_AaxRender(benchmark::State& state) {
  Bench b(int(state.range(0)));
  RenderContext* list[] = {&b.ctx};
  // Read after the setup, so only the loop counts; the result is the total over all iterations.
  const long before = g_allocs.load();
  for (auto _ : state) {
    renderInstances(list, list + 1);
    b.midi.posted.clear();
  }
  state.counters["allocs"] = double(g_allocs.load() - before);
}
BENCHMARK(BM_AaxRender)->Arg(0)->Arg(16)->Arg(128);

// The same block straight through the core, without the wrapper.
void BM_DirectRender(benchmark::State& state) {
  Bench b(0);
  KVPlug::AudioPlugin& plugin = *static_cast<EffectsParametersImpl*>(b.p)->plugin();
  const int channels = int(b.ptrs.size());
  for (auto _ : state) {
    std::lock_guard lock(plugin.mutex);
    plugin.bindBusBuffers(KVPlug::AudioPlugin::Output, b.ptrs.data(), channels, 0, channels);
    plugin.render(64, false);
  }
}
BENCHMARK(BM_DirectRender);

} // namespace
