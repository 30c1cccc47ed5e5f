// A streamed voice whose frames have arrived renders without allocating: global operator new
// counts on the rendering thread while a render runs (the streamer thread is not counted).
#include "alloccount.h"
#include "synthtest.h"
#include "wavetest.h"

#include <kvplug/sample/converter.h>
#include <kvplug/synth/streamosc.h>
#include <kvplug/wave/source.h>

#include <kvlib/async/scheduler.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

using namespace KVPlug::Synth;

namespace {
using F32 = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TFloatLoader<KVLib::IO::LE, float>>;
}

class StreamRender : public KVTest::TempDir {};

TEST_F(StreamRender, AllocatesNothingOnceItsFramesAreThere) {
  AllocationCount::start();
  AllocationCount::allocateOnce();
  AllocationCount::stop();
  ASSERT_GE(AllocationCount::allocations, 1);  // the counter sees allocations

  const std::uint32_t frames = 200000;
  KVPlug::Wave::DataInfo info;
  info.rootKey = 60;
  info.sampleRate = 44100;
  info.end = info.frames = frames;
  info.channels = 2;
  std::string bytes;
  KVPlug::Wave::Data head(4096, 2);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c) {
      const float v = float(std::sin(0.01 * f + c));
      if (f < 4096) head.channel(c)[f] = v;
      bytes.append(reinterpret_cast<const char*>(&v), 4);
    }
  writeFile("wave.f32", bytes);
  KVPlug::Wave::StreamSource<F32> source(info, std::make_shared<KVPlug::Wave::FileReader>(path("wave.f32")),
                                         KVPlug::Wave::DataLocation(0));
  KVPlug::Wave::Streamer streamer(2, 16384);
  KVLib::Async::Scheduler scheduler(streamer);
  KVLib::Async::Scheduler::Scope scope(scheduler);
  SingleWaveStreamOscillator osc(streamer, &source, &info, {0, frames}, &head, ~std::size_t(0));
  const auto ctx = SynthTest::contextAt(48000);
  SynthTest::Outputs out(2, 512);

  for (std::uint8_t q : {1, 3, 6}) {
    SCOPED_TRACE(int(q));
    Oscillator::PlayState st;
    Oscillator::Trigger t;
    t.key = 60;
    t.velocity = 100;
    t.quality = q;
    ASSERT_TRUE(osc.init(ctx, st, t));
    for (int block = 0; block < 40; ++block) {
      // Once the head is played, leave the streamer time to read a wait's worth ahead.
      if (StreamOscillator::holdsStream(st) && st.position >= 4000) {
        const auto& h = st.as<StreamOscillator::Buffer>().handle();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (KVPlug::Wave::Streamer::Handle::tail(h) < KVPlug::Wave::Streamer::Handle::head(h) + 5000 &&
               std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      AllocationCount::start();
      auto r = osc.renderAsync(ctx, out.data(), 0, 512, 32, 2, st, 0);
      const bool ready = r.available();
      AllocationCount::stop();
      const int seen = AllocationCount::allocations;
      auto [n, c] = r.get();
      ASSERT_EQ(n, 512);
      // The first block after the head may wait for the streamer to start (and make the
      // coroutine that waits); every other finds its frames.
      if (ready) EXPECT_EQ(seen, 0) << "block " << block;
      else EXPECT_LT(st.position, 6000.0) << "block " << block;
    }
  }
}
