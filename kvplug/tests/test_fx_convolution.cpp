// The convolution reverb: impulses from mono and stereo files and from "l"/"r" companions, a
// 44.1 kHz file at 48 kHz, stretched impulses, the pre-delay, failures that pass the input
// through, and the three ways a load arrives (made with the processor, told by a notification,
// fetched by the loader thread, in place offline).
#include "wavetest.h"

#include <kvplug/fx/effects.h>
#include <kvplug/wave/file.h>
#include <kvplug/wave/process.h>
#include <kvplug/wave/transform.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

using namespace KVPlug::FX;

namespace {

class FxConvolution : public KVTest::TempDir {
protected:
  // A float WAV file of the channels, written through sox.
  std::string wav(const std::string& name, const std::vector<std::vector<float>>& channels, int rate = 48000) {
    std::vector<float> raw(channels.size() * channels[0].size());
    for (std::size_t i = 0; i < channels[0].size(); ++i)
      for (std::size_t c = 0; c < channels.size(); ++c) raw[i * channels.size() + c] = channels[c][i];
    std::ofstream(path("raw.f32"), std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size() * 4));
    WaveTest::run("sox -t f32 -r " + std::to_string(rate) + " -c " + std::to_string(channels.size()) + " -L '" +
                  path("raw.f32") + "' -e floating-point -b 32 '" + path(name) + "'");
    return path(name);
  }

  static std::vector<float> delta(std::size_t n, std::size_t at, float v = 0.5f) {
    std::vector<float> x(n, 0.0f);
    x[at] = v;
    return x;
  }
};

struct Stereo {
  std::vector<float> l, r;
};

// Whether done answers true before a generous bound of the clock: a background load may take
// long on a busy machine, and a count of tries would give up after however long they took.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Stereo noiseInput(std::size_t n) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1, 1);
  Stereo s{std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = d(gen);
  return s;
}

Stereo render(Processor& p, const Stereo& in, std::uint8_t channels = 2, std::size_t block = 128) {
  Stereo out{std::vector<float>(in.l.size()), std::vector<float>(in.l.size())};
  for (std::size_t at = 0; at < in.l.size(); at += block) {
    const std::size_t n = std::min(block, in.l.size() - at);
    float* src[2] = {const_cast<float*>(in.l.data()) + at, const_cast<float*>(in.r.data()) + at};
    float* dst[2] = {out.l.data() + at, out.r.data() + at};
    p.process(src, dst, 0, n, 32, channels, nullptr, nullptr);
  }
  return out;
}

// The largest difference between y[i] and x[i - shift], relative to x's peak.
double shiftedError(const std::vector<float>& y, const std::vector<float>& x, std::size_t shift) {
  double e = 0, peak = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double want = i >= shift ? double(x[i - shift]) : 0.0;
    e = std::max(e, std::fabs(double(y[i]) - want));
    peak = std::max(peak, std::fabs(want));
  }
  return e / peak;
}

ConvolutionReverb wetOnly(const std::string& file) {
  ConvolutionReverb e;
  e.dry = 0;
  e.gain = 1;
  e.setFilename(KVLib::FS::Filename(file));
  return e;
}

// A single tap at 0 gives the filtered input; every other impulse is compared with it.
TEST_F(FxConvolution, MonoStereoAndCompanionFilesFeedTheirChannels) {
  const std::size_t n = 48000;
  const Stereo in = noiseInput(n);
  ConvolutionReverb ref = wetOnly(wav("unit.wav", {delta(64, 0)}));
  ProcessorPtr pr = ref.createProcessor(48000);
  const Stereo base = render(*pr, in);
  ASSERT_NE(base.l[0], 0.0f);  // no latency
  EXPECT_EQ(base.l, base.r);

  wav("hall_l.wav", {delta(900, 300)});
  wav("hall_r.wav", {delta(900, 700)});
  wav("Room_Left.wav", {delta(900, 200)});
  wav("Room_Right.wav", {delta(900, 500)});
  struct Case {
    std::string file;
    std::vector<std::vector<float>> stereo;  // written first when not empty
    std::size_t left, right;
  } cases[] = {
      {"mono.wav", {{delta(400, 100)}}, 100, 100},
      {"stereo.wav", {delta(400, 100), delta(400, 250)}, 100, 250},
      {"hall_l.wav", {}, 300, 700},
      {"hall_r.wav", {}, 700, 300},
      {"Room_Left.wav", {}, 200, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.stereo.empty()) wav(c.file, c.stereo);
    ConvolutionReverb e = wetOnly(path(c.file));
    ProcessorPtr p = e.createProcessor(48000);
    const Stereo y = render(*p, in);
    EXPECT_LT(shiftedError(y.l, base.l, c.left), 1e-5);
    EXPECT_LT(shiftedError(y.r, base.r, c.right), 1e-5);
  }
}

TEST_F(FxConvolution, OneInputChannelUsesTheFirstConvolverWithoutWidth) {
  const Stereo in = noiseInput(20000);
  ConvolutionReverb ref = wetOnly(wav("unit.wav", {delta(64, 0)}));
  ProcessorPtr pr = ref.createProcessor(48000);
  const Stereo base = render(*pr, in, 1);
  ConvolutionReverb e = wetOnly(wav("stereo.wav", {delta(400, 100), delta(400, 250)}));
  e.width = 0;  // would mix the channels if it were applied
  ProcessorPtr p = e.createProcessor(48000);
  const Stereo y = render(*p, in, 1);
  EXPECT_LT(shiftedError(y.l, base.l, 100), 1e-5);
  EXPECT_EQ(y.r, std::vector<float>(20000, 0.0f));  // untouched
}

TEST_F(FxConvolution, A44100HzFileAt48000HzAndThePreDelay) {
  const Stereo in = noiseInput(60000);
  ConvolutionReverb ref = wetOnly(wav("unit.wav", {delta(64, 0)}));
  ProcessorPtr pr = ref.createProcessor(48000);
  const Stereo base = render(*pr, in);
  // Frame 441 at 44.1 kHz is frame 480 at 48 kHz, read in steps of 0.91875 source frames:
  // frames 479 and 481 take 0.08125 of it.
  ConvolutionReverb e = wetOnly(wav("slow.wav", {delta(1000, 441)}, 44100));
  ProcessorPtr p = e.createProcessor(48000);
  const Stereo y = render(*p, in);
  std::vector<float> want(base.l.size(), 0.0f);
  for (std::size_t i = 481; i < want.size(); ++i)
    want[i] = base.l[i - 480] + 0.08125f * (base.l[i - 479] + base.l[i - 481]);
  EXPECT_LT(shiftedError(y.l, want, 0), 1e-5);
  ConvolutionReverb late = wetOnly(path("unit.wav"));
  late.predelay = 500;
  ProcessorPtr q = late.createProcessor(48000);
  EXPECT_LT(shiftedError(render(*q, in).l, base.l, 24000), 1e-5);
}

// "Length" stretches the impulse by 2^length through the offline time stretch: the reverb
// sounds as an unstretched reverb of the stretched file does.
TEST_F(FxConvolution, LengthStretchesTheImpulse) {
  std::vector<float> ir(4800);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = 0.5f * float(std::sin(2 * 3.14159265358979 * 1000 * double(i) / 48000));
  const std::string file = wav("tone.wav", {ir});
  const Stereo in = noiseInput(30000);
  for (float length : {1.0f, -2.0f}) {
    SCOPED_TRACE(length);
    const auto source = KVPlug::Wave::File::parse(file);
    KVPlug::Wave::TransformImpl t(*source);
    const auto stretched = KVPlug::Wave::Processing(t).time_stretch(1.0f / std::pow(2.0f, length));
    const KVPlug::Wave::Data data = stretched->read(0, stretched->info().frames);
    EXPECT_EQ(data.frames(), length > 0 ? 9600u : 1200u);
    const std::vector<float> want(data.channel(0), data.channel(0) + data.frames());
    ConvolutionReverb plain = wetOnly(wav("stretched.wav", {want}));
    ConvolutionReverb e = wetOnly(file);
    e.length = length;
    ProcessorPtr p = e.createProcessor(48000), q = plain.createProcessor(48000);
    EXPECT_LT(shiftedError(render(*p, in).l, render(*q, in).l, 0), 1e-5);
  }
}

TEST_F(FxConvolution, FailuresPassTheInputThroughAndDryAloneIsTheInput) {
  const Stereo in = noiseInput(4096);
  for (const std::string& name : {std::string("missing.wav"), std::string("")}) {
    SCOPED_TRACE(name);
    writeFile("broken.wav", "RIFF\x10\0\0\0WAVEjunk");
    ConvolutionReverb e = wetOnly(name.empty() ? path("broken.wav") : path(name));
    ProcessorPtr p = e.createProcessor(48000);
    const Stereo y = render(*p, in);
    EXPECT_EQ(y.l, in.l);
    EXPECT_EQ(y.r, in.r);
  }
  ConvolutionReverb e = wetOnly(wav("unit.wav", {delta(64, 0)}));
  e.wet = 0;
  e.dry = 1;
  ProcessorPtr p = e.createProcessor(48000);
  const Stereo y = render(*p, in);
  EXPECT_EQ(y.l, in.l);
}

// A new name reaches a running processor: fetched in the background, at once offline, or
// loaded on the notifying thread.
TEST_F(FxConvolution, NewImpulsesArriveInTheBackgroundOfflineAndByNotification) {
  const std::string a = wav("a.wav", {delta(64, 0)}), b = wav("b.wav", {delta(400, 300)});
  Stereo in{std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f)};
  in.l[0] = in.r[0] = 1;
  // The response's loudest sample, after the filters have settled.
  const auto loudest = [&](Processor& p) {
    const Stereo y = render(p, in);
    return std::size_t(std::max_element(y.l.begin(), y.l.end(), [](float x, float z) { return std::fabs(x) < std::fabs(z); }) -
                       y.l.begin());
  };
  ConvolutionReverb e = wetOnly(a);
  ProcessorPtr p = e.createProcessor(48000);
  for (int i = 0; i < 50; ++i) render(*p, in);
  EXPECT_LT(loudest(*p), 10u);

  e.setFilename(KVLib::FS::Filename(b));
  EXPECT_TRUE(eventually([&] { return loudest(*p) >= 300; }));

  p->setBlockInfo(128, true);
  e.setFilename(KVLib::FS::Filename(a));
  EXPECT_LT(loudest(*p), 10u);  // the very next block

  p->setBlockInfo(128, false);
  e.setFilename(KVLib::FS::Filename(b));
  e.changes.notify(e);
  EXPECT_GE(loudest(*p), 300u);
}

// The editor changes the name and tells the listeners while the audio thread runs: the loads
// copy the name under its lock, the audio thread compares versions only.
TEST_F(FxConvolution, NamesChangedWhileTheAudioThreadRuns) {
  const std::string a = wav("a.wav", {delta(64, 0)}), b = wav("b.wav", {delta(400, 300)});
  ConvolutionReverb e = wetOnly(a);
  ProcessorPtr p = e.createProcessor(48000);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    Stereo in = noiseInput(128), out = in;
    float* src[2] = {in.l.data(), in.r.data()};
    float* dst[2] = {out.l.data(), out.r.data()};
    while (!stop.load()) p->process(src, dst, 0, 128, 32, 2, nullptr, nullptr);
  });
  for (int i = 0; i < 60; ++i) {
    e.setFilename(KVLib::FS::Filename(i % 2 ? b : a));
    if (i % 7 == 0) e.changes.notify(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  e.setFilename(KVLib::FS::Filename(b));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  audio.join();
  Stereo in{std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f)};
  in.l[0] = in.r[0] = 1;
  EXPECT_TRUE(eventually([&] { return std::fabs(render(*p, in).l[300]) > 0.1f; }));
}

} // namespace
