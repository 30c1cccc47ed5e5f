// Streamed voices through the engine: a wave whose head is held in memory and whose rest comes
// from disk plays on past its head, on the audio thread alone and spread over workers, each
// thread waiting for its frames through its own scheduler.
#include "support/streamedwave.h"
#include "support/testproduct.h"

#include "gatedsource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <coroutine>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace OMEngine {
namespace {

using Testing::noteOn;
using Testing::TestProduct;
using Testing::StreamedWave;

// Suspends the awaiting coroutine for one turn of the thread's scheduler.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) noexcept {
    KVLib::Async::Scheduler::scheduleDelivery(&h.promise());
  }
  void await_resume() const noexcept {}
};

// A sine whose every render fails: at once, or after a wait.
class FailingOscillator final : public KVPlug::Synth::SynthOscillator {
public:
  explicit FailingOscillator(bool afterWait)
      : SynthOscillator(KVPlug::Synth::OscillatorType::Sine), m_afterWait(afterWait) {}
  AsyncRender renderAsync(const KVPlug::DSPContext&, float* const*, int, int, int, std::uint8_t, PlayState&,
                          short) const noexcept override {
    if (!m_afterWait) return KVLib::Async::makeFailedFuture<int, std::uint8_t>(std::make_exception_ptr(std::runtime_error("read failed")));
    return failLater();
  }

private:
  static AsyncRender failLater() {
    co_await NextTurn{};
    throw std::runtime_error("read failed");
  }
  bool m_afterWait;
};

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
    // 40000 frames: ten times the head. A block may lack frames only when the disk was late
    // for it (on a loaded machine), and that is counted.
    for (int b = 1; b < 160; ++b) {
      const std::uint64_t late = p.underruns.load();
      p.block(256);
      float peak = 0;
      for (float v : p.out(0).subspan(0, 256)) peak = std::max(peak, std::fabs(v));
      if (p.underruns.load() == late) {
        ASSERT_GT(peak, 0.1f) << "block " << b << " is silent";
      }
    }
    EXPECT_EQ(p.activeVoices, 16);
    p.allSoundOff(16);
    p.block(256);
  }
}

using StreamTest::GatedSource;

// A streamed wave whose disk answers only once `gate` is set, and always when the test ends, so
// that the streamer's thread is never left waiting.
struct GatedDisk {
  GatedDisk(TestProduct& p, StreamedWave& wave)
      : source(*wave.source, gate),
        osc(p.streamer(), &source, &wave.info, KVPlug::Wave::Range{0, StreamedWave::frames}, &wave.head,
            ~std::size_t(0)) {}
  ~GatedDisk() { gate = true; }
  std::atomic<bool> gate{false};
  GatedSource source;
  KVPlug::Synth::SingleWaveStreamOscillator osc;
};

// A disk too slow for the block: past its deadline the voice plays silence where its frames
// have not come, every block finishes and counts an underrun, and once the disk answers the
// voice sounds again.
TEST(EngineStream, ADiskThatMissesTheDeadlineLeavesSilenceAndTheVoiceGoesOn) {
  TestProduct p(48000, 256, 8);
  StreamedWave wave(p.streamer(), "engine_deadline.f32");
  GatedDisk disk(p, wave);
  std::atomic<bool>& gate = disk.gate;
  p.oscillator = &disk.osc;
  p.block(256, {noteOn(69, 100)});
  ASSERT_EQ(p.activeVoices, 1);
  const auto peak = [&] {
    float m = 0;
    for (float v : p.out(0).subspan(0, 256)) m = std::max(m, std::fabs(v));
    return m;
  };
  // The head in memory plays, then silence for as long as the disk holds back.
  int silent = 0;
  for (int b = 1; b < 40; ++b) {
    p.block(256);
    if (peak() < 1e-6f) ++silent;
  }
  EXPECT_GT(silent, 10);
  EXPECT_GT(p.underruns.load(), 0u);
  EXPECT_EQ(p.activeVoices, 1);
  gate = true;
  int sounding = 0;
  for (int b = 0; b < 40; ++b) {
    p.block(256);
    if (peak() > 0.1f) ++sounding;
  }
  EXPECT_GT(sounding, 30);
  p.allSoundOff(16);
  p.block(256);
}

// A host's tiny blocks wait for no frames they do not play: with a disk that has read two of
// the streamer's reads ahead and then holds back, a note at blocks of 1 and 7 frames, back to
// back in real time, plays every frame the ring holds, none silent and no block late.
TEST(EngineStream, TinyBlocksPlayEveryFrameTheRingHolds) {
  for (const int block : {1, 7}) {
    SCOPED_TRACE(block);
    TestProduct p(48000, 256, 8);
    StreamedWave wave(p.streamer(), "engine_tiny.f32");
    std::atomic<bool> gate{false};
    // The head's 4096 frames in memory, the ring's reads of 4096 frames from just before the
    // head's end: the third read waits.
    GatedSource held(*wave.source, gate, 12288);
    KVPlug::Synth::SingleWaveStreamOscillator osc(p.streamer(), &held, &wave.info,
                                                  KVPlug::Wave::Range{0, StreamedWave::frames}, &wave.head,
                                                  ~std::size_t(0));
    StreamTest::OpenAtEnd open{gate};
    p.oscillator = &osc;
    p.block(block, {noteOn(69, 100)});
    StreamTest::eventually([&] { return held.passed.load() >= 8192; });
    ASSERT_GE(held.passed.load(), 8192u);
    // The wave plays at its own rate: output frame f is source frame f, and the ring holds
    // the frames to about 12250 with the kernel's reach.
    int silent = 0, first = -1;
    for (int f = block; f < 12000; f += block) {
      p.block(block);
      for (int i = 0; i < block; ++i)
        if (p.out(0)[std::size_t(i)] == 0.0f) {
          if (first < 0) first = f + i;
          ++silent;
        }
    }
    EXPECT_EQ(silent, 0) << "first silent frame " << first;
    EXPECT_EQ(p.underruns.load(), 0u);
    gate = true;
    p.allSoundOff(16);
    p.block(block);
  }
}

// A streamed note plays the same samples at any host block size: its envelope, its control
// blocks and its oscillator's calls keep the note's own grid. The wave's streamed part fits
// the ring, read before the note plays on, so that no block waits for the disk.
TEST(EngineStream, AStreamedNoteSoundsTheSameAtEveryBlockSize) {
  constexpr std::uint32_t rangeEnd = 16000;
  constexpr int noteFrames = 16000, releaseAt = 9001;
  const auto play = [&](int block) {
    TestProduct p(48000, 4096, 8);
    auto& aeg = p.strip.layer.sound.aeg;
    aeg.time = {3.0f, 20.0f, 100.0f, 40.0f};
    aeg.level = {0.0f, 1.0f, 0.6f, 0.4f, 0.0f};
    StreamedWave wave(p.streamer(), "engine_blocks.f32");
    std::atomic<bool> gate{true};
    GatedSource counted(*wave.source, gate, rangeEnd);
    KVPlug::Synth::SingleWaveStreamOscillator osc(p.streamer(), &counted, &wave.info,
                                                  KVPlug::Wave::Range{0, rangeEnd}, &wave.head, ~std::size_t(0));
    p.oscillator = &osc;
    std::vector<float> out(2 * noteFrames);
    for (int done = 0; done < noteFrames;) {
      std::vector<KVPlug::MidiEvent> events;
      if (done == 0) events.push_back(noteOn(69, 100));
      if (done == releaseAt) events.push_back(Testing::noteOff(69));
      // The first block plays from the head in memory; then everything past it is in the
      // ring before the note goes on.
      const int n = std::min(done == 0 ? std::min(block, 64) : block, (done < releaseAt ? releaseAt : noteFrames) - done);
      p.block(n, events);
      for (int c = 0; c < 2; ++c) std::copy_n(p.out(std::size_t(c)).begin(), n, out.begin() + c * noteFrames + done);
      if (done == 0)
        StreamTest::eventually([&] { return counted.passed.load() >= rangeEnd - wave.head.frames(); });
      done += n;
    }
    EXPECT_EQ(p.underruns.load(), 0u);
    return out;
  };
  const std::vector<float> reference = play(4096);
  ASSERT_GT(*std::max_element(reference.begin(), reference.end()), 0.2f);
  for (const int block : {1, 7}) {
    SCOPED_TRACE(block);
    const std::vector<float> got = play(block);
    float worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - reference[i]));
    EXPECT_LE(worst, 1e-6f);
  }
}

// Offline there is no deadline: a block waits for the disk however long it takes, so nothing
// plays silent and nothing is counted late.
TEST(EngineStream, OfflineBlocksWaitForTheDisk) {
  TestProduct p(48000, 256, 8);
  StreamedWave wave(p.streamer(), "engine_offline.f32");
  std::atomic<bool> gate{false};
  GatedSource gated(*wave.source, gate);
  KVPlug::Synth::SingleWaveStreamOscillator slow(p.streamer(), &gated, &wave.info,
                                                 KVPlug::Wave::Range{0, StreamedWave::frames}, &wave.head,
                                                 ~std::size_t(0));
  struct Opener {
    std::atomic<bool>& g;
    std::thread t{[this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      g = true;
    }};
    ~Opener() { t.join(); }
  } opener{gate};
  p.oscillator = &slow;
  p.processInfo.offline = true;
  p.block(256, {noteOn(69, 100)});
  for (int b = 1; b < 40; ++b) {
    p.block(256);
    float peak = 0;
    for (float v : p.out(0).subspan(0, 256)) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.1f) << "block " << b << " is silent";
  }
  EXPECT_TRUE(gate.load()) << "the disk answered while the blocks waited";
  EXPECT_EQ(p.underruns.load(), 0u);
  p.allSoundOff(16);
  p.block(256);
}

// A disk that holds the streamer's thread keeps a later voice's stream from being taken up at
// all: that voice plays its head, then silence, and stays in time, so that once the disk answers
// both voices play where their notes have got to.
TEST(EngineStream, AVoiceWhoseStreamIsNotTakenUpYetStaysInTime) {
  TestProduct p(48000, 256, 8);
  StreamedWave wave(p.streamer(), "engine_untaken.f32");
  GatedDisk disk(p, wave);
  std::atomic<bool>& gate = disk.gate;
  const GatedSource& gated = disk.source;
  p.oscillator = &disk.osc;
  p.block(256, {noteOn(69, 100)});
  StreamTest::eventually([&] { return gated.entered.load(); });
  ASSERT_TRUE(gated.entered);
  // The second note from a disk that would answer, were the streamer free to ask it.
  p.oscillator = wave.osc.get();
  p.block(256, {noteOn(69, 90)});
  ASSERT_EQ(p.activeVoices, 2);
  const auto peak = [&] {
    float m = 0;
    for (float v : p.out(0).subspan(0, 256)) m = std::max(m, std::fabs(v));
    return m;
  };
  int silent = 0;
  for (int b = 2; b < 60; ++b) {
    p.block(256);
    if (peak() < 1e-6f) ++silent;
  }
  EXPECT_GT(silent, 30);
  // Source frames are output frames here (the wave's rate and root): each voice stands where
  // its note's age puts it, in blocks since the first note.
  int blocks = 60;
  const auto positions = [&] {
    std::vector<double> at;
    for (std::size_t i = 0; i < p.voices().size(); ++i)
      if (p.voices()[i].isActive()) at.push_back(p.voices()[i].playPosition(0));
    std::sort(at.begin(), at.end());
    return at;
  };
  const auto inTime = [&] {
    const std::vector<double> at = positions();
    return at.size() == 2 && std::fabs(at[0] - (blocks - 1) * 256.0) <= 300 && std::fabs(at[1] - blocks * 256.0) <= 300;
  };
  gate = true;
  // However soon the streamer's thread runs once the disk answers: forty blocks at least, then
  // on until both sound in time, bounded generously by the clock (and short of the wave's end),
  // not by a count of blocks that a busy machine may render before the streamer has caught up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const int last = int(StreamedWave::frames / 256) - 20;
  while (blocks < 100 ||
         ((peak() <= 0.1f || !inTime()) && blocks < last && std::chrono::steady_clock::now() < until)) {
    p.block(256);
    ++blocks;
  }
  EXPECT_GT(peak(), 0.1f);
  const std::vector<double> at = positions();
  ASSERT_EQ(at.size(), 2u);
  EXPECT_NEAR(at[0], (blocks - 1) * 256, 300);
  EXPECT_NEAR(at[1], blocks * 256, 300);
  p.allSoundOff(16);
  p.block(256);
}

// A voice whose stream waits for the disk frees its thread: in a slice where it waits, the
// thread's other voices complete before it, though it comes first in the pool; once the disk
// answers the voices complete in pool order again. On the audio thread alone and as worker 0.
TEST(EngineStream, AVoiceWaitingForTheDiskLetsTheOthersCompleteFirst) {
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    TestProduct p(48000, 256, 8);
    p.setProcessingThreads(workers);
    StreamedWave wave(p.streamer(), "engine_order.f32");
    GatedDisk disk(p, wave);
    std::atomic<bool>& gate = disk.gate;
    KVPlug::Synth::SingleWaveStreamOscillator& slow = disk.osc;
    Testing::TestStrip& streamed = p.addStrip(Midi::Channel(1));
    p.oscillator = &slow;
    p.oscillatorStrip = &streamed;
    p.block(256, {noteOn(69, 100, 0, 1)});
    p.block(256, {noteOn(60, 100), noteOn(64, 100), noteOn(67, 100)});
    ASSERT_EQ(p.activeVoices, 4);
    std::int64_t waiting = -1;
    for (std::size_t i = 0; i < p.voices().size(); ++i)
      if (p.voices()[i].isActive() && p.voices()[i].source().strip == &streamed) waiting = std::int64_t(i);
    ASSERT_EQ(waiting, 0);
    std::vector<std::int64_t> order;
    p.onDone = [&](const Voice& v) { order.push_back(v.index()); };
    const auto sinePeak = [&] {
      float m = 0;
      for (float v : p.out(0).subspan(0, 256)) m = std::max(m, std::fabs(v));
      return m;
    };
    // Past its head (16 blocks) the streamed voice waits for the disk.
    bool overtaken = false;
    for (int b = 0; b < 40 && !overtaken; ++b) {
      order.clear();
      p.block(256);
      ASSERT_EQ(order.size(), 4u);
      overtaken = order.back() == waiting;
      if (overtaken) {
        EXPECT_GT(sinePeak(), 0.1f) << "the others rendered while it waited";
      }
    }
    EXPECT_TRUE(overtaken) << "the waiting voice never completed after the others";
    EXPECT_GT(p.underruns.load(), 0u);
    gate = true;
    bool inOrder = false;
    for (int b = 0; b < 80 && !inOrder; ++b) {
      order.clear();
      p.block(256);
      inOrder = order == std::vector<std::int64_t>{0, 1, 2, 3};
    }
    EXPECT_TRUE(inOrder) << "the disk's answers never caught up";
    EXPECT_EQ(p.activeVoices, 4);
    p.onDone = nullptr;
    p.allSoundOff(16);
    p.block(256);
  }
}

// A stream that fails ends its own note only: the block completes without an error and the
// other notes play on, on the audio thread and on a worker.
TEST(EngineStream, AFailedStreamEndsItsNoteOnly) {
  struct Case {
    bool afterWait;
    int workers;
  } cases[] = {{false, 1}, {true, 1}, {true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "after a wait " << c.afterWait << ", workers " << c.workers);
    TestProduct p(48000, 256, 16);
    p.setProcessingThreads(c.workers);
    // A wait that is not the disk's is not cut short at the deadline: rendered offline, the
    // failing render is resumed within its block however loaded the machine is.
    p.processInfo.offline = c.afterWait;
    FailingOscillator failing(c.afterWait);
    Testing::TestStrip& broken = p.addStrip(Midi::Channel(1));
    p.oscillator = &failing;
    p.oscillatorStrip = &broken;
    std::vector<KVPlug::MidiEvent> notes;
    for (int k = 0; k < 11; ++k) notes.push_back(noteOn(50 + k, 100));
    p.block(256, notes);
    ASSERT_EQ(p.activeVoices, 11);
    // The twelfth voice: a worker's with two workers (voices 8-15).
    std::atomic<std::int64_t> brokenVoice{-1};
    p.onRender = [&](const Voice& v, int, int) {
      if (v.source().strip == &broken) brokenVoice = v.index();
    };
    ASSERT_NO_THROW(p.block(256, {noteOn(69, 100, 0, 1)}));
    ASSERT_NO_THROW(p.block(256));
    EXPECT_EQ(p.activeVoices, 11);
    for (std::size_t i = 0; i < p.voices().size(); ++i) {
      if (p.voices()[i].isActive()) {
        EXPECT_NE(p.voices()[i].source().strip, &broken) << i;
      }
    }
    EXPECT_EQ(brokenVoice.load(), 11);
    float peak = 0;
    for (float v : p.out(0).subspan(0, 256)) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
    p.allSoundOff(16);
    p.block(256);
  }
}

} // namespace
} // namespace OMEngine
