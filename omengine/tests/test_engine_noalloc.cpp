// The engine's block path allocates nothing: global operator new counts, on the thread that
// calls the block and on the engine's workers, while a thousand blocks play and release notes
// over four workers, an arpeggiated strip, the sustain pedal, stolen voices, two chained sends
// and a strip of notes streamed from disk that outlast their heads in memory. Notes streamed
// from FLAC, Ogg and MP3 files allocate nothing either (their decoders are made on the
// streamer's thread) and play what the file decodes to.
#include "alloccount.h"
#include "codectest.h"
#include "support/streamedwave.h"
#include "support/testproduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <pthread.h>

namespace {
pthread_t renderingThread{};

// The threads that render: the one calling the block and the engine's workers ("OMEngine <n>").
// The streamer's disk thread and the insert thread may allocate; they are not on the block path.
bool rendersBlocks() noexcept {
  thread_local int renders = -1;
  if (renders < 0) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    renders = pthread_equal(pthread_self(), renderingThread) ||
              (std::strncmp(name, "OMEngine ", 9) == 0 && std::isdigit(static_cast<unsigned char>(name[9])));
  }
  return renders == 1;
}
} // namespace

namespace OMEngine {
namespace {

using Testing::noteOff;
using Testing::noteOn;
using Testing::TestProduct;

TEST(EngineNoAlloc, AThousandBlocksOfNotesAllocateNothing) {
  renderingThread = pthread_self();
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
  Testing::TestStrip& streamed = p.addStrip(Midi::Channel(2));
  Testing::StreamedWave wave(p.streamer(), "engine_noalloc.f32");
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
    // Streamed notes of 30 blocks, three at a time: each goes on past its head.
    if (b % 10 == 3) e.push_back(noteOn(69 + int(b / 10 % 11), 80, 40, 2));
    if (b % 10 == 3 && b >= 30) e.push_back(noteOff(69 + int((b - 30) / 10 % 11), 60, 2));
    if (b % 100 == 40) e.emplace_back(0xB0, 0, 64, 127);
    if (b % 100 == 70) e.emplace_back(0xB0, 0, 64, 0);
  }
  // One pass first: the arpeggiator's lists and the strips' queues find their size.
  for (std::size_t b = 0; b < 100; ++b) p.block(256, blocks[b]);

  AllocationCount::start(AllocationCount::Threads::All, &rendersBlocks);
  for (const auto& e : blocks) p.block(256, e);
  AllocationCount::stop(AllocationCount::Threads::All);
  EXPECT_EQ(AllocationCount::allocations.load(), 0);
  EXPECT_GT(p.activeVoices, 0);
  // The streamed notes did get past their heads (4096 frames) to the disk's frames.
  double furthest = 0;
  for (std::size_t i = 0; i < p.voices().size(); ++i)
    if (p.voices()[i].isActive() && p.voices()[i].source().strip == &streamed)
      furthest = std::max(furthest, p.voices()[i].playPosition(0));
  EXPECT_GT(furthest, 5000.0);
}


class CompressedNoAlloc : public KVTest::TempDir {};

TEST_F(CompressedNoAlloc, StreamedPastTheHeadAllocateNothingAndPlayTheDecodedFile) {
  if (std::system("(sox --version && flac --version && oggenc --version && lame --version) > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "sox, flac, oggenc or lame missing";
  renderingThread = pthread_self();
  const std::string wav = path("tone.wav");
  WaveTest::run(CodecTest::toneCommand(wav, 3.0, 48000, 2));
  struct Case {
    const char* file;
    std::string encode;
  } cases[] = {
      {"tone.flac", "flac -s -f -o '" + path("tone.flac") + "' '" + wav + "' 2>&1"},
      {"tone.ogg", "oggenc -Q -o '" + path("tone.ogg") + "' '" + wav + "' 2>&1"},
      {"tone.mp3", "lame --quiet -b 192 '" + wav + "' '" + path("tone.mp3") + "' 2>&1"},
  };
  constexpr std::uint32_t headFrames = 4096, played = 60000, block = 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WaveTest::run(c.encode);
    const auto streamed = KVPlug::Wave::File::parse(path(c.file), KVPlug::Wave::File::file_source_type::ram(path(c.file)));
    ASSERT_TRUE(streamed && streamed->isStreamable());
    // What the file decodes to, read into memory by the same format's reader.
    const auto decoded = CodecTest::parseInMemory(readFile(c.file));
    ASSERT_TRUE(decoded);
    KVPlug::Wave::DataInfo info = streamed->info();
    ASSERT_GT(info.frames, played + 2 * block);
    const KVPlug::Wave::Data expected = decoded->read(0, played + 2 * block);
    KVPlug::Wave::Data head(headFrames, info.channels);
    for (std::uint8_t ch = 0; ch < info.channels; ++ch) std::copy_n(expected[ch], headFrames, head[ch]);

    TestProduct p(48000, int(block), 8);
    // Offline, every block waits for its frames: what plays does not depend on the disk's speed.
    p.processInfo.offline = true;
    KVPlug::Synth::SingleWaveStreamOscillator osc(p.streamer(), streamed.get(), &info, {0, info.frames}, &head,
                                                  ~std::size_t(0));
    p.oscillator = &osc;
    const std::vector<KVPlug::MidiEvent> on{noteOn(69, 127)}, off{noteOff(69)}, none;
    // A first note fills the pools and the streamer's readers.
    p.block(int(block), on);
    for (std::uint32_t f = 0; f < played; f += block) p.block(int(block), none);
    p.block(int(block), off);
    for (int b = 0; b < 40; ++b) p.block(int(block), none);

    std::vector<float> left;
    left.reserve(played + block);
    AllocationCount::start(AllocationCount::Threads::All, &rendersBlocks);
    p.block(int(block), on);
    left.insert(left.end(), p.out(0).begin(), p.out(0).begin() + block);
    while (left.size() < played) {
      p.block(int(block), none);
      left.insert(left.end(), p.out(0).begin(), p.out(0).begin() + block);
    }
    p.block(int(block), off);
    for (int b = 0; b < 40; ++b) p.block(int(block), none);
    AllocationCount::stop(AllocationCount::Threads::All);
    EXPECT_EQ(AllocationCount::allocations.load(), 0);
    // The frames of the file from the first on, through the head and well into the ring.
    std::size_t differ = left.size();
    for (std::size_t i = 64; i < left.size() && differ == left.size(); ++i)
      if (std::fabs(left[i] - expected[0][i]) > 1e-4f) differ = i;
    EXPECT_EQ(differ, left.size()) << "first difference at frame " << differ;
  }
}

} // namespace
} // namespace OMEngine
