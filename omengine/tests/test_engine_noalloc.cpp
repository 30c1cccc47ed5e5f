// The engine's block path allocates nothing: global operator new counts, on every thread,
// while a thousand blocks play and release notes over four workers, an arpeggiated strip, a
// note streaming from disk, the sustain pedal, stolen voices and two chained sends.
#include "support/streamedwave.h"
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <new>
#include <vector>

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

// The audio thread (the test's main thread) and the engine's workers; the disk streamer's own
// thread reads files and may allocate.
bool renderingThread() noexcept {
  if (gettid() == getpid()) return true;
  char name[16] = {};
  return prctl(PR_GET_NAME, name) == 0 && std::strncmp(name, "OMEngine", 8) == 0;
}
} // namespace

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed) && renderingThread())
    allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace OMEngine {
namespace {

using Testing::noteOff;
using Testing::noteOn;
using Testing::TestProduct;

TEST(EngineNoAlloc, AThousandBlocksOfNotesAllocateNothing) {
  TestProduct p(48000, 256, 64);
  p.setProcessingThreads(4);
  p.setSend(0, 0.5f, 2);  // into send 1's bus
  p.setSend(1, 0.5f, 0);
  {
    std::lock_guard lock(p.mutex);
    p.prepare();
  }
  auto& send = p.strip.layer.sound.sends[0];
  send.dest = 1;
  send.level = 0.5f;
  p.strip.layer.sound.filter1.type = KVPlug::Filters::Biquad::Type::LowPass;
  p.strip.layer.sound.unison = 2;
  p.strip.poly = 24;  // steals within the strip
  Testing::TestStrip& arp = p.addStrip(Midi::Channel(1));
  arp.arpOn = true;
  // The strip on channel 3 plays from disk.
  Testing::StreamedWave wave(p.streamer(), "engine_noalloc.f32");
  Testing::TestStrip& streamed = p.addStrip(Midi::Channel(2));
  p.oscillator = wave.osc.get();
  p.oscillatorStrip = &streamed;
  (void)p.sine.inputs();

  // Every event list is made before counting starts.
  std::vector<std::vector<KVPlug::MidiEvent>> blocks(1000);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    auto& e = blocks[b];
    if (b % 10 == 0)
      for (int k = 0; k < 6; ++k) e.push_back(noteOn(36 + int((b / 10 + std::size_t(k) * 7) % 60), 90, 30 * k));
    if (b % 10 == 5)
      for (int k = 0; k < 6; ++k) e.push_back(noteOff(36 + int((b / 10 + std::size_t(k) * 7) % 60), 20 * k));
    if (b % 50 == 0) e.push_back(noteOn(60 + int(b % 7), 100, 10, 1));
    if (b % 50 == 25) e.push_back(noteOff(60 + int((b - 25) % 7), 10, 1));
    if (b % 100 == 40) e.emplace_back(0xB0, 0, 64, 127);
    if (b % 100 == 70) e.emplace_back(0xB0, 0, 64, 0);
  }
  // One pass first: the arpeggiator's lists and the strips' queues find their size. The
  // streamed note starts here: opening a wave's stream makes its stream object.
  for (std::size_t b = 0; b < 100; ++b) p.block(256, blocks[b]);
  p.block(256, {noteOn(69, 100, 0, 2)});
  ASSERT_TRUE(std::any_of(p.voices().begin(), p.voices().end(),
                          [&](const Voice& v) { return v.isActive() && v.source().strip == &streamed; }));

  allocations = 0;
  counting = true;
  for (const auto& e : blocks) p.block(256, e);
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_GT(p.activeVoices, 0);
}

} // namespace
} // namespace OMEngine
