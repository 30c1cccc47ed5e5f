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
  // At 1000 frames a second a millisecond setting equals its number of frames, which the expected
  // lengths below rely on.
  capture.begin(channels, 1000);
  for (std::int64_t at = 0; at < frames; at += 512) {
    // The last block may be short: 1148 frames are two blocks of 512 and one of 124.
    const int n = int(std::min<std::int64_t>(512, frames - at));
    for (int i = 0; i < n; ++i) l[std::size_t(i)] = r[std::size_t(i)] = at + i < onset ? 0.0f : 0.5f * std::sin(0.3f * float(at + i));
    capture.append(ch, n);
  }
  capture.close();
  // Closing does not finish the take at once, so this polls until the capture hands it over.
  // Taking it here also leaves the capture free for the next take.
  for (;;) {
    if (auto t = capture.takeFinished()) return std::move(*t);
    std::this_thread::yield();
  }
}

// Members are destroyed in reverse order, so the capture is gone before the temporary folder it
// records into. Keep home declared first.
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
  // The {R} field is the root key, {n} the note number, {s} the sample number and {1} the first
  // value beside the key, here the velocity. With keysAsNumbers set, key 60 is written as 060.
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
  // Hold and release make 100 + 50 = 150 frames, and the gap of 20 is left out of the wave. Two
  // velocities share a key, so the integer division i / 2 gives roots 60, 60, 61, 61, 62, 62.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(r.waves[i]->name(), names[i]);
    EXPECT_EQ(r.waves[i]->source()->info().frames, 150u) << i;  // held and released
    EXPECT_EQ(r.waves[i]->source()->info().rootKey, 60 + i / 2) << i;
  }
  EXPECT_EQ(ModelTest::soxFramesOf(*r.waves[5], (home / "last.wav").string()), 150);
  // The names differ from the root key on; the base name is the fixed word before it, without the
  // trailing space.
  EXPECT_EQ(r.baseName(), "Synth");
}

TEST_F(TakeTask, WithoutSequenceTheTakeIsOneWaveAfterTheUncollectedOnes) {
  SamplerPreset s;
  s.nameTemplate = "Take {n}";
  const Capture::Take first = record(capture, 1, 700, 0);
  TakeRecord a;
  a.settings = s;
  const NamePattern pattern(s.nameTemplate);
  // A promise stands in for a task that has already ended, so the future handed to the second
  // record is ready when runTakeTask asks for it.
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
  // The earlier waves come first and keep their place, but numbering restarts with each take, so
  // the second wave is also note 001.
  EXPECT_EQ(r.waves[1]->name(), "Take 001");

  // A previous take that failed gives nothing and takes nothing away.
  std::promise<Result> failed;
  // The exception is stored in the future and would be thrown again by get(). The task has to
  // absorb it and still deliver the wave of its own take.
  failed.set_exception(std::make_exception_ptr(std::runtime_error("Could not create temp file: x")));
  TakeRecord c;
  c.settings = s;
  c.previous = failed.get_future();
  EXPECT_EQ(runTakeTask(std::move(c), second, pattern, context).waves.size(), 1u);
}

namespace {

SamplerPreset sixNotes() {
  SamplerPreset s;
  s.mode = SamplerPreset::Mode::MidiGen;
  s.axes = {{{T::Key, 128, 60, 62, 1}, {T::Vel, 128, 0, 127, 2}, {}}};
  s.hold = 100;
  s.release = 50;
  s.gap = 20;
  s.nameTemplate = "Synth {R} {n}-{s} v{1}";
  return s;
}

// Builds a fresh record per call, since a task takes its record by move. The sample rate matches
// the 1000 with which the takes are begun.
TakeRecord recordFor(const SamplerPreset& s) {
  TakeRecord rec;
  rec.settings = s;
  rec.maxBlockSize = 64;
  rec.latency = 128;
  rec.format.sampleRate = 1000;
  return rec;
}

} // namespace

TEST_F(TakeTask, FollowingTheRunningTakeGivesTheWavesOfTheFinishedOne) {
  SamplerPreset whole;
  whole.nameTemplate = "Take {n}";
  // The second case has 128 + 340 + 60 = 528 frames, which ends 60 frames into the 100-frame hold
  // of the third note. The third has 100 frames, fewer than the latency of 128. The last ends
  // exactly on a chunk boundary, with no partial chunk left to deliver.
  struct Case {
    const char* what;
    SamplerPreset settings;
    int channels;
    std::int64_t frames, onset;
  } cases[] = {
      {"six notes", sixNotes(), 2, 128 + 6 * 170, 70},
      {"stopped in the third note", sixNotes(), 1, 128 + 2 * 170 + 60, 70},
      {"stopped before the onset", sixNotes(), 1, 100, 70},
      {"whole, over two chunks", whole, 2, Capture::chunkFrames + 700, 0},
      {"whole, a chunk exactly", whole, 1, Capture::chunkFrames, 0},
  };
  for (const Case& c : cases) {
    const NamePattern pattern(c.settings.nameTemplate);
    auto reader = capture.follow();
    // The async policy forces a thread of its own; a deferred task would start only at get(),
    // after the take had ended, and nothing would be followed live. The lambda refers to locals of
    // this iteration, so get() has to come before they go.
    auto live = std::async(std::launch::async, [&] { return followTake(recordFor(c.settings), *reader, pattern, context); });
    // This returns only once the take has been handed over, so the reader made in the next
    // iteration follows the next take and not this one.
    const Capture::Take take = record(capture, c.channels, c.frames, c.onset);
    const Result followed = live.get();
    // The same take cut after its end serves as the reference, so the test needs no expected names
    // or lengths of its own.
    const Result cut = runTakeTask(recordFor(c.settings), take, pattern, context);
    ASSERT_EQ(followed.waves.size(), cut.waves.size()) << c.what;
    for (std::size_t i = 0; i < cut.waves.size(); ++i) {
      EXPECT_EQ(followed.waves[i]->name(), cut.waves[i]->name()) << c.what;
      EXPECT_EQ(followed.waves[i]->source()->info().frames, cut.waves[i]->source()->info().frames) << c.what << i;
      EXPECT_EQ(followed.waves[i]->source()->info().channels, c.channels) << c.what << i;
    }
  }
}

TEST_F(TakeTask, TheWavesAreWrittenBeforeTheTakeEndsAndCancellingEndsTheTask) {
  const SamplerPreset s = sixNotes();
  const NamePattern pattern(s.nameTemplate);
  std::vector<float> l(512, 0.0f);
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = i < 70 ? 0.0f : 0.5f;
  const float* ch[2] = {l.data(), l.data()};

  // The notes lie in the first chunk: the task is done while the take still runs.
  auto reader = capture.follow();
  auto live = std::async(std::launch::async, [&] { return followTake(recordFor(s), *reader, pattern, context); });
  capture.begin(1, 1000);
  // The <= feeds one block beyond what reaches chunkFrames, so the first chunk is full and can go
  // to the reader although the take is still open.
  for (int at = 0; at <= Capture::chunkFrames; at += 512) capture.append(ch, 512);
  // The take has not been closed yet, so a task that waited for its end would hang here. The two
  // checks that follow confirm that it is still running.
  const Result r = live.get();
  EXPECT_TRUE(capture.recording());
  EXPECT_FALSE(reader->ended());
  ASSERT_EQ(r.waves.size(), 6u);
  EXPECT_EQ(r.waves[0]->source()->info().frames, 150u);
  capture.close();
  // Until the writer has seen the close, a new reader would still follow this take.
  while (!reader->ended()) std::this_thread::yield();

  // A whole take never ends by itself; a cancel ends its task without a wave.
  SamplerPreset whole;
  auto second = capture.follow();
  // The default settings ask for one wave up to the end of the take, so this task cannot finish
  // while the take stays open.
  auto stopped = std::async(std::launch::async, [&] { return followTake(recordFor(whole), *second, pattern, context); });
  capture.begin(1, 1000);
  for (int at = 0; at <= Capture::chunkFrames; at += 512) capture.append(ch, 512);
  while (second->consumed() + second->available() == 0) std::this_thread::yield();
  // Cancelling only after frames have reached the reader makes the cancel hit a take in progress,
  // not one that has yet to begin.
  second->cancel();
  // A cancelled task returns an empty result and does not throw, and get() comes back although the
  // take is closed only afterwards.
  EXPECT_TRUE(stopped.get().waves.empty());
  capture.close();
}
