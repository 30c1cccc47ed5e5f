/*
 * Exercises a power-of-two ring of decoded samples and the streams that fill it. Test data encodes
 * each frame's number and channel sign, so an expected sample can be worked out from its position
 * alone. The ring tests call write directly and move the counters by hand. The stream tests write
 * a file, call insert with a cursor and a ring, and wait with get() before looking at the samples,
 * since insert delivers its frame count or its error through that result.
 */
#include <kvplug/wave/stream.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace KVPlug::Wave;
using KVPlug::Sample::ConverterImpl;
using KVPlug::Sample::TPCMLoader;
using KVLib::IO::LE;

namespace {

using S16 = ConverterImpl<TPCMLoader<LE, 2>>;
const S16 s16;

// 16-bit little-endian words whose value is the frame number times the channel sign:
// channel 0 holds +f, channel 1 holds -f (f counted from `first`).
std::vector<std::uint8_t> frames16(std::uint32_t first, std::uint32_t count, std::uint32_t channels) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t f = first; f < first + count; ++f)
    for (std::uint32_t c = 0; c < channels; ++c) {
      // The cast to signed comes before the negation, so channel 1 of frame 300 really is -300.
      // Frame numbers must stay within 32767 or the 16-bit word would no longer hold them; the
      // largest used here is below 5000.
      const auto v = static_cast<std::int16_t>(c % 2 ? -std::int32_t(f) : std::int32_t(f));
      b.push_back(std::uint8_t(v));
      // Low byte first: -300 is 0xFED4 and is stored as D4, FE.
      b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
    }
  return b;
}

// Dividing by 32768 is a power-of-two scale and therefore exact in float for these small integers,
// which is why the tests can compare with EXPECT_EQ instead of a tolerance.
float value(std::int32_t f) { return float(f) * 0x1p-15f; }

// Turns a throw into its message, so one comparison checks both that something was thrown and what
// it says. A call that does not throw yields "no error" and fails that comparison.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

} // namespace

TEST(WaveStreamBuffer, SizesOverBlocks) {
  // 1000 frames give a ring of 1024, the next power of two. 4000 frames would need 4096, which the
  // two-argument Data does not have room for, while the blocks given a capacity of 4096 do.
  EXPECT_EQ(StreamBuffer(Data(1000, 2)).size(), 1024u);
  EXPECT_EQ(errorOf([] { StreamBuffer b(Data(4000, 2)); }), "Undersized data");
  EXPECT_EQ(StreamBuffer(Data(4000, 4096, 2)).size(), 4096u);
  EXPECT_EQ(StreamBuffer(Data(4096, 4096, 1)).size(), 4096u);
  EXPECT_EQ(errorOf([] { StreamBuffer b(1000); }), "Buffer size must be power of two");
  EXPECT_EQ(errorOf([] { StreamBuffer b(std::shared_ptr<float[]>(new float[10]), 0, 5, 3); }),
            "Buffer size must be power of two");
  const Data d(1000, 2);
  const StreamBuffer b(d);
  EXPECT_EQ(b.channel(0), d[0]);
  EXPECT_EQ(b.channel(1), d[1]);
  // The mask is size - 1, so index & mask wraps a counter that itself keeps growing.
  EXPECT_EQ(b.mask(), 1023u);
}

TEST(WaveStreamBuffer, WritesWrapAroundTheRing) {
  Data d(1024, 2);
  StreamBuffer ring(d);
  ring.readIndex = 200;
  ring.writeIndex = 900;
  const auto bytes = frames16(1, 300, 2);
  // The write starts at 900, so 124 frames fill slots 900 to 1023 and the other 176 go to slots 0
  // to 175. Frame 124 therefore sits in the last slot and frame 125 in the first. With readIndex
  // at 200 the span is 900 + 300 - 200 = 1000, which fits in 1024.
  EXPECT_EQ(ring.write(bytes.data(), bytes.size(), s16, 0, 2, 900, false), 300u);
  EXPECT_EQ(d[0][900], value(1));
  EXPECT_EQ(d[1][1023], value(-124));
  EXPECT_EQ(d[0][0], value(125));
  EXPECT_EQ(d[1][175], value(-300));
  EXPECT_EQ(ring.writeIndex, 900u);  // counters are the caller's

  // Reversed: the same frames land last first, keeping their signs.
  EXPECT_EQ(ring.write(bytes.data(), bytes.size(), s16, 0, 2, 900, true), 300u);
  // Slot 900 + k now holds frame 300 - k: k = 123 gives 177 in the last slot and k = 124 gives 176
  // in slot 0.
  EXPECT_EQ(d[0][900], value(300));
  EXPECT_EQ(d[1][900], value(-300));
  EXPECT_EQ(d[0][1023], value(177));
  EXPECT_EQ(d[0][0], value(176));
  EXPECT_EQ(d[0][175], value(1));
  EXPECT_EQ(d[1][175], value(-1));

  // 900 + 300 - 100 = 1100 frames would be held, more than the 1024 slots, so unread samples would
  // be overwritten.
  ring.readIndex = 100;
  EXPECT_EQ(errorOf([&] { ring.write(bytes.data(), bytes.size(), s16, 0, 2, 900, false); }), "overflow");
  ring.readIndex = 177;  // position + frames - readIndex = size + 1
  EXPECT_EQ(errorOf([&] { ring.write(bytes.data(), bytes.size(), s16, 0, 2, 902, false); }), "overflow");
  // One frame further read makes 902 + 300 - 178 = 1024, exactly full, which is still allowed.
  ring.readIndex = 178;
  EXPECT_EQ(ring.write(bytes.data(), bytes.size(), s16, 0, 2, 902, false), 300u);
}

TEST(WaveStreamBuffer, AFullRingWriteAtAnyPhaseStaysInTheRing) {
  // Frames before the ring's start must not spill past its end.
  for (std::uint32_t phase : {0u, 1u, 700u, 1023u}) {
    Data d(1024, 2);
    StreamBuffer ring(d);
    // Equal counters mean an empty ring, so all 1024 slots are free whatever the phase.
    ring.readIndex = ring.writeIndex = phase;
    const auto bytes = frames16(0, 1024, 2);
    EXPECT_EQ(ring.write(bytes.data(), bytes.size(), s16, 0, 2, phase, false), 1024u);
    for (std::uint32_t f = 0; f < 1024; ++f) {
      ASSERT_EQ(d[0][(phase + f) & 1023], value(std::int32_t(f))) << phase << " " << f;
      ASSERT_EQ(d[1][(phase + f) & 1023], value(-std::int32_t(f))) << phase << " " << f;
    }
    // The ring shares memory with d, and d has floats after the ring's last slot. They must still
    // be zero after the write.
    for (int g = 0; g < 64; ++g) {
      EXPECT_EQ(d[0][1024 + g], 0.0f) << phase;
      EXPECT_EQ(d[1][1024 + g], 0.0f) << phase;
    }
  }
}

TEST(WaveStreamBuffer, GroupsClearAndAdvance) {
  StreamBuffer ring(8);
  ring.readIndex = ring.writeIndex = 4;
  const auto mono = frames16(5, 4, 1);
  // Writes one channel into channel 1 from position 6 of 8, so values 5, 6, 7, 8 land in slots 6,
  // 7, 0, 1. Channel 0 stays untouched.
  EXPECT_EQ(ring.write(mono.data(), mono.size(), s16, 1, 1, 6, false), 4u);
  EXPECT_EQ(ring.channel(1)[6], value(5));
  EXPECT_EQ(ring.channel(1)[1], value(8));
  EXPECT_EQ(ring.channel(0)[6], 0.0f);
  // A partial frame is not written; nothing fits is no frame.
  EXPECT_EQ(ring.write(mono.data(), 1, s16, 0, 1, 0, false), 0u);

  // Clears four slots from 5 in both channels, wrapping through 5, 6, 7, 0. Slot 1 lies just past
  // them and keeps its 8.
  ring.clear(5, 4, 2);
  EXPECT_EQ(ring.channel(1)[6], 0.0f);
  EXPECT_EQ(ring.channel(1)[0], 0.0f);
  EXPECT_EQ(ring.channel(1)[1], value(8));
  EXPECT_EQ(errorOf([&] { ring.clear(0, 9, 2); }), "overflow");

  // The counter goes from 4 to 9 without wrapping at 8, so held is simply writeIndex - readIndex =
  // 5.
  ring.advance(5);
  EXPECT_EQ(ring.writeIndex, 9u);
  EXPECT_EQ(ring.held(), 5u);
  EXPECT_EQ(ring.space(), 3u);
  ring.reset();
  EXPECT_EQ(ring.held(), 0u);
}

namespace {

// Member order matters: the scheduler is built on the queue and the scope on the scheduler, and
// destruction runs in reverse, so each goes before what it refers to.
class WaveStreams : public KVTest::TempDir {
protected:
  KVLib::Async::IO::IOPollQueue queue;
  KVLib::Async::Scheduler scheduler{queue};
  KVLib::Async::Scheduler::Scope scope{scheduler};
};

} // namespace

TEST_F(WaveStreams, StoredSamplesStreamForwardAndBackward) {
  // 100 header bytes, then 5000 stereo frames.
  auto bytes = std::vector<std::uint8_t>(100, 0xEE);
  const auto body = frames16(0, 5000, 2);
  bytes.insert(bytes.end(), body.begin(), body.end());
  writeFile("s.raw", std::string(bytes.begin(), bytes.end()));

  StreamImpl stream(path("s.raw"), DataLocation(100), 2, s16);
  // A stereo frame takes 4 bytes, so this cursor holds 4096 frames. That is the limit the
  // 4097-frame request below runs into.
  Cursor cursor(4096 * 4);
  StreamBuffer ring(4096);
  EXPECT_EQ(stream.insert(cursor, ring, 1000, 3000, false).get(), 3000u);
  EXPECT_EQ(ring.writeIndex, 3000u);
  EXPECT_EQ(ring.channel(0)[0], value(1000));
  EXPECT_EQ(ring.channel(1)[2999], value(-3999));

  // Frees 2000 slots: 3000 + 3000 - 2000 = 4000 fits in 4096, whereas with readIndex still 0 the
  // second insert would overflow.
  ring.readIndex = 2000;
  EXPECT_EQ(stream.insert(cursor, ring, 500, 3000, true).get(), 3000u);
  EXPECT_EQ(ring.writeIndex, 6000u);
  EXPECT_EQ(ring.channel(0)[3000], value(3499));   // last frame first
  EXPECT_EQ(ring.channel(1)[3000], value(-3499));  // and no sign flipped
  // Frames 500 to 3499 are stored backwards, so the earliest one comes last, at position 5999,
  // which is slot 1903.
  EXPECT_EQ(ring.channel(0)[(6000 - 1) & 4095], value(500));

  // Past the end of the file: only what is there.
  ring.reset();
  EXPECT_EQ(stream.insert(cursor, ring, 4990, 100, false).get(), 10u);
  // More than the cursor holds.
  ring.reset();
  EXPECT_EQ(errorOf([&] { (void)stream.insert(cursor, ring, 0, 4097, false).get(); }), "Invalid length");
  EXPECT_EQ(stream.insert(cursor, ring, 0, 0, false).get(), 0u);

  // A window of it.
  auto shared = std::make_shared<StreamImpl>(path("s.raw"), DataLocation(100), 2, s16);
  // The window's frame 0 is frame 4000 of the shared stream.
  SubStream sub(shared, 4000);
  ring.reset();
  EXPECT_EQ(sub.insert(cursor, ring, 0, 10, false).get(), 10u);
  EXPECT_EQ(ring.channel(0)[0], value(4000));
  EXPECT_EQ(sub.channels(), 2u);
}

TEST_F(WaveStreams, TwoMonoGroups) {
  auto left = frames16(0, 1000, 1);
  auto right = frames16(2000, 1000, 1);
  std::vector<std::uint8_t> bytes = left;
  bytes.insert(bytes.end(), 10, 0);
  bytes.insert(bytes.end(), right.begin(), right.end());
  writeFile("g.raw", std::string(bytes.begin(), bytes.end()));

  // Each channel has its own byte offset: the left at 0, the right at 2000 + 10 = 2010 after the
  // gap. The right channel's words start at 2000, so its frame 10 reads 2010.
  StreamImpl stream(path("g.raw"), DataLocation(0, left.size() + 10), 2, s16);
  Cursor cursor(4096);
  StreamBuffer ring(1024);
  EXPECT_EQ(stream.insert(cursor, ring, 10, 20, false).get(), 20u);
  EXPECT_EQ(ring.channel(0)[0], value(10));
  EXPECT_EQ(ring.channel(1)[0], value(2010));
  EXPECT_EQ(ring.channel(1)[19], value(2029));

  // Two offsets cannot serve three channels, and the constructor says so.
  EXPECT_THROW(StreamImpl(path("g.raw"), DataLocation(0, 10), 3, s16), std::invalid_argument);
  // Starting 2 bytes in skips one mono frame, so frame 0 reads as 1.
  StreamImpl opened(FileReader(path("g.raw")), DataLocation(2), 1, s16);
  ring.reset();
  EXPECT_EQ(opened.insert(cursor, ring, 0, 1, false).get(), 1u);
  EXPECT_EQ(ring.channel(0)[0], value(1));
  EXPECT_ANY_THROW(StreamImpl(path("missing.raw"), DataLocation(0), 1, s16));
}

namespace {

// A toy decoder over raw 16-bit stereo: reads in small pieces, so that every read waits for
// the file, and delivers a few frames at a time.
class RawDecoder : public CompressedStream {
public:
  using CompressedStream::CompressedStream;
  using CompressedStream::seek;
  using CompressedStream::tell;

  int opened = 0;
  bool fail = false;

protected:
  void openDecoder(std::uint32_t) override { ++opened; }
  // Only read and deliver run in the loop, and wanted is passed to neither, so the base class must
  // lower it through the reference as frames are delivered. The loop ends there or at the end of
  // the data.
  void decodeFrom(std::uint32_t start, std::uint32_t& wanted) override {
    if (fail) throw std::runtime_error("bad data");
    // Offsets count from the start of the compressed data, not of the file; a stereo frame is 4
    // bytes.
    seek(std::int64_t(start) * 4, 0);
    std::uint8_t buf[4 * 7];
    while (wanted > 0) {
      const std::size_t n = read(buf, sizeof buf);
      if (n < 4) return;
      deliver(buf, static_cast<std::uint32_t>(n / 4));
    }
  }
};

} // namespace

TEST_F(WaveStreams, CompressedStreamsDecodeInCooperativeThreads) {
  auto bytes = std::vector<std::uint8_t>(64, 0);
  const auto body = frames16(0, 500, 2);
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.insert(bytes.end(), 100, 0x55);  // not part of the compressed data
  writeFile("c.raw", std::string(bytes.begin(), bytes.end()));

  DataInfo info;
  info.channels = 2;
  info.frames = 500;
  // The data is the 2000 bytes after the 64-byte header; the length keeps the trailing 0x55 bytes
  // out of reach.
  RawDecoder stream(s16, std::make_shared<FileReader>(path("c.raw")), info, 64, body.size());
  Cursor cursor(16);  // small reads: many waits
  StreamBuffer ring(1024);
  EXPECT_EQ(stream.insert(cursor, ring, 10, 100, false).get(), 100u);
  EXPECT_EQ(ring.channel(0)[0], value(10));
  EXPECT_EQ(ring.channel(1)[99], value(-109));

  // Reversed: last first, signs kept.
  EXPECT_EQ(stream.insert(cursor, ring, 200, 50, true).get(), 50u);
  EXPECT_EQ(ring.channel(0)[100], value(249));
  EXPECT_EQ(ring.channel(1)[100], value(-249));
  EXPECT_EQ(ring.channel(0)[149], value(200));

  // The data ends early: the frames there are still reversed and start the range.
  EXPECT_EQ(stream.insert(cursor, ring, 480, 50, true).get(), 20u);
  EXPECT_EQ(ring.channel(0)[150], value(499));
  EXPECT_EQ(ring.channel(0)[169], value(480));
  EXPECT_EQ(ring.writeIndex, 170u);
  // The decoder is opened once and reused by later requests.
  EXPECT_EQ(stream.opened, 1);

  // Reads never pass the data's end.
  ring.reset();
  EXPECT_EQ(stream.insert(cursor, ring, 495, 50, false).get(), 5u);
  EXPECT_EQ(ring.channel(0)[4], value(499));

  // seek clamps to the data.
  EXPECT_EQ(stream.seek(-10, 0), 0);
  EXPECT_EQ(stream.tell(), 0);
  EXPECT_EQ(stream.seek(10, 2), std::int64_t(body.size()));
  EXPECT_EQ(stream.seek(-4, 1), std::int64_t(body.size()) - 4);
  // The position is near 2000 here, so plainly adding INT64_MAX would overflow; the clamp has to
  // hold for that too.
  EXPECT_EQ(stream.seek(INT64_MAX, 1), std::int64_t(body.size()));

  // A decoder error completes the request with it.
  stream.fail = true;
  EXPECT_EQ(errorOf([&] { (void)stream.insert(cursor, ring, 0, 10, false).get(); }), "bad data");
}

TEST_F(WaveStreams, DeferredStreamsMakeTheirStreamAtTheFirstRequest) {
  const auto body = frames16(0, 500, 2);
  writeFile("d.raw", std::string(body.begin(), body.end()));
  struct Maker final : DeferredStream::Maker {
    std::shared_ptr<Stream> make() const override {
      // Counted before the throw, so failed attempts show up as well.
      ++made;
      if (fail) throw std::runtime_error("no decoder");
      return std::make_shared<RawDecoder>(s16, file, info, 0, length);
    }
    std::shared_ptr<FileReader> file;
    DataInfo info;
    std::uint64_t length = 0;
    bool fail = false;
    mutable int made = 0;
  };
  auto maker = std::make_shared<Maker>();
  maker->file = std::make_shared<FileReader>(path("d.raw"));
  maker->info.channels = 2;
  maker->info.frames = 500;
  maker->length = body.size();

  const std::shared_ptr<Stream> stream = DeferredStream::create(maker, 2, s16);
  // Creating the stream makes nothing yet. Channel count and converter are answered from the
  // arguments of create.
  EXPECT_EQ(maker->made, 0);
  EXPECT_EQ(stream->channels(), 2u);
  EXPECT_EQ(&stream->converter(), &s16);
  Cursor cursor(64);
  StreamBuffer ring(1024);
  EXPECT_EQ(stream->insert(cursor, ring, 10, 100, false).get(), 100u);
  EXPECT_EQ(stream->insert(cursor, ring, 300, 50, true).get(), 50u);
  EXPECT_EQ(maker->made, 1);
  EXPECT_EQ(ring.channel(1)[99], value(-109));
  EXPECT_EQ(ring.channel(0)[100], value(349));
  EXPECT_EQ(ring.channel(0)[149], value(300));

  // A stream that cannot be made fails the request, and the next request tries again.
  maker->fail = true;
  // A new deferred stream is needed, because the first one already has its decoder and would not
  // call make again.
  const std::shared_ptr<Stream> failing = DeferredStream::create(maker, 2, s16);
  EXPECT_EQ(errorOf([&] { (void)failing->insert(cursor, ring, 0, 10, false).get(); }), "no decoder");
  maker->fail = false;
  ring.reset();
  EXPECT_EQ(failing->insert(cursor, ring, 0, 10, false).get(), 10u);
  // One make for the first stream, then one failed and one successful for the second.
  EXPECT_EQ(maker->made, 3);
}
