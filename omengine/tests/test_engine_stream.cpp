// Streamed voices through the engine: a wave whose head is held in memory and whose rest comes
// from disk plays on past its head, on the audio thread alone and spread over workers, each
// thread waiting for its frames through its own scheduler.
#include "support/streamedwave.h"
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace OMEngine {
namespace {

using Testing::noteOn;
using Testing::TestProduct;
using Testing::StreamedWave;

TEST(EngineStream, StreamedNotesPlayPastTheirHead) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    TestProduct p(48000, 256, 32);
    p.setProcessingThreads(workers);
    StreamedWave wave(p.streamer(), "engine_stream.f32");
    p.oscillator = wave.osc.get();
    // Sixteen notes, so that the workers have voices of their own.
    std::vector<KVPlug::MidiEvent> notes;
    for (int k = 0; k < 16; ++k) notes.push_back(noteOn(69, 100 - k));
    p.block(256, notes);
    ASSERT_EQ(p.activeVoices, 16);
    // 40000 frames: ten times the head.
    for (int b = 1; b < 160; ++b) {
      p.block(256);
      float peak = 0;
      for (float v : p.out(0).subspan(0, 256)) peak = std::max(peak, std::fabs(v));
      ASSERT_GT(peak, 0.1f) << "block " << b << " is silent";
    }
    EXPECT_EQ(p.activeVoices, 16);
    p.allSoundOff(16);
    p.block(256);
  }
}

} // namespace
} // namespace OMEngine
