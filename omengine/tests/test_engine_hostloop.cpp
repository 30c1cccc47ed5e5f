// The engine as a host drives it, under ThreadSanitizer (label "threaded"): streamed notes
// start, play and end in blocks of every size while the disk streamer fills their rings,
// note-offs and panics tear streams down while they are read, voices are stolen, stream
// objects made from a rendering thread's frame pool are let go of on the streamer's thread,
// and a host thread changes automation values the voices read. A race is the sanitizer's to
// report; the test checks that the engine plays, and ends with no voice left.
#include "support/streamedwave.h"
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace OMEngine {
namespace {

using Testing::noteOff;
using Testing::noteOn;
using Testing::StreamedWave;
using Testing::TestProduct;

TEST(EngineHostLoop, StreamedNotesComeAndGoWhileTheDiskFills) {
  for (const int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    TestProduct p(48000, 512, 12);
    p.setProcessingThreads(workers);
    StreamedWave wave(p.streamer(), "engine_hostloop.f32");
    // A short head: the voices soon play from their rings.
    KVPlug::Wave::Data head(256, 2);
    for (int c = 0; c < 2; ++c) std::copy_n(wave.head.channel(c), 256, head.channel(c));
    KVPlug::Synth::SingleWaveStreamOscillator osc(p.streamer(), wave.source.get(), &wave.info,
                                                  KVPlug::Wave::Range{0, StreamedWave::frames}, &head,
                                                  ~std::size_t(0));
    p.oscillator = &osc;
    auto& sp = p.strip.layer.sound;
    sp.aeg.time = {2.0f, 30.0f, 200.0f, 8.0f};
    // A host automation value the voices read at every block.
    p.strip.layer.rows[0] = Modulation::Entry(Modulation::paramSource(3), Modulation::Dest::Volume, 0.5f, false);

    std::atomic<bool> done{false};
    std::thread host([&] {
      for (int i = 0; !done.load(); ++i) {
        p.setParamSourceValue(3, float(i % 100) / 100.0f);
        // What a host's parameter change tells the plug-in: voices follow their sounds' edits.
        p.parameterChanged(0);
        std::this_thread::yield();
      }
    });

    const int sizes[] = {1, 7, 64, 256, 33, 512, 5, 128};
    float peak = 0;
    // A note every third block, each held for about 14 notes' time: more notes than voices,
    // so that some are stolen, and most play on from their rings.
    std::vector<int> held;
    for (int b = 0; b < 1500; ++b) {
      const int frames = sizes[b % std::size(sizes)];
      std::vector<KVPlug::MidiEvent> events;
      if (b % 3 == 0) {
        const int key = 40 + (b / 3) % 31;
        events.push_back(noteOn(key, 100, 0));
        held.push_back(key);
        if (held.size() > 14) {
          events.push_back(noteOff(held.front(), frames / 2));
          held.erase(held.begin());
        }
      }
      if (b % 211 == 210) {
        p.allSoundOff(16);
        held.clear();
      }
      p.block(frames, events);
      for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(p.out(0)[std::size_t(i)]));
    }
    done = true;
    host.join();
    EXPECT_GT(peak, 0.05f);
    p.allSoundOff(16);
    p.block(64);
    EXPECT_EQ(p.activeVoices, 0);
  }
}

} // namespace
} // namespace OMEngine
