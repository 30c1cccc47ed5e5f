// What the VST3 object's process costs over rendering the plug-in directly, at 64 frames with
// 0, 16 and 128 events a block; the allocations of the measured loop are counted (zero).
#include "alloccount.h"

#include <kvplug/testing/sinesynth.h>
#include <kvplug/vst3/abi.h>
#include <kvplug/vst3/factory.h>

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

using namespace KVPlug::VST3;

// Index 0 gives the synth and any other index null, so the list has a single entry.
const KVPlug::PluginInfo* GetPluginInfo(int index, std::uint32_t) {
  return index == 0 ? &KVTest::sineSynthInfo(false) : nullptr;
}

namespace {

constexpr int frames = 64;

// A fixed list of note pairs: each note-on is followed by its note-off, so voices never pile up.
struct Events final : IEventList {
  // Spreads the events evenly over the block: 16 events land on frames 0, 4, 8 up to 60, and 128
  // events put two on each frame. As i stays below count, the offset stays below `frames`.
  explicit Events(int count) {
    for (int i = 0; i < count; ++i) {
      Event e{};
      e.sampleOffset = (i * frames) / std::max(count, 1);
      e.type = (i % 2) ? Event::kNoteOffEvent : Event::kNoteOnEvent;
      // An odd i reuses the numbers of i - 1 so that the off matches its on: i = 2 starts pitch 42
      // on channel 2 and i = 3 ends it. An odd count would leave the last note sounding.
      if (e.type == Event::kNoteOnEvent) e.noteOn = {std::int16_t(i % 16), std::int16_t(40 + i % 40), 0, 0.8f, 0, -1};
      else e.noteOff = {std::int16_t((i - 1) % 16), std::int16_t(40 + (i - 1) % 40), 0, -1, 0};
      events.push_back(e);
    }
  }
  tresult queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  // The list lives on the benchmark's stack, so the count is a constant and release deletes
  // nothing.
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  int32 getEventCount() override { return int32(events.size()); }
  tresult getEvent(int32 i, Event& e) override {
    e = events[std::size_t(i)];
    return kResultOk;
  }
  tresult addEvent(Event&) override { return kResultOk; }
  std::vector<Event> events;
};

// Gives the direct path the same notes at the same frames as the event list; velocity 101 stands
// for 0.8, as 0.8 * 127 is 101.6.
std::vector<KVPlug::MidiEvent> midiOf(const Events& ev) {
  std::vector<KVPlug::MidiEvent> m;
  for (const Event& e : ev.events) {
    KVPlug::MidiEvent x = e.type == Event::kNoteOnEvent ? KVPlug::MidiEvent(0x90, e.noteOn.channel, e.noteOn.pitch, 101)
                                                        : KVPlug::MidiEvent(0x80, e.noteOff.channel, e.noteOff.pitch, 0);
    x.frame = e.sampleOffset;
    m.push_back(x);
  }
  return m;
}

struct Buffers {
  std::vector<float> data = std::vector<float>(4 * frames);
  // Points into `data`, which is declared first and so already built. A copied Buffers would still
  // point into the original.
  float* ptrs[4] = {data.data(), data.data() + frames, data.data() + 2 * frames, data.data() + 3 * frames};
};

void BM_DirectRender(benchmark::State& state) {
  auto synth = KVLib::makeRef<KVTest::SineSynth>();
  synth->setMaxBlockSize(frames);
  synth->setSampleRate(48000);
  synth->setFailing(0);
  Buffers b;
  for (auto& bus : synth->buses(KVPlug::AudioPlugin::Output)) bus.setActiveChannels(std::nullopt);
  const Events ev(int(state.range(0)));
  const std::vector<KVPlug::MidiEvent> midi = midiOf(ev);
  // Read after the setup and the MIDI list are done, so only the loop's allocations are counted.
  const long before = g_allocs.load();
  for (auto _ : state) {
    std::lock_guard lock(synth->mutex);
    synth->bindBusBuffers(KVPlug::AudioPlugin::Output, b.ptrs, 4);
    if (!midi.empty()) synth->handleMidi(midi.data(), int(midi.size()));
    synth->render(frames, false);
    benchmark::DoNotOptimize(b.data.data());
  }
  state.counters["allocs"] = double(g_allocs.load() - before);
}

void BM_Vst3Process(benchmark::State& state) {
  auto* factory = new PluginFactory(KVPlug::getPluginInfos(KVPlug::FormatTag::VST3));
  factory->addRef();
  void* obj = nullptr;
  factory->createInstance(Uid(0x4F4D4258, 0x54535400, 0x16C0FFEE, 0x00000001).bytes, IComponent::iid.bytes, &obj);
  auto* component = static_cast<IComponent*>(obj);
  void* p = nullptr;
  // Success adds a reference of its own, which is why processor and component are each released at
  // the end.
  component->queryInterface(IAudioProcessor::iid.bytes, &p);
  auto* processor = static_cast<IAudioProcessor*>(p);
  // Set up in the order a host uses: initialize, setupProcessing while inactive, setActive, then
  // setProcessing.
  component->initialize(nullptr);
  ProcessSetup setup{kRealtime, kSample32, frames, 48000};
  processor->setupProcessing(setup);
  component->setActive(true);
  processor->setProcessing(true);
  Buffers b;
  AudioBusBuffers buses[2]{};
  buses[0].numChannels = 2;
  buses[0].channelBuffers32 = b.ptrs;
  buses[1].numChannels = 2;
  buses[1].channelBuffers32 = b.ptrs + 2;
  Events ev(int(state.range(0)));
  // Zeroed fields already mean kRealtime and kSample32, with no inputs, no parameter changes and
  // no context.
  ProcessData data{};
  data.numSamples = frames;
  data.numOutputs = 2;
  data.outputs = buses;
  data.inputEvents = &ev;
  const long before = g_allocs.load();
  for (auto _ : state) {
    processor->process(data);
    benchmark::DoNotOptimize(b.data.data());
  }
  state.counters["allocs"] = double(g_allocs.load() - before);
  component->terminate();
  processor->release();
  component->release();
  factory->release();
}

} // namespace

// Both run with the same event counts, so the rows pair up and their difference is the wrapper's
// cost.
BENCHMARK(BM_DirectRender)->Arg(0)->Arg(16)->Arg(128);
BENCHMARK(BM_Vst3Process)->Arg(0)->Arg(16)->Arg(128);
