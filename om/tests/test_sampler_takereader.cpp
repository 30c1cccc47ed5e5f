#include <om/sampler/capture.h>
#include <om/sampler/journal.h>
#include <om/sampler/takereader.h>

#include <kvplug/wave/sink.h>

#include "alloccount.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using OM::Sampling::Capture;
using OM::Sampling::Journal;
using OM::Sampling::TakeReader;

namespace {

// Frame f of channel c: quiet (0.05) before `loud`, then louder values that name the frame, negative
// on the right channel, so a lost, doubled or swapped frame shows.
struct Signal {
  std::int64_t loud = 0;
  float value(std::int64_t f, int c) const {
    const float v = f < loud ? 0.05f : 0.1f + float(f % 50000) / 100000.0f;
    return c ? -v : v;
  }
};

// Feeds frames [from, from + frames) of a signal to the capture in blocks, as the audio thread
// would: from buffers made beforehand, so feeding allocates nothing.
struct Feeder {
  explicit Feeder(int block = 512) : l(std::size_t(block)), r(std::size_t(block)), block(block) {}
  void operator()(Capture& capture, const Signal& signal, std::int64_t from, std::int64_t frames) {
    const float* ch[2] = {l.data(), r.data()};
    for (std::int64_t at = from; at < from + frames; at += block) {
      const int n = int(std::min<std::int64_t>(block, from + frames - at));
      for (int i = 0; i < n; ++i) {
        l[std::size_t(i)] = signal.value(at + i, 0);
        r[std::size_t(i)] = signal.value(at + i, 1);
      }
      capture.append(ch, n);
    }
  }
  std::vector<float> l, r;
  int block;
};

// Every frame the reader hands out, checked against the signal; returns how many were wrong.
struct Checker {
  const Signal& signal;
  int channels;
  std::int64_t next = 0;
  std::int64_t wrong = 0;
  void operator()(const float* const* ch, int frames) {
    for (int i = 0; i < frames; ++i, ++next)
      for (int c = 0; c < channels; ++c)
        if (ch[c][i] != signal.value(next, c)) ++wrong;
  }
};

// A wave sink that checks every frame it is given against the signal.
struct CheckingSink : KVPlug::Wave::Sink {
  explicit CheckingSink(const Signal& s, int channels) : check{s, channels} {}
  void write(const KVPlug::Wave::DataView& view, std::uint32_t offset, std::uint32_t frames) override {
    const float* ch[2] = {view.channel(0) + offset, view.channels() > 1 ? view.channel(1) + offset : nullptr};
    channels = view.channels();
    check(ch, int(frames));
  }
  void begin(const KVPlug::Wave::DataInfo&) override {}
  void end() override {}
  Checker check;
  int channels = 0;
};

struct Home {
  KVTest::TempFolder home{"omtakereader"};
  Capture capture{Journal::recordingsFolder(KVLib::FS::Filename(home.string()))};
};

} // namespace

// One take per row, followed from before its start and read after it ended: each step's frames
// consumed, the level a peak found, and whether more may follow.
TEST(SamplerTakeReader, ReaderStepsConsumeWhatTheySay) {
  enum class Op { Discard, Peak, SkipQuiet, Read };
  struct Step {
    Op op;
    std::int64_t n;
    float level = 0;           // SkipQuiet: the threshold
    std::int64_t consumed;     // total consumed after the step
    bool more;
    float peak = -1;           // Peak: the level expected (-1: not checked)
  };
  struct Case {
    const char* name;
    std::int64_t frames, loud;
    std::vector<Step> steps;
  };
  const float at399 = Signal{300}.value(399, 0);
  const std::vector<Case> cases = {
      {"skipQuiet stops in front of the first louder frame", 1000, 300, {{Op::SkipQuiet, 1000, 0.05f, 300, true}}},
      {"skipQuiet goes no further than asked", 1000, 300, {{Op::SkipQuiet, 120, 0.05f, 120, true}}},
      {"a threshold under the quiet level skips nothing", 1000, 300, {{Op::SkipQuiet, 1000, 0.04f, 0, true}}},
      {"peak takes the largest absolute sample of both channels", 1000, 300,
       {{Op::Discard, 300, 0, 300, true}, {Op::Peak, 100, 0, 400, true, at399}}},
      {"n of zero or below consumes nothing", 1000, 0,
       {{Op::Discard, 0, 0, 0, true}, {Op::Discard, -5, 0, 0, true}, {Op::Peak, 0, 0, 0, true, 0}}},
      {"reading past the end stops at the end", 1000, 0, {{Op::Read, 5000, 0, 1000, false}, {Op::Discard, 10, 0, 1000, false}}},
      {"a take of two whole chunks reads whole", 2 * Capture::chunkFrames, 0,
       {{Op::Read, 3 * Capture::chunkFrames, 0, 2 * Capture::chunkFrames, false}}},
      {"pieces across a chunk boundary", Capture::chunkFrames + 10, 0,
       {{Op::Discard, Capture::chunkFrames - 5, 0, Capture::chunkFrames - 5, true},
        {Op::Read, 10, 0, Capture::chunkFrames + 5, true},
        {Op::Read, 10, 0, Capture::chunkFrames + 10, false}}},
      {"a quiet take skips to its end", 700, 700, {{Op::SkipQuiet, 1000, 0.05f, 700, false}}},
  };
  Home h;
  Feeder feed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Signal signal{c.loud};
    auto reader = h.capture.follow();
    ASSERT_TRUE(h.capture.begin(2, 48000));
    feed(h.capture, signal, 0, c.frames);
    h.capture.close();
    Checker check{signal, 2};
    for (const Step& s : c.steps) {
      bool more = false;
      float level = 0;
      std::int64_t count = 0;
      const std::int64_t before = reader->consumed();
      switch (s.op) {
        case Op::Discard: more = reader->discard(s.n); break;
        case Op::Peak: more = reader->peak(s.n, level); break;
        case Op::SkipQuiet: more = reader->skipQuiet(s.n, s.level); break;
        case Op::Read:
          check.next = before;
          more = reader->read(s.n, std::ref(check), count);
          EXPECT_EQ(count, reader->consumed() - before);
          break;
      }
      EXPECT_EQ(reader->consumed(), s.consumed);
      EXPECT_EQ(more, s.more);
      if (s.peak >= 0) {
        EXPECT_EQ(level, s.peak);
      }
    }
    EXPECT_EQ(check.wrong, 0);
    // Once the writer is done with the take, the reader holds the rest of it; and the next row's
    // reader follows the next take, not this one.
    while (!h.capture.takeFinished()) std::this_thread::yield();
    EXPECT_EQ(reader->available(), c.frames - reader->consumed());
    EXPECT_TRUE(reader->ended());
    EXPECT_EQ(reader->channels(), 2);
  }
}

// A reader that joins mid-take still starts at the take's first frame; one made while nothing
// runs follows the next take, and each reader ends with its own take.
TEST(SamplerTakeReader, FollowersStartAtTheTakesFirstFrameAndEndWithIt) {
  Home h;
  Feeder feed;
  const Signal signal{0};
  ASSERT_TRUE(h.capture.begin(1, 44100));
  feed(h.capture, signal, 0, 3 * Capture::chunkFrames);
  while (h.capture.journaledFrames() < 3 * Capture::chunkFrames) std::this_thread::yield();
  auto late = h.capture.follow();  // the writer has this take: it is handed over from its start
  auto unheld = h.capture.follow();
  unheld.reset();  // a reader nobody holds is not fed
  feed(h.capture, signal, 3 * Capture::chunkFrames, 100);
  h.capture.close();
  while (!h.capture.takeFinished()) std::this_thread::yield();

  auto next = h.capture.follow();  // nothing runs: the next take
  ASSERT_TRUE(h.capture.begin(2, 44100));
  feed(h.capture, signal, 0, 500);
  h.capture.close();

  CheckingSink a(signal, 1);
  std::int64_t count = 0;
  EXPECT_FALSE(late->writeTo(10 * Capture::chunkFrames, a, count));
  EXPECT_EQ(count, 3 * Capture::chunkFrames + 100);
  EXPECT_EQ(a.check.next, count);
  EXPECT_EQ(a.check.wrong, 0);
  EXPECT_EQ(a.channels, 1);
  EXPECT_EQ(late->channels(), 1);
  EXPECT_EQ(late->serial(), 1u);

  Checker b{signal, 2};
  count = 0;
  EXPECT_FALSE(next->read(10 * Capture::chunkFrames, std::ref(b), count));
  EXPECT_EQ(count, 500);
  EXPECT_EQ(b.wrong, 0);
  EXPECT_EQ(next->channels(), 2);
  EXPECT_EQ(next->serial(), 2u);
}

// The audio thread records while another thread reads the same take as it grows, with a sink
// that holds on to its first piece until the whole take has been recorded and handed over: the
// audio thread allocates nothing and waits for nobody, and the reader still gets every frame.
TEST(SamplerTakeReader, ASlowReaderNeverHoldsUpTheAudioThread) {
  Home h;
  const Signal signal{0};
  const std::int64_t total = 20 * std::int64_t(Capture::chunkFrames) + 333;
  auto reader = h.capture.follow();
  Feeder feed(4096);
  std::latch recorded(1);
  Checker check{signal, 2};
  std::int64_t count = 0;
  bool more = true;
  std::thread readerThread([&] {
    more = reader->read(total + 1, [&](const float* const* ch, int frames) {
      if (check.next == 0) recorded.wait();
      check(ch, frames);
    }, count);
  });

  int allocations = -1;
  bool begun = false;
  std::thread audio([&] {
    allocations = AllocationCount::allocationsDuring([&] {
      begun = h.capture.begin(2, 48000);
      if (!begun) return;
      for (std::int64_t at = 0; at < total; at += 4096) {
        // Paced by the pool only, which the writer refills while the reader is stuck.
        while (h.capture.freeBlocks() < 2) std::this_thread::yield();
        feed(h.capture, signal, at, std::min<std::int64_t>(4096, total - at));
      }
      h.capture.close();
    });
  });
  audio.join();
  if (!begun) {
    reader->cancel();
    recorded.count_down();
    readerThread.join();
  }
  ASSERT_TRUE(begun);
  std::optional<Capture::Take> take;
  while (!(take = h.capture.takeFinished())) std::this_thread::yield();
  recorded.count_down();
  readerThread.join();

  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(take->dropped, 0);
  EXPECT_FALSE(more);
  EXPECT_EQ(count, total);
  EXPECT_EQ(check.wrong, 0);
  EXPECT_EQ(reader->available(), 0);
}

// A reader waiting for frames that will never come is woken by a cancel, or by the capture
// going away, and says nothing more follows.
TEST(SamplerTakeReader, AWaitingReaderIsWokenByCancelOrByTheCaptureGoing) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "capture gone");
    auto h = std::make_unique<Home>();
    auto reader = h->capture.follow();
    ASSERT_TRUE(h->capture.begin(2, 48000));
    Feeder feed;
    feed(h->capture, Signal{0}, 0, Capture::chunkFrames);  // one chunk of a take never closed
    bool more = true;
    std::thread waiting([&] { more = reader->discard(2 * Capture::chunkFrames); });
    while (reader->consumed() < Capture::chunkFrames) std::this_thread::yield();
    if (cancel)
      reader->cancel();
    else
      h.reset();
    waiting.join();
    EXPECT_FALSE(more);
    EXPECT_EQ(reader->consumed(), Capture::chunkFrames);
    EXPECT_EQ(reader->ended(), !cancel);
  }
}
