// The wrapper's cost over the plug-in's own render: process at 64 frames with 0, 16 and 128
// events against a direct render, and a flush of 128 queued edits; allocations counted.
#include "alloccount.h"

#include "../tests/claphost.h"

#include <kvplug/clap/dispatcher.h>

#include <benchmark/benchmark.h>

#include <mutex>

using namespace KVTest::Clap;
using KVPlug::CLAP::CLAPDispatcher;

namespace {

// One activated plug-in with a stereo output of 64 frames, ready to process. The members refer to
// each other by address: ch points into l and r, and so must be declared after them, buf points to
// ch, and p to buf and out. A copy would still point into the original.
struct Bench {
  Host host;
  const clap_plugin_t* plugin;
  CLAPDispatcher* d;
  std::vector<float> l = std::vector<float>(64), r = std::vector<float>(64);
  float* ch[2] = {l.data(), r.data()};
  clap_audio_buffer_t buf{};
  clap_output_events_t out{};
  // Zeroed, so whatever the constructor does not set stays null or 0, such as the transport and
  // the audio inputs.
  clap_process_t p{};

  // The order is fixed: create, init, then activate with the rate and the block limits of 1 to 64
  // frames.
  Bench() {
    const auto* f = CLAPDispatcher::factory();
    plugin = f->create_plugin(f, &host.clap, f->get_plugin_descriptor(f, 0)->id);
    d = CLAPDispatcher::from(plugin);
    plugin->init(plugin);
    plugin->activate(plugin, 48000, 1, 64);
    buf.data32 = ch;
    buf.channel_count = 2;
    // Accepts and drops each event, so the cost of a host's queue stays out of the figures.
    out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    p.frames_count = 64;
    p.audio_outputs = &buf;
    p.audio_outputs_count = 1;
    p.out_events = &out;
  }
  // The members are destroyed after this body, so the host record and buffers outlive the plug-in.
  ~Bench() {
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
  }
};

// Events come in pairs, where the odd one releases the key of the one before: i = 2 starts key 42
// and i = 3 ends it.
void events(Events& e, int n) {
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) e.note(CLAP_EVENT_NOTE_ON, std::uint32_t(i % 64), 0, 40 + i % 40, 0.5);
    else e.note(CLAP_EVENT_NOTE_OFF, std::uint32_t(i % 64), 0, 40 + (i - 1) % 40, 0.0);
  }
}

void BM_ClapProcess(benchmark::State& state) {
  Bench b;
  Events e;
  events(e, int(state.range(0)));
  b.p.in_events = &e.list;
  // Read after the setup, so only the loop is counted; the counter is a total over the run, not an
  // average.
  const long before = g_allocs.load();
  for (auto _ : state) benchmark::DoNotOptimize(b.plugin->process(b.plugin, &b.p));
  state.counters["allocs"] = double(g_allocs.load() - before);
}
BENCHMARK(BM_ClapProcess)->Arg(0)->Arg(16)->Arg(128);

// The same block straight through the core, without the wrapper.
void BM_DirectRender(benchmark::State& state) {
  Bench b;
  KVPlug::AudioPlugin& plugin = *b.d->plugin();
  for (auto _ : state) {
    std::lock_guard lock(plugin.mutex);
    plugin.bindBusBuffers(KVPlug::AudioPlugin::Output, b.ch, 2, 0, 2);
    plugin.render(64, false);
  }
}
BENCHMARK(BM_DirectRender);

void BM_ClapFlush128Edits(benchmark::State& state) {
  Bench b;
  Events none;
  for (auto _ : state) {
    state.PauseTiming();
    // Queued with the clock stopped, alternating between parameters 0 and 1; only the flush is
    // timed.
    for (int i = 0; i < 128; ++i) b.d->performEdit(i % 2, 0.5);
    state.ResumeTiming();
    b.d->flushOutEvents(b.out, 0xFFFFFFFFu);
  }
}
BENCHMARK(BM_ClapFlush128Edits);

} // namespace
