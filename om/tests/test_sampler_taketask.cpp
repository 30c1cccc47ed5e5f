// A take recorded through the capture path and turned into named waves.
#include <om/sampler/taketask.h>

#include "modeltest.h"
#include "tempfolder.h"


#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

using namespace OM::Sampling;
using OM::SamplerPreset;
using T = SamplerPreset::MidiAxis::Type;

namespace {

// Records `frames` frames of a sine (silent before `onset`) through the capture path in blocks
// of 512, as the audio thread would.
Capture::Take record(Capture& capture, int channels, std::int64_t frames, std::int64_t onset) {
  std::vector<float> l(512), r(512);
  const float* ch[2] = {l.data(), r.data()};
  capture.begin(channels, 1000);
  for (std::int64_t at = 0; at < frames; at += 512) {
    const int n = int(std::min<std::int64_t>(512, frames - at));
    for (int i = 0; i < n; ++i) l[std::size_t(i)] = r[std::size_t(i)] = at + i < onset ? 0.0f : 0.5f * std::sin(0.3f * float(at + i));
    capture.append(ch, n);
  }
  capture.close();
  for (;;) {
    if (auto t = capture.takeFinished()) return std::move(*t);
    std::this_thread::yield();
  }
}

struct TakeTask : ::testing::Test {
  KVTest::TempFolder home{"omtake"};
  Capture capture{Journal::recordingsFolder(KVLib::FS::Filename(home.string()))};
  ModelTest::CountingContext context;
};

} // namespace

TEST_F(TakeTask, ASequenceGivesOneNamedWavePerNote) {
  SamplerPreset s;
  s.mode = SamplerPreset::Mode::MidiGen;
  s.axes = {{{T::Key, 128, 60, 62, 1}, {T::Vel, 128, 0, 127, 2}, {}}};
  s.hold = 100;
  s.release = 50;
  s.gap = 20;
  s.nameTemplate = "Synth {R} {n}-{s} v{1}";
  // 6 notes of 170 frames at 1000 Hz after a latency of two 64-frame blocks.
  const Capture::Take take = record(capture, 2, 128 + 6 * 170, 70);
  TakeRecord rec;
  rec.settings = s;
  rec.maxBlockSize = 64;
  rec.latency = 128;
  rec.format.sampleFormat = 1;
  rec.keysAsNumbers = true;
  const NamePattern pattern(s.nameTemplate);
  const Result r = runTakeTask(std::move(rec), take, pattern, context);
  ASSERT_EQ(r.waves.size(), 6u);
  const char* names[] = {"Synth 060 001-001 v064", "Synth 060 001-002 v127", "Synth 061 002-003 v064",
                         "Synth 061 002-004 v127", "Synth 062 003-005 v064", "Synth 062 003-006 v127"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(r.waves[i]->name(), names[i]);
    EXPECT_EQ(r.waves[i]->source()->info().frames, 150u) << i;  // held and released
    EXPECT_EQ(r.waves[i]->source()->info().rootKey, 60 + i / 2) << i;
  }
  EXPECT_EQ(ModelTest::soxFramesOf(*r.waves[5], (home / "last.wav").string()), 150);
  EXPECT_EQ(r.baseName(), "Synth");
}

TEST_F(TakeTask, WithoutSequenceTheTakeIsOneWaveAfterTheUncollectedOnes) {
  SamplerPreset s;
  s.nameTemplate = "Take {n}";
  const Capture::Take first = record(capture, 1, 700, 0);
  TakeRecord a;
  a.settings = s;
  const NamePattern pattern(s.nameTemplate);
  std::promise<Result> earlier;
  earlier.set_value(runTakeTask(std::move(a), first, pattern, context));

  const Capture::Take second = record(capture, 1, 300, 0);
  TakeRecord b;
  b.settings = s;
  b.previous = earlier.get_future();
  const Result r = runTakeTask(std::move(b), second, pattern, context);
  ASSERT_EQ(r.waves.size(), 2u);
  EXPECT_EQ(r.waves[0]->source()->info().frames, 700u);
  EXPECT_EQ(r.waves[1]->source()->info().frames, 300u);
  EXPECT_EQ(r.waves[1]->name(), "Take 001");

  // A previous take that failed gives nothing and takes nothing away.
  std::promise<Result> failed;
  failed.set_exception(std::make_exception_ptr(std::runtime_error("Could not create temp file: x")));
  TakeRecord c;
  c.settings = s;
  c.previous = failed.get_future();
  EXPECT_EQ(runTakeTask(std::move(c), second, pattern, context).waves.size(), 1u);
}
