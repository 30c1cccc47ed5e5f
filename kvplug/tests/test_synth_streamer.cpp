#include "alloccount.h"
#include "wavetest.h"

#include <kvplug/sample/converter.h>
#include <kvplug/synth/interpolators.h>
#include <kvplug/synth/streamer.h>

#include <kvlib/async/future.h>
#include <kvlib/async/scheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace KVPlug::Wave;
using KVLib::Async::Scheduler;
using Handle = Streamer::Handle;
using HandlePtr = Streamer::HandlePtr;
using Mode = SegmentBase::Mode;

namespace {

// Waits until done answers true, or a generous while by the clock has passed: the streamer's
// thread may be slow to run on a busy machine, and a count of naps would give up after however
// long they happened to take.
template <class F>
void eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

const KVPlug::Sample::ConverterImpl<KVPlug::Sample::TFloatLoader<KVLib::IO::LE, float>> f32;
const KVPlug::Sample::ConverterImpl<KVPlug::Sample::TPCMLoader<KVLib::IO::LE, 2>> s16;

// Frames held in memory as 32-bit floats, frame f of channel c holding f + c / 2 unless given.
// It can be made to fail from a frame on, or to hold fewer frames than it is asked for.
class MemoryStream : public Stream {
public:
  MemoryStream(std::uint32_t frames, std::uint32_t channels)
      : Stream(channels, f32), reads(frames), m_frames(frames) {
    m_bytes.resize(std::size_t(frames) * channels);
    for (std::uint32_t f = 0; f < frames; ++f)
      for (std::uint32_t c = 0; c < channels; ++c) m_bytes[std::size_t(f) * channels + c] = float(f) + 0.5f * float(c);
  }
  explicit MemoryStream(const std::vector<float>& mono)
      : Stream(1, f32), reads(mono.size()), m_frames(std::uint32_t(mono.size())), m_bytes(mono) {}

  using Stream::insert;
  Frames insert(Cursor&, StreamBuffer& buffer, const KVPlug::Sample::Converter& converter, std::uint32_t position,
                std::uint32_t start, std::uint32_t frames, bool reverse) override {
    ++calls;
    for (std::uint32_t f = start; f < start + frames && f < m_frames; ++f) ++reads[f];
    if (start + frames > failFrom) throw std::runtime_error("device gone");
    const std::uint32_t have = start < m_frames ? std::min(frames, m_frames - start) : 0;
    buffer.write(reinterpret_cast<const std::uint8_t*>(m_bytes.data() + std::size_t(start) * channels()),
                 std::size_t(have) * channels() * 4, converter, 0, channels(), position, reverse);
    return Frames(have);
  }

  std::atomic<int> calls{0};
  // How often each frame was asked for.
  std::vector<std::atomic<int>> reads;
  std::uint32_t failFrom = 0xFFFFFFFFu;

private:
  std::uint32_t m_frames;
  std::vector<float> m_bytes;
};

// A device that never answers.
class StalledStream : public Stream {
public:
  StalledStream() : Stream(1, f32) {}
  using Stream::insert;
  Frames insert(Cursor&, StreamBuffer&, const KVPlug::Sample::Converter&, std::uint32_t, std::uint32_t, std::uint32_t,
                bool) override {
    m_promise = KVLib::Async::Promise<std::uint32_t>();
    return m_promise.getFuture();
  }

private:
  KVLib::Async::Promise<std::uint32_t> m_promise;
};

SegmentBase seg(std::uint32_t start, std::uint32_t end, Mode mode, std::int32_t repeats = 0, std::uint32_t xfade = 0) {
  SegmentBase s(start, end, mode);
  s.repeats = repeats;
  s.xfade = xfade;
  return s;
}

// The calling thread as a voice worker: a scheduler that waits in the streamer.
struct Voice {
  explicit Voice(Streamer& s) : scheduler(s), scope(scheduler) {}
  Scheduler scheduler;
  Scheduler::Scope scope;
};

// Everything the ring delivers, channel `c`, until the stream ends or `limit` frames came.
std::vector<float> drain(const HandlePtr& h, std::uint32_t chunk, std::size_t limit = 100000, int c = 0) {
  std::vector<float> out;
  for (;;) {
    auto [ring, ended] = Handle::wait(h, chunk).get();
    if (!ring) break;
    const std::uint32_t tail = Handle::tail(h);
    for (std::uint32_t p = Handle::head(h); p < tail && out.size() < limit; ++p)
      out.push_back(ring->channel(c)[p & ring->mask()]);
    Handle::setHead(h, tail);
    if (ended || out.size() >= limit) break;
  }
  return out;
}

std::vector<float> run(std::initializer_list<std::pair<int, int>> pieces) {
  std::vector<float> v;
  for (auto [from, to] : pieces) {
    if (from <= to)
      for (int f = from; f <= to; ++f) v.push_back(float(f));
    else
      for (int f = from; f >= to; --f) v.push_back(float(f));
  }
  return v;
}

} // namespace

TEST(Streamer, PoolOfHandles) {
  Streamer streamer(2, 64, 3);
  EXPECT_EQ(streamer.bufferFrames(), 64u);
  auto stream = std::make_shared<MemoryStream>(1000, 1);
  std::vector<HandlePtr> open;
  for (int i = 0; i < 3; ++i) open.push_back(streamer.open({0, 1000}, {}, stream, 0, 2, 1));
  for (auto& h : open) ASSERT_TRUE(h);
  // Every buffer in use: no handle, and nothing thrown (a note start on the audio thread).
  EXPECT_FALSE(streamer.open({0, 1000}, {}, stream, 0, 2, 1)) << "a fourth stream opened";
  open.pop_back();
  EXPECT_TRUE(streamer.open({0, 1000}, {}, stream, 0, 2, 1));

  // Streams that cannot start give no handle and take none from the pool.
  EXPECT_FALSE(streamer.open({5, 5}, {}, stream, 5, 2, 1));
  EXPECT_FALSE(streamer.open({5, 10}, {}, stream, 11, 2, 1));
  EXPECT_FALSE(streamer.open({5, 10}, {}, stream, 4, 2, 1));
  EXPECT_FALSE(streamer.open({5, 10}, {}, nullptr, 5, 2, 1));
}

TEST(Streamer, BufferSizeMustBeAPowerOfTwo) {
  EXPECT_THROW(Streamer(2, 100), std::invalid_argument);
  Streamer engineDefault(1);
  EXPECT_EQ(engineDefault.bufferFrames(), 16384u);
  EXPECT_EQ(engineDefault.maxHandles(), 1u);
}

TEST(Streamer, WaitErrorsAndTheEmptyHandle) {
  Streamer streamer(1, 64);
  Voice voice(streamer);
  HandlePtr none;
  auto [ring, ended] = Handle::wait(none, 10).get();
  EXPECT_EQ(ring, nullptr);
  EXPECT_TRUE(ended);
  EXPECT_EQ(Handle::maxRequest(none), 0u);
  EXPECT_EQ(Handle::capacity(none), 0u);

  auto h = streamer.open({0, 1000}, {}, std::make_shared<StalledStream>(), 0, 4, 1);
  EXPECT_EQ(Handle::maxRequest(h), 60u);
  EXPECT_EQ(Handle::margin(h), 4u);
  EXPECT_EQ(Handle::capacity(h), 64u);
  // The caller's faults fail the wait rather than throw: it is made on the audio thread.
  Streamer::Wait tooMuch, twice;
  EXPECT_NO_THROW(tooMuch = Handle::wait(h, 60));
  EXPECT_TRUE(tooMuch.failed());
  EXPECT_THROW((void)tooMuch.get(), std::invalid_argument);
  auto first = Handle::wait(h, 59);
  EXPECT_NO_THROW(twice = Handle::wait(h, 10));
  ASSERT_TRUE(twice.failed());
  try {
    (void)twice.get();
    FAIL() << "waited twice";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Already waiting?");
  }
}

TEST(Streamer, PollWithoutWaitsAndPastItsDeadline) {
  Streamer streamer(1, 64);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(streamer.poll(KVLib::Async::noDeadline));  // nothing waits: at once
  auto h = streamer.open({0, 1000}, {}, std::make_shared<StalledStream>(), 0, 2, 1);
  Voice voice(streamer);
  auto f = Handle::wait(h, 10);
  EXPECT_TRUE(streamer.poll(KVLib::Async::deadlineAfter(std::chrono::milliseconds(30))));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
  EXPECT_FALSE(f.available());
}

// A disk that answers only once let: every read waits on the streamer's thread until then.
class GatedStream : public MemoryStream {
public:
  using MemoryStream::MemoryStream;
  using Stream::insert;
  Frames insert(Cursor& cursor, StreamBuffer& buffer, const KVPlug::Sample::Converter& converter,
                std::uint32_t position, std::uint32_t start, std::uint32_t frames, bool reverse) override {
    entered = true;
    while (!gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return MemoryStream::insert(cursor, buffer, converter, position, start, frames, reverse);
  }
  std::atomic<bool> gate{false};
  std::atomic<bool> entered{false};
};

// A disk that holds the streamer's thread once `hold` opens it, until `let` (at the latest when
// this goes, before the streamer it holds).
struct HeldThread {
  std::shared_ptr<GatedStream> slow = std::make_shared<GatedStream>(100000, 1);
  HandlePtr handle;
  ~HeldThread() { let(); }
  // Whether the streamer's thread is held in the disk's read.
  bool hold(Streamer& streamer) {
    handle = streamer.open({0, 100000}, {}, slow, 0, 2, 1);
    eventually([&] { return slow->entered.load(); });
    return slow->entered;
  }
  void let() { slow->gate = true; }
};

// At a deadline a wait whose frames have not come completes with silence and the tail the
// voice sees moves on to what it wanted; the frames it skipped are written behind it when they
// come, so it reads on in time. A run of the waiting thread's scheduler ends at its deadline.
TEST(Streamer, ExpiredWaitsPlaySilenceAndTheStreamSkipsAhead) {
  Streamer streamer(1, 1024);
  auto stream = std::make_shared<GatedStream>(100000, 1);
  auto h = streamer.open({0, 100000}, {}, stream, 0, 2, 1);
  Voice voice(streamer);
  auto f = Handle::wait(h, 100);
  voice.scheduler.run(KVLib::Async::deadlineAfter(std::chrono::milliseconds(5)));
  EXPECT_FALSE(f.available());
  // Bound to its reader or not yet, the stream's wait expires.
  std::size_t expired = 0;
  for (int i = 0; i < 2000 && expired == 0; ++i) {
    streamer.poll(KVLib::Async::deadlineAfter(std::chrono::milliseconds(1)));
    expired = streamer.expireWaits();
  }
  ASSERT_EQ(expired, 1u);
  ASSERT_TRUE(f.available());
  auto [ring, ended] = f.get();
  ASSERT_NE(ring, nullptr);
  EXPECT_FALSE(ended);
  EXPECT_EQ(Handle::tail(h), 100u);
  for (std::uint32_t p = 0; p < 100; ++p) EXPECT_EQ(ring->channel(0)[p & ring->mask()], 0.0f);
  EXPECT_EQ(streamer.expireWaits(), 0u);  // nothing waits now
  Handle::setHead(h, 100);
  stream->gate = true;
  EXPECT_EQ(drain(h, 50, 200), run({{100, 299}}));
}

// A disk that answers once let, and then only for reads that start below `limit`: a read from
// there on never answers, so the reader's tail stays at the end of the first read that
// reaches `limit`, wherever its reads happen to fall.
class LimitedStream : public GatedStream {
public:
  LimitedStream(std::uint32_t frames, std::uint32_t limit) : GatedStream(frames, 1), m_limit(limit) {}
  using Stream::insert;
  Frames insert(Cursor& cursor, StreamBuffer& buffer, const KVPlug::Sample::Converter& converter,
                std::uint32_t position, std::uint32_t start, std::uint32_t frames, bool reverse) override {
    if (start < m_limit) return GatedStream::insert(cursor, buffer, converter, position, start, frames, reverse);
    m_never = KVLib::Async::Promise<std::uint32_t>();
    return m_never.getFuture();
  }

private:
  std::uint32_t m_limit;
  KVLib::Async::Promise<std::uint32_t> m_never;
};

// After an expired wait the voice sees silence as far as it wanted, even the most the ring can
// give; once the stream's frames come it sees only those the reader has written, never the
// ring's unwritten rest (which the reader may be writing at that moment). Both with the stream
// bound to its reader and with the streamer's thread held, so that it is bound only after the
// voice has moved on.
TEST(Streamer, AfterSilenceOnlyWrittenFramesAreSeen) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "bound late" : "bound");
    Streamer streamer(2, 1024);
    HeldThread thread;
    if (held) {
      ASSERT_TRUE(thread.hold(streamer));
    }
    // Reads are at most 512 frames here, so the reader stops short of the silence's end (1021).
    auto stream = std::make_shared<LimitedStream>(100000, 256);
    auto h = streamer.open({0, 100000}, {}, stream, 0, 2, 1);
    Voice voice(streamer);
    auto f = Handle::wait(h, Handle::maxRequest(h) - 1);
    std::size_t expired = 0;
    for (int i = 0; i < 2000 && expired == 0; ++i) {
      streamer.poll(KVLib::Async::deadlineAfter(std::chrono::milliseconds(1)));
      expired = streamer.expireWaits();
    }
    ASSERT_EQ(expired, 1u);
    (void)f.get();
    EXPECT_EQ(Handle::tail(h), Handle::maxRequest(h) - 1);
    // The voice played on through silence.
    Handle::setHead(h, 100);
    stream->gate = true;
    auto w = Handle::wait(h, 50);
    thread.let();
    auto [ring, ended] = w.get();
    ASSERT_NE(ring, nullptr);
    // The wait returns with the first frames written; the reader goes on past the limit. Where
    // it stops depends on how its reads fell, so only the written frames are checked, not an
    // exact tail. Bounded by the clock, not by a count of polls: an idle poll returns at once.
    std::uint32_t tail = Handle::tail(h);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tail < 256 && std::chrono::steady_clock::now() < until) {
      if (!streamer.poll(KVLib::Async::deadlineAfter(std::chrono::milliseconds(1))))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      tail = Handle::tail(h);
    }
    EXPECT_GE(tail, 256u);
    EXPECT_LT(tail, Handle::maxRequest(h) - 1);
    for (std::uint32_t p = 100; p < tail; ++p) ASSERT_EQ(ring->channel(0)[p & ring->mask()], float(p)) << p;
  }
}

// A disk that holds the streamer's thread keeps a later stream from being taken up at all: its
// waits expire all the same, the voice moves on through silence, and the reader bound at last
// starts where the voice has got to.
TEST(Streamer, AStreamNotTakenUpYetSkipsAheadToo) {
  Streamer streamer(2, 1024);
  HeldThread thread;
  ASSERT_TRUE(thread.hold(streamer));
  auto stream = std::make_shared<MemoryStream>(100000, 1);
  auto h = streamer.open({0, 100000}, {}, stream, 0, 2, 1);
  Voice voice(streamer);
  for (std::uint32_t wanted : {100u, 200u, 300u}) {
    SCOPED_TRACE(wanted);
    auto f = Handle::wait(h, 100);
    ASSERT_FALSE(f.available());
    EXPECT_EQ(streamer.expireWaits(), 1u);
    ASSERT_TRUE(f.available());
    auto [ring, ended] = f.get();
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ended);
    EXPECT_EQ(Handle::tail(h), wanted);
    EXPECT_EQ(Handle::head(h), wanted - 100);
    Handle::setHead(h, wanted);
  }
  thread.let();
  EXPECT_EQ(drain(h, 50, 200), run({{300, 499}}));
}

// Reading a wave of frames 0, 1, 2, ... through its loop: the ring holds the frame numbers in
// the order the voice plays them.
struct LoopCase {
  const char* name;
  Range range;
  SegmentBase loop;
  std::uint32_t start;
  int direction;
  std::vector<float> expected;
  std::size_t limit = 100000;
};

TEST(StreamReader, LoopsInBothReadingDirections) {
  const LoopCase cases[] = {
      {"no loop", {0, 12}, {}, 0, 1, run({{0, 11}})},
      {"start inside the range", {0, 12}, {}, 5, 1, run({{5, 11}})},
      {"forward loop twice more", {0, 12}, seg(4, 8, Mode::Forward, 2), 0, 1, run({{0, 7}, {4, 7}, {4, 7}, {8, 11}})},
      {"endless forward loop", {0, 12}, seg(4, 8, Mode::Forward), 0, 1, run({{0, 7}, {4, 7}, {4, 7}, {4, 7}}), 20},
      {"bidirectional turns at both ends", {0, 12}, seg(4, 8, Mode::Bidirectional, 3), 0, 1,
       run({{0, 7}, {7, 4}, {4, 7}, {7, 0}})},
      {"backward loop read forward", {0, 12}, seg(4, 8, Mode::Backward, 2), 0, 1, run({{0, 7}, {7, 4}, {7, 0}})},
      {"reversed", {0, 12}, {}, 12, -1, run({{11, 0}})},
      {"forward loop read reversed", {0, 12}, seg(4, 8, Mode::Forward, 2), 12, -1, run({{11, 4}, {7, 4}, {7, 0}})},
      {"backward loop read reversed", {0, 12}, seg(4, 8, Mode::Backward, 2), 12, -1, run({{11, 4}, {4, 7}, {4, 11}})},
      {"loop before the range", {6, 12}, seg(2, 5, Mode::Forward), 6, 1, run({{6, 11}})},
      {"loop after a reversed range", {0, 6}, seg(7, 9, Mode::Forward), 6, -1, run({{5, 0}})},
      {"slice replaces the range", {0, 12}, seg(3, 9, Mode::Slice), 3, 1, run({{3, 8}})},
      {"loop reaching past the range", {0, 10}, seg(4, 14, Mode::Forward), 0, 1, run({{0, 9}})},
  };
  auto stream = std::make_shared<MemoryStream>(100, 2);
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t frames : {16u, 64u}) {  // the ring wraps many times, or never
      Streamer streamer(1, frames);
      Voice voice(streamer);
      auto h = streamer.open(c.range, c.loop, stream, c.start, 2, c.direction);
      ASSERT_TRUE(h);
      EXPECT_EQ(drain(h, 5, c.limit), c.expected);
    }
  }
}

TEST(StreamReader, BothChannelsAndTheRangeEndPadding) {
  Streamer streamer(1, 64);
  Voice voice(streamer);
  auto stream = std::make_shared<MemoryStream>(100, 2);
  auto h = streamer.open({10, 30}, {}, stream, 10, 3, 1);
  std::vector<float> right = drain(h, 8, 100000, 1);
  ASSERT_EQ(right.size(), 20u);
  for (std::size_t i = 0; i < right.size(); ++i) EXPECT_EQ(right[i], float(10 + i) + 0.5f);
  // The margin frames after the last one are silent, so an interpolating voice reads zeros.
  auto [ring, ended] = Handle::wait(h, 8).get();
  ASSERT_TRUE(ended);
  const std::uint32_t tail = Handle::tail(h);
  EXPECT_EQ(tail, 20u);
  for (std::uint32_t p = tail; p < tail + 3; ++p)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(ring->channel(c)[p & ring->mask()], 0.0f);
}

TEST(StreamReader, LoopCrossfadeMatchesTheSampleFetch) {
  // A noise-like wave, so that any misplaced frame shows.
  std::vector<float> wave(400);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = float(std::sin(double(i) * 0.37) + 0.3 * std::cos(double(i) * 1.91));
  const SegmentBase loop = seg(100, 200, Mode::Forward, 0, 20);
  const KVPlug::Synth::SampleChannel channel(wave.data(), std::uint32_t(wave.size()));
  const KVPlug::Synth::LoopCrossfade xf(loop);

  struct Case {
    const char* name;
    std::uint32_t start;
    int direction;
    SegmentBase loop;
  };
  // Read reversed from frame 220, the first block ends where the window does and spans it.
  for (const Case& c : {Case{"forward", 0, 1, loop}, Case{"reversed", 400, -1, loop},
                        Case{"reversed from the window's end", 220, -1, loop}}) {
    SCOPED_TRACE(c.name);
    Streamer streamer(1, 256);
    Voice voice(streamer);
    auto h = streamer.open({0, c.start == 220 ? 220u : 400u}, c.loop, std::make_shared<MemoryStream>(wave), c.start,
                           2, c.direction);
    const std::vector<float> got = drain(h, 50, 700);
    ASSERT_EQ(got.size(), 700u);
    // The frame played at each step, crossfaded as the sample oscillators fetch it.
    std::vector<float> expected;
    if (c.direction > 0) {
      for (std::uint32_t f = 0; f < 200; ++f) expected.push_back(KVPlug::Synth::fetchSample(channel, f, xf));
      while (expected.size() < 700)
        for (std::uint32_t f = 100; f < 200 && expected.size() < 700; ++f)
          expected.push_back(KVPlug::Synth::fetchSample(channel, f, xf));
    } else {
      // Read reversed, the loop jumps from its start to its end.
      for (std::uint32_t f = c.start; f-- > 100;) expected.push_back(KVPlug::Synth::fetchSample(channel, f, xf));
      while (expected.size() < 700)
        for (std::uint32_t f = 200; f-- > 100 && expected.size() < 700;)
          expected.push_back(KVPlug::Synth::fetchSample(channel, f, xf));
    }
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_FLOAT_EQ(got[i], expected[i]) << "at " << i;
  }

  // Only a crossfade reads the frames before the loop start a second time, for the loop's end.
  // (How the reads are cut into calls depends on timing; which frames they cover does not.)
  Streamer streamer(2, 256);
  Voice voice(streamer);
  auto stream = std::make_shared<MemoryStream>(wave);
  auto h = streamer.open({0, 400}, seg(100, 200, Mode::Forward, 1), stream, 0, 2, 1);
  EXPECT_EQ(drain(h, 50).size(), 500u);
  auto stream2 = std::make_shared<MemoryStream>(wave);
  auto h2 = streamer.open({0, 400}, seg(100, 200, Mode::Forward, 1, 10), stream2, 0, 2, 1);
  EXPECT_EQ(drain(h2, 50).size(), 500u);
  for (std::uint32_t f = 90; f < 100; ++f) {
    EXPECT_EQ(stream->reads[f], 1) << f;
    EXPECT_GE(stream2->reads[f], 2) << f;
  }
}

TEST(StreamReader, SourcePositionsAcrossALoopJump) {
  Streamer streamer(1, 1024);
  Voice voice(streamer);
  auto h = streamer.open({0, 1000}, seg(100, 600, Mode::Forward), std::make_shared<MemoryStream>(1000, 1), 50, 2, 1);
  const std::vector<float> got = drain(h, 600, 700);
  ASSERT_EQ(got.size(), 700u);
  ASSERT_EQ(got[550], 100.0f);
  // Ring position p holds frame got[p - 50].
  for (std::uint32_t p : {50u, 120u, 599u, 600u, 601u, 650u, 700u, 749u})
    EXPECT_EQ(Handle::sourcePosition(h, p), std::uint32_t(got[p - 50])) << "ring position " << p;
  EXPECT_EQ(Handle::sourcePosition(h, 10), 0u);  // before the first frame read
}

TEST(StreamReader, ChangingTheLoopWhileReading) {
  Streamer streamer(1, 64);
  Voice voice(streamer);
  auto h = streamer.open({0, 40}, seg(4, 8, Mode::Forward), std::make_shared<MemoryStream>(100, 1), 0, 2, 1);
  std::vector<float> got = drain(h, 10, 30);
  Handle::setLoop(h, seg(20, 24, Mode::Forward, 1));
  const std::vector<float> rest = drain(h, 10);
  got.insert(got.end(), rest.begin(), rest.end());
  // Endless passes of the first loop, then from where it is to the new loop, once round it,
  // and on to the end.
  const std::vector<float> tailPart = run({{20, 23}, {20, 39}});
  ASSERT_GE(got.size(), tailPart.size());
  EXPECT_TRUE(std::equal(tailPart.rbegin(), tailPart.rend(), got.rbegin()));
  EXPECT_EQ(got[0], 0.0f);
}

// A read that fails, or a source shorter than its range, ends the stream with silence: the
// voice is told the stream ended instead of waiting for ever.
TEST(StreamReader, FailedAndShortReadsEndTheStream) {
  struct Case {
    const char* name;
    std::uint32_t frames;
    std::uint32_t failFrom;
    int direction;
    std::size_t heard;
  };
  for (const Case& c : {Case{"device fails", 1000, 300, 1, 300}, Case{"file shorter than described", 250, ~0u, 1, 250},
                        Case{"fails reversed", 1000, 700, -1, 0}, Case{"shorter, reversed", 250, ~0u, -1, 0}}) {
    SCOPED_TRACE(c.name);
    Streamer streamer(1, 1024);
    Voice voice(streamer);
    auto stream = std::make_shared<MemoryStream>(c.frames, 1);
    stream->failFrom = c.failFrom;
    auto h = streamer.open({0, 1000}, {}, stream, c.direction > 0 ? 0 : 1000, 4, c.direction);
    const std::vector<float> got = drain(h, 200);
    if (c.direction > 0) {
      // How much arrives before the failure depends on how the streamer cut its reads (a
      // failed read loses its whole block), but never more than the device gave, and in order.
      ASSERT_LE(got.size(), c.heard);
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], float(i));
    }
    auto [ring, ended] = Handle::wait(h, 200).get();
    EXPECT_TRUE(ended);
    const std::uint32_t tail = Handle::tail(h);
    for (std::uint32_t p = tail; p < tail + 4; ++p) EXPECT_EQ(ring->channel(0)[p & ring->mask()], 0.0f);
  }
}

class StreamFile : public KVTest::TempDir {};

TEST_F(StreamFile, ReadsAStoredFile) {
  // 16-bit stereo, frame f = (f, -f).
  std::string bytes;
  for (int f = 0; f < 5000; ++f)
    for (int c = 0; c < 2; ++c) {
      const auto v = std::int16_t(c ? -f : f);
      bytes.append(reinterpret_cast<const char*>(&v), 2);
    }
  writeFile("wave.raw", "HEADER" + bytes);
  auto stream = std::make_shared<StreamImpl>(path("wave.raw"), DataLocation(6), 2, s16);
  {
    Streamer streamer(2, 1024);
    Voice voice(streamer);
    auto h = streamer.open({1000, 6000}, seg(3000, 4000, Mode::Forward, 1), stream, 1000, 8, 1);
    const std::vector<float> left = drain(h, 300);
    // Once round the loop, then on until the file ends, 1000 frames before the range does.
    ASSERT_EQ(left.size(), 5000u);
    for (std::size_t i = 0; i < left.size(); ++i) {
      const int f = i < 3000 ? int(1000 + i) : int(i);
      ASSERT_EQ(left[i], float(f) / 32768.0f) << "at " << i;
    }
  }
}

// A worker of the engine takes a list made for it ahead, with the system out of memory; without
// one, or past the lists a thread may hold, it shares the common list and nothing throws.
TEST(Streamer, AReservedWaitListIsTakenWithoutMakingAnything) {
  Streamer streamer(2, 4096);
  std::thread([&] {
    bool installed = true;
    AllocationCount::refuseDuring([&] { installed = streamer.installReservedWaitList(); });
    EXPECT_FALSE(installed) << "none reserved";
  }).join();
  streamer.reserveWaitLists(2);
  std::thread([&] {
    bool installed = false;
    int made = -1;
    AllocationCount::refuseDuring(
        [&] { made = AllocationCount::allocationsDuring([&] { installed = streamer.installReservedWaitList(); }); });
    EXPECT_TRUE(installed);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(streamer.installReservedWaitList()) << "a second call keeps the list";
    streamer.removeWaitList();
  }).join();

  // Sixteen streamers' lists on one thread, no more.
  std::thread([] {
    std::vector<std::unique_ptr<Streamer>> many;
    for (int i = 0; i < 17; ++i) {
      many.push_back(std::make_unique<Streamer>(1, 256));
      many.back()->reserveWaitLists(1);
    }
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(many[std::size_t(i)]->installReservedWaitList()) << i;
    EXPECT_FALSE(many[16]->installReservedWaitList());
    EXPECT_THROW(many[16]->installWaitList(), std::length_error);
    // A streamer that goes frees its place on the thread.
    many.erase(many.begin());
    EXPECT_TRUE(many[15]->installReservedWaitList());
    for (auto& s : many) s->removeWaitList();
  }).join();
}

TEST(Streamer, WaitsCompleteOnlyOnTheWaitingThread) {
  Streamer streamer(2, 4096);
  streamer.installWaitList();
  Voice voice(streamer);
  auto stream = std::make_shared<MemoryStream>(10000, 1);
  auto gated = std::make_shared<GatedStream>(10000, 1);
  std::atomic<int> step{0};
  std::atomic<bool> otherDone{false};
  std::thread other([&] {
    streamer.installWaitList();
    Scheduler scheduler(streamer);
    Scheduler::Scope scope(scheduler);
    auto theirs = streamer.open({0, 10000}, {}, stream, 0, 2, 1);
    auto [ring, ended] = Handle::wait(theirs, 30).get();
    EXPECT_NE(ring, nullptr);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    // The main thread's frames arrive meanwhile: polling on and on here never completes its wait.
    for (int i = 0; i < 5; ++i) streamer.poll(KVLib::Async::deadlineAfter(std::chrono::milliseconds(5)));
    streamer.removeWaitList();
    otherDone = true;
  });
  while (step.load() != 1) std::this_thread::yield();
  // Its disk holds back until the other thread polls: this wait cannot be ready at once.
  auto mine = streamer.open({0, 10000}, {}, gated, 0, 2, 1);
  auto pending = Handle::wait(mine, 3000);
  ASSERT_FALSE(pending.available());
  gated->gate = true;
  step = 2;
  other.join();
  ASSERT_TRUE(otherDone);
  EXPECT_FALSE(pending.available());
  auto [ring, ended] = pending.get();
  EXPECT_NE(ring, nullptr);
  EXPECT_GE(Handle::tail(mine), 3000u);
  streamer.removeWaitList();
}

// Reading ahead is counted in frames: unasked, the streamer fills the ring up to what it can
// hold beside the margin, and once a quarter of that has played it fills it again, however
// small the steps the voice moved in.
TEST(Streamer, ReadsAheadAsFarAsTheRingHolds) {
  Streamer streamer(1, 4096);
  auto stream = std::make_shared<MemoryStream>(100000, 1);
  auto h = streamer.open({0, 100000}, {}, stream, 0, 2, 1);
  Voice voice(streamer);
  const auto filledTo = [&](std::uint32_t tail) {
    eventually([&] { return Handle::tail(h) >= tail; });
    return Handle::tail(h);
  };
  ASSERT_EQ(filledTo(4094), 4094u);
  for (std::uint32_t head = 1; head <= 1100; ++head) {
    Handle::setHead(h, head);
    Handle::readAhead(h);
  }
  EXPECT_EQ(filledTo(1100 + 4094), 1100u + 4094);
}

TEST(Streamer, ReleasedStreamsAreRecycled) {
  Streamer streamer(2, 64, 4);
  Voice voice(streamer);
  auto stream = std::make_shared<MemoryStream>(300, 1);
  for (int round = 0; round < 50; ++round) {
    std::vector<HandlePtr> hs;
    for (int i = 0; i < 4; ++i) hs.push_back(streamer.open({0, 300}, {}, stream, std::uint32_t(i * 10), 2, 1));
    // Some are released before the streamer thread took them up, some after reading.
    if (round % 2) hs[0].reset();
    for (std::size_t i = 1; i < hs.size(); ++i) {
      const auto got = drain(hs[i], 20);
      ASSERT_EQ(got.size(), 300u - i * 10) << "round " << round;
      ASSERT_EQ(got.front(), float(i * 10));
    }
  }
}

TEST(StreamReader, AReusedReaderIsSilentBeforeItsFirstFrame) {
  // One reader: the second stream gets the ring the first one filled, all of whose frames but
  // the first are loud.
  Streamer streamer(1, 64);
  Voice voice(streamer);
  {
    auto first = streamer.open({0, 100}, {}, std::make_shared<MemoryStream>(100, 2), 0, 2, 1);
    ASSERT_TRUE(first);
    ASSERT_EQ(drain(first, 8).size(), 100u);
  }
  // An interpolator looks back up to `margin` frames from the first one.
  const std::uint32_t margin = 4;
  auto second = streamer.open({0, 100}, {}, std::make_shared<MemoryStream>(100, 2), 0, margin, 1);
  ASSERT_TRUE(second);
  auto [ring, ended] = Handle::wait(second, 8).get();
  ASSERT_TRUE(ring);
  const std::uint32_t head = Handle::head(second);
  EXPECT_EQ(ring->channel(0)[head & ring->mask()], 0.0f);  // the first frame, frame 0
  EXPECT_EQ(ring->channel(1)[(head + 1) & ring->mask()], 1.5f);
  for (std::uint32_t k = 1; k <= margin; ++k)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(ring->channel(c)[(head - k) & ring->mask()], 0.0f) << k << " before, channel " << c;
}
