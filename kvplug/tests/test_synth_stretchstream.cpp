// The stretch voices over a wave streamed from its file: renders that wait for the streamer
// resume on the voice's own worker and give the same frames as over the wave in memory; a voice
// destroyed while its render waits leaves nothing behind (the sanitizer watches).
#include "gatedsource.h"
#include "stretchtest.h"
#include "wavetest.h"

#include <kvplug/sample/converter.h>
#include <kvplug/synth/phasevocoder.h>
#include <kvplug/synth/sola.h>
#include <kvplug/synth/streamosc.h>
#include <kvplug/wave/source.h>

#include <kvlib/async/scheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace KVPlug::Synth;

namespace {
using F32 = KVPlug::Sample::ConverterImpl<KVPlug::Sample::TFloatLoader<KVLib::IO::LE, float>>;
}

class StretchStream : public KVTest::TempDir {
protected:
  static constexpr std::uint32_t Frames = 120000;

  void SetUp() override {
    KVTest::TempDir::SetUp();
    info.rootKey = 60;
    info.sampleRate = 44100;
    info.end = info.frames = Frames;
    info.channels = 2;
    std::string bytes;
    for (std::uint32_t f = 0; f < Frames; ++f)
      for (int c = 0; c < 2; ++c) {
        const float v = float(0.5 * std::sin(0.013 * f + c));
        if (f < 4096) head.channel(c)[f] = v;
        signal[c].push_back(v);
        bytes.append(reinterpret_cast<const char*>(&v), 4);
      }
    writeFile("wave.f32", bytes);
    source = std::make_unique<KVPlug::Wave::StreamSource<F32>>(
        info, std::make_shared<KVPlug::Wave::FileReader>(path("wave.f32")), KVPlug::Wave::DataLocation(0));
  }

  KVPlug::Wave::DataInfo info;
  KVPlug::Wave::Data head{4096, 2};
  std::vector<float> signal[2];
  std::unique_ptr<KVPlug::Wave::StreamSource<F32>> source;
};

TEST_F(StretchStream, WaitingRendersResumeOnTheirWorkerAndMatchTheMemoryWave) {
  KVPlug::Wave::Streamer streamer(2, 16384);
  // The disk answers once a render has had to wait for it, so that every run waits at least once.
  std::atomic<bool> gate{false};
  StreamTest::OpenAtEnd open{gate};
  StreamTest::GatedSource gated(*source, gate);
  SingleWaveStreamOscillator stream(streamer, &gated, &info, {0, Frames}, &head, ~std::size_t(0));
  StretchTest::VectorOscillator memory({signal[0], signal[1]});
  const auto ctx = SynthTest::contextAt(44100);
  PhaseVocoderOscillator pvStream(stream, KVPlug::RootInfo{60, 0}, PhaseVocoderOscillator::Mode::PitchShift, 0);
  PhaseVocoderOscillator pvMemory(memory, KVPlug::RootInfo{60, 0}, PhaseVocoderOscillator::Mode::PitchShift, 0);
  SolaOscillator solaStream(stream, 0), solaMemory(memory, 0);

  const std::pair<const Oscillator*, const Oscillator*> pairs[] = {{&pvStream, &pvMemory}, {&solaStream, &solaMemory}};
  for (const auto& [streamed, inMemory] : pairs) {
    gate = false;
    int waited = 0;
    std::vector<float> a, b;
    std::thread worker([&] {
      KVLib::Async::Scheduler scheduler(streamer);
      KVLib::Async::Scheduler::Scope scope(scheduler);
      Oscillator::PlayState s, m;
      ASSERT_FALSE(streamed->init(ctx, s, StretchTest::trigger(1)));
      inMemory->init(ctx, m, StretchTest::trigger(1));
      SynthTest::Outputs x(1, 512), y(1, 512);
      for (int block = 0; block < 150; ++block) {
        auto f = streamed->renderAsync(ctx, x.data(), 0, 512, 32, 1, s, 0);
        if (!f.available()) {
          ++waited;
          gate = true;
        }
        while (!f.available()) scheduler.run(KVLib::Async::deadlineAfter(std::chrono::milliseconds(20)));
        const auto [n, c] = f.get();
        ASSERT_EQ(n, 512) << block;
        const RenderResult r = inMemory->render(ctx, y.data(), 0, 512, 32, 1, m, 0);
        ASSERT_EQ(r.frames, 512);
        a.insert(a.end(), x[0].begin(), x[0].end());
        b.insert(b.end(), y[0].begin(), y[0].end());
      }
    });
    worker.join();
    EXPECT_GT(waited, 0);
    ASSERT_EQ(a.size(), b.size());
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, double(std::fabs(a[i] - b[i])));
    EXPECT_LT(worst, 1e-4);
  }
}

TEST_F(StretchStream, VoiceDestroyedWhileItsRenderWaits) {
  KVPlug::Wave::Streamer streamer(2, 16384);
  // The disk answers only once the voices are gone, so that each of them really waits (a fast
  // disk on a loaded machine could leave nothing to wait for) and its read lands after it.
  std::atomic<bool> gate{false};
  StreamTest::OpenAtEnd open{gate};
  StreamTest::GatedSource gated(*source, gate);
  SingleWaveStreamOscillator stream(streamer, &gated, &info, {0, Frames}, &head, ~std::size_t(0));
  const auto ctx = SynthTest::contextAt(44100);
  // The SOLA voice asks for a whole FIFO at once, beyond the head: its first render waits for
  // the streamer; the vocoder over it waits with it.
  SolaOscillator sola(stream, 0);
  PhaseVocoderOscillator pv(sola, KVPlug::RootInfo{60, 0}, PhaseVocoderOscillator::Mode::PitchShift, 0);
  for (const Oscillator* osc : std::initializer_list<const Oscillator*>{&sola, &pv}) {
    gate = false;
    int destroyed = 0;
    std::thread worker([&] {
      KVLib::Async::Scheduler scheduler(streamer);
      KVLib::Async::Scheduler::Scope scope(scheduler);
      SynthTest::Outputs x(2, 512);
      for (int voice = 0; voice < 200 && destroyed < 3; ++voice) {
        auto s = std::make_unique<Oscillator::PlayState>();
        osc->init(ctx, *s, StretchTest::trigger(voice % 5));
        for (int block = 0; block < 4; ++block) {
          auto f = osc->renderAsync(ctx, x.data(), 0, 512, 32, 2, *s, 0);
          if (!f.available()) {
            s.reset();  // the voice goes while it waits
            ++destroyed;
            scheduler.run(KVLib::Async::deadlineAfter(std::chrono::milliseconds(20)));
            break;
          }
          (void)f.get();
        }
      }
      gate = true;  // the reads of the voices gone now end
      scheduler.run(KVLib::Async::deadlineAfter(std::chrono::milliseconds(100)));
    });
    worker.join();
    EXPECT_EQ(destroyed, 3);
  }
}
