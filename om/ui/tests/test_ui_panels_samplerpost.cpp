// Post-processing of sampled waves over sox-made sines: nothing changed with every option off,
// silence trimmed (a silent wave kept), roots found only where none is set, the layout's bounds,
// and an abort that returns the waves unprocessed.
#include <om/ui/panels/sampler/postprocess.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <string>

using OM::SamplerPreset;
using OM::Sampling::Result;
using OM::Ui::postProcess;

namespace {

struct SamplerPost : ModelTest::Waves {
  // A 440 Hz sine of `frames` frames with `before` and `after` frames of silence around it.
  KVLib::Ref<OM::Wave> padded(const std::string& name, int frames, int before, int after, double amplitude = 0.5) {
    const std::string file = path(name + ".wav");
    WaveTest::run("sox -r 44100 -c 1 -n -b 16 '" + file + "' synth " + std::to_string(frames) + "s sine 440 vol " +
                  std::to_string(amplitude) + " pad " + std::to_string(before) + "s " + std::to_string(after) + "s 2>&1");
    auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), context);
    w->setName(std::string(name));
    return w;
  }
  Result result(SamplerPreset s, std::vector<KVLib::Ref<OM::Wave>> waves) {
    Result r;
    r.settings = std::move(s);
    r.waves = std::move(waves);
    return r;
  }
};

TEST_F(SamplerPost, WithEveryOptionOffTheWavesStayAsTheyAre) {
  auto a = padded("a", 2000, 100, 100), b = padded("b", 1000, 0, 0);
  const Result r = result(SamplerPreset{}, {a, b});
  OM::Sampling::ProgressCounter counter{0};
  const auto out = postProcess(r, &counter);
  EXPECT_EQ(out, r.waves);
  EXPECT_EQ(counter.load(), 2u);
  EXPECT_EQ(a->info().frames, 2200u);
  EXPECT_FALSE(a->info().bounds);
}

TEST_F(SamplerPost, TrimCutsTheSilenceButKeepsASilentWave) {
  auto a = padded("a", 2000, 300, 500), quiet = padded("quiet", 1000, 0, 0, 0.0);
  SamplerPreset s;
  s.trim = true;
  postProcess(result(s, {a, quiet}), nullptr);
  EXPECT_LE(a->info().frames, 2000u);
  EXPECT_GE(a->info().frames, 1998u);  // a sine's first and last samples may be near 0
  EXPECT_EQ(quiet->info().frames, 1000u);
}

TEST_F(SamplerPost, PitchIsDetectedOnlyForWavesWithoutARoot) {
  auto rootless = padded("free", 22050, 0, 0), rooted = padded("rooted", 22050, 0, 0);
  rootless->info().rootKey = KVPlug::Wave::Info::NoRoot;
  rooted->info().rootKey = 40;
  SamplerPreset s;
  s.pitchDetect = true;
  postProcess(result(s, {rootless, rooted}), nullptr);
  EXPECT_EQ(rootless->info().rootKey, 69);  // 440 Hz
  EXPECT_EQ(rooted->info().rootKey, 40);
}

TEST_F(SamplerPost, TheLayoutBoundsEveryWaveWithinTheArea) {
  auto a = padded("a", 1000, 0, 0), b = padded("b", 1000, 0, 0);
  a->info().rootKey = 48;
  b->info().rootKey = 60;
  SamplerPreset s;
  s.layout = true;
  s.mapArea = Midi::Bounds{{36, 0}, {72, 127}};
  postProcess(result(s, {a, b}), nullptr);
  ASSERT_TRUE(a->info().bounds);
  ASSERT_TRUE(b->info().bounds);
  EXPECT_EQ(a->info().bounds->low.key, 36);
  EXPECT_EQ(b->info().bounds->high.key, 72);
  EXPECT_LT(a->info().bounds->high.key, b->info().bounds->low.key);
}

TEST_F(SamplerPost, AnAbortedResultComesBackUnprocessed) {
  auto a = padded("a", 1000, 300, 300);
  SamplerPreset s;
  s.trim = true;
  s.layout = true;
  Result r = result(s, {a});
  r.abort();
  OM::Sampling::ProgressCounter counter{0};
  const auto out = OM::Ui::processResult(r, std::shared_ptr<OM::Sampling::ProgressCounter>(&counter, [](auto*) {})).get();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(a->info().frames, 1600u);
  EXPECT_FALSE(a->info().bounds);
  EXPECT_EQ(counter.load(), 0u);
}

} // namespace
