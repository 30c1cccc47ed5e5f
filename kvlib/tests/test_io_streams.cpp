// Buffered byte streams over memory, windows and gathered ranges, and the shared buffering rules.
#include <kvlib/io/bytestream.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/stream.h>
#include <kvlib/io/substream.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVLib::IO;

namespace {

// Checks how buffered streams read, seek, patch and flush by comparing the bytes they deliver with
// a known string. Two spy streams stand in for a real source and destination, recording the raw
// calls that reach them, so a test can tell a buffered operation from one that went through.
// Windows and gathered ranges are laid over such a parent, and most of their tests also check
// where the parent is left. The shared test bytes shift by one every 251 positions, so bytes 256
// apart differ (byte 0 is 0, byte 256 is 1) and a read from the wrong place shows up.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// An input stream over a string that counts its raw calls.
class SpyInStream : public InStream {
public:
  explicit SpyInStream(std::string data, std::int64_t capacity = 4096, std::size_t maxRaw = SIZE_MAX)
      : m_data(std::move(data)), m_storage(capacity), m_maxRaw(maxRaw) {
    // The base class buffers into this vector's memory, so a test picks the capacity. The vector
    // keeps ownership, which is why m_ownsBuffer is cleared below.
    m_buffer = m_store = m_storage.data();
    m_capacity = capacity;
    m_ownsBuffer = false;
  }
  int reads = 0, seeks = 0, readAts = 0;
  // Holds the sizes asked for, not the sizes delivered, so it shows how the buffering layer splits
  // a request even when raw reads come back short.
  std::vector<std::size_t> readSizes;
  bool overrideReadAt = true;

  std::string readString(std::size_t n) {
    std::string s(n, '\0');
    s.resize(read(s.data(), n));
    return s;
  }

protected:
  std::int64_t rawRemaining() override { return static_cast<std::int64_t>(m_data.size()) - m_raw; }
  std::size_t rawRead(void* dst, std::size_t n) override {
    ++reads;
    readSizes.push_back(n);
    // rawSeek does not clamp, so the raw position may lie past the end. Without the max, a
    // negative remainder would turn into a huge unsigned count.
    const auto left = static_cast<std::size_t>(std::max<std::int64_t>(0, rawRemaining()));
    const std::size_t got = std::min({n, left, m_maxRaw});
    std::memcpy(dst, m_data.data() + m_raw, got);
    m_raw += static_cast<std::int64_t>(got);
    return got;
  }
  std::int64_t rawSeek(std::int64_t offset, int whence) override {
    ++seeks;
    m_raw = whence == 2 ? static_cast<std::int64_t>(m_data.size()) + offset : whence == 1 ? m_raw + offset : offset;
    return m_raw;
  }
  std::size_t rawReadAt(std::int64_t position, void* dst, std::size_t n) override {
    // Falls back to the base class's positional read, letting a test cover both routes. readAts
    // does not count calls that take this route.
    if (!overrideReadAt) return InStream::rawReadAt(position, dst, n);
    ++readAts;
    // Must come before the subtraction below, which is unsigned and would wrap for a position past
    // the end. m_raw is left alone throughout, as a positional read requires.
    if (position >= static_cast<std::int64_t>(m_data.size())) return 0;
    const std::size_t got = std::min({n, m_data.size() - static_cast<std::size_t>(position), m_maxRaw});
    std::memcpy(dst, m_data.data() + position, got);
    return got;
  }

private:
  std::string m_data;
  std::vector<std::uint8_t> m_storage;
  std::size_t m_maxRaw;
  std::int64_t m_raw = 0;
};

// An output stream into a string that counts its raw calls and can be made to fail.
class SpyOutStream : public OutStream {
public:
  std::string data;
  // Unlike readSizes above, this records the bytes accepted by each raw write, which may be fewer
  // than were offered.
  std::vector<std::size_t> writes;
  int seeks = 0;
  std::size_t failAfter = SIZE_MAX;   // bytes accepted before writes start to fail

protected:
  std::size_t rawWrite(const void* src, std::size_t n) override {
    // Throws only once the allowance is used up. A write larger than what is left is first cut
    // short: with failAfter at 1000, a 1500-byte write takes 1000 and the next call throws.
    if (failAfter == 0) throw std::runtime_error("disk full");
    const std::size_t take = std::min(n, failAfter);
    if (failAfter != SIZE_MAX) failAfter -= take;
    writes.push_back(take);
    // A write beyond the current end fills the gap with zeros, so the replace below has a full
    // range to overwrite.
    if (data.size() < m_raw + take) data.resize(m_raw + take, '\0');
    data.replace(m_raw, take, static_cast<const char*>(src), take);
    m_raw += take;
    return take;
  }
  std::int64_t rawSeek(std::int64_t offset, int whence) override {
    ++seeks;
    m_raw = whence == 2 ? data.size() + offset : whence == 1 ? m_raw + offset : offset;
    return static_cast<std::int64_t>(m_raw);
  }

private:
  std::size_t m_raw = 0;
};

std::string readAll(InStream& s, std::size_t n) {
  std::string out(n, '\0');
  out.resize(s.read(out.data(), n));
  return out;
}

} // namespace

TEST(ByteInStream, ReadsAndSeeksWithinItsMemory) {
  const std::string data = "0123456789";
  // The stream is given 4 of the 10 bytes, so a read of 10 must stop at the stated length rather
  // than at the end of the string.
  ByteInStream s(data.data(), 4);
  char buf[10];
  EXPECT_EQ(s.read(buf, 0), 0u);
  EXPECT_EQ(s.read(buf, 10), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(s.read(buf, 1), 0u);
  EXPECT_EQ(s.seek(0, 0), 0);
  EXPECT_EQ(s.read(buf, 10), 4u);

  struct Case { std::int64_t offset; int whence; std::int64_t expected; };
  // A target outside 0..10 lands at the end, even when it is below zero: -20 from position 3 gives
  // -17 and ends at 10. SubInStream differs, as it takes a negative target to 0.
  const Case cases[] = {{-1, 0, 10}, {15, 0, 10}, {-2, 2, 8}, {3, 0, 3}, {2, 1, 5}, {-20, 1, 10}, {-11, 2, 10}, {0, 2, 10}};
  for (const Case& c : cases) {
    ByteInStream t(data.data(), 10);
    if (c.whence == 1) t.seek(3, 0);
    EXPECT_EQ(t.seek(c.offset, c.whence), c.expected) << c.offset << "," << c.whence;
    EXPECT_EQ(t.position(), c.expected);
    EXPECT_EQ(t.remaining(), 10 - c.expected);
  }
}

TEST(InStreamBuffering, FetchesWholeBuffersAndServesSeeksFromThem) {
  const std::string data = pattern(5000);
  SpyInStream s(data);
  // An empty read must neither touch the null pointer nor cause a fetch.
  EXPECT_EQ(s.read(nullptr, 0), 0u);
  EXPECT_EQ(s.reads, 0);

  EXPECT_EQ(s.readString(100), data.substr(0, 100));
  ASSERT_EQ(s.readSizes, std::vector<std::size_t>{4096});
  EXPECT_EQ(s.remaining(), 4900);

  EXPECT_EQ(s.seek(50, 0), 50);
  EXPECT_EQ(s.seeks, 0);
  EXPECT_EQ(s.readString(10), data.substr(50, 10));
  EXPECT_EQ(s.seek(4096, 0), 4096);   // the end of the buffered bytes is still in the buffer
  EXPECT_EQ(s.seeks, 0);

  // An end-relative seek always asks the source.
  EXPECT_EQ(s.seek(0, 2), 5000);
  EXPECT_EQ(s.seeks, 1);
  EXPECT_EQ(s.read(nullptr, 0), 0u);
  char c;
  EXPECT_EQ(s.read(&c, 1), 0u);
  EXPECT_EQ(s.remaining(), 0);
  EXPECT_EQ(s.seek(-1, 2), 4999);
  EXPECT_EQ(s.read(&c, 1), 1u);
  EXPECT_EQ(c, data[4999]);
}

TEST(InStreamBuffering, LargeReadsBypassTheBufferAndShortRawReadsAreNotTheEnd) {
  const std::string data = pattern(20000);
  SpyInStream s(data, 4096, 3000);   // raw reads deliver at most 3000 bytes
  std::string got = s.readString(8192);
  EXPECT_EQ(got, data.substr(0, 8192));
  // 8192 then 5192 straight into the caller's memory, then a refill for the last 2192.
  EXPECT_EQ(s.readSizes, (std::vector<std::size_t>{8192, 5192, 4096}));
  // The source has delivered 9000 bytes by now, but 808 of the last 3000 are still unread in the
  // buffer, and position() must leave them out.
  EXPECT_EQ(s.position(), 8192);

  // Stale bytes must not be served after a direct read.
  SpyInStream t(data);
  ASSERT_EQ(t.readString(8192), data.substr(0, 8192));
  EXPECT_EQ(t.readSizes, std::vector<std::size_t>{8192});
  EXPECT_EQ(t.seek(t.position() - 10, 0), 8182);
  // The direct read left nothing in the buffer to step back into, so going back even 10 bytes
  // needs a real seek.
  EXPECT_EQ(t.seeks, 1);
  EXPECT_EQ(t.readString(20), data.substr(8182, 20));

  EXPECT_EQ(t.seek(19990, 0), 19990);
  EXPECT_EQ(t.readString(100), data.substr(19990));
  EXPECT_EQ(t.readString(1), "");
}

TEST(InStreamBuffering, ReadAtServesTheBufferAndLeavesThePosition) {
  const std::string data = pattern(10000);
  for (bool overridden : {true, false}) {
    SpyInStream s(data);
    s.overrideReadAt = overridden;
    s.seek(5000, 0);
    // This read leaves bytes 5000..9095 in the buffer, and the positions below are chosen around
    // that range.
    s.readString(10);
    const int readsBefore = s.reads;
    char buf[64];
    ASSERT_EQ(s.readAt(5003, buf, 64), 64u);
    EXPECT_EQ(std::string(buf, 64), data.substr(5003, 64));
    EXPECT_EQ(s.reads, readsBefore);
    EXPECT_EQ(s.readAts, 0);

    ASSERT_EQ(s.readAt(100, buf, 64), 64u);
    EXPECT_EQ(std::string(buf, 64), data.substr(100, 64));
    // Straddling the buffer's end, and running off the end of the stream.
    ASSERT_EQ(s.readAt(5000 + 4096 - 8, buf, 64), 64u);
    EXPECT_EQ(std::string(buf, 64), data.substr(5000 + 4096 - 8, 64));
    EXPECT_EQ(s.readAt(9990, buf, 64), 10u);
    EXPECT_EQ(s.readAt(-5, buf, 4), 0u);
    EXPECT_EQ(s.position(), 5010);
    // Reading on from 5010 shows that the positional reads disturbed neither the position nor the
    // bytes still to be served.
    EXPECT_EQ(s.readString(5), data.substr(5010, 5)) << "overridden " << overridden;
  }
}

TEST(SubInStream, ServesBufferedBytesFirstThenReadsThroughItsParent) {
  const std::string data = pattern(100);
  SpyInStream parent(data, 16);
  ASSERT_EQ(parent.readString(8), data.substr(0, 8));   // 8 unread bytes remain buffered
  ASSERT_EQ(parent.reads, 1);
  {
    SubInStream w(parent, 20);
    // The window starts at the parent's logical position, 8, although the source itself has
    // already been read up to 16.
    EXPECT_EQ(w.start(), 8);
    EXPECT_EQ(w.remaining(), 20);
    EXPECT_EQ(readAll(w, 8), data.substr(8, 8));
    EXPECT_EQ(parent.reads, 1);
    // Asks for 100 but gets 12, since 8 of the window's 20 bytes are used up. These 12 are no
    // longer in the parent's buffer and cost one more raw read.
    EXPECT_EQ(readAll(w, 100), data.substr(16, 12));
    EXPECT_EQ(parent.reads, 2);
    EXPECT_EQ(w.seek(25, 0), 20);
    EXPECT_EQ(w.seek(-3, 0), 0);
    EXPECT_EQ(readAll(w, 3), data.substr(8, 3));
  }
  // The parent stays where the window's last fetch left it: 16 bytes from 8.
  EXPECT_EQ(parent.position(), 24);
  EXPECT_EQ(parent.readString(5), data.substr(24, 5));
}

namespace {

// Seeks and reads in random order through a window of the parent and a window of that
// window, then through the parent again: each must deliver the bytes at its positions.
void expectNestedWindowsReadTrue(InStream& parent, const std::string& data, std::mt19937& rng, int round) {
  const std::int64_t skip = rng() % 40;
  parent.seek(skip, 0);
  // Reading 0 to 4 bytes first means a window may open while the parent's buffer is partly used.
  std::string head(rng() % 5, '\0');
  parent.read(head.data(), head.size());
  const std::int64_t start1 = parent.position();
  SubInStream w1(parent, 400);
  w1.seek(rng() % 50, 0);
  // Windows count from their own start. Adding the starts gives the place in data, which the
  // comparisons below need.
  const std::int64_t start2 = start1 + w1.position();
  SubInStream w2(w1, 150);
  struct View { InStream* s; std::int64_t start, length; };
  View views[] = {{&w2, start2, 150}, {&w1, start1, 400}};
  for (int step = 0; step < 40; ++step) {
    View& v = views[step < 30 ? 0 : 1];   // the inner window first, then the outer one alone
    const int op = rng() % 4;
    if (op == 0) {
      // Targets run from 10 below the window to 9 past its end, so clamping is exercised on both
      // sides: for length 150, from -10 to 159.
      const std::int64_t t = static_cast<std::int64_t>(rng() % (v.length + 20)) - 10;
      EXPECT_EQ(v.s->seek(t, 0), std::clamp<std::int64_t>(t, 0, v.length));
    } else if (op == 3) {
      const std::int64_t at = rng() % (v.length + 5);
      std::string buf(rng() % 40, '\0');
      const std::size_t got = v.s->readAt(at, buf.data(), buf.size());
      // The expected count is what the window has left after at, limited to the buffer. With
      // length 150, reading 39 bytes at 145 gives 5, and at 154 gives 0.
      const auto want = static_cast<std::size_t>(std::clamp<std::int64_t>(v.length - at, 0, buf.size()));
      ASSERT_EQ(got, want);
      EXPECT_EQ(buf.substr(0, got), data.substr(v.start + at, got)) << "round " << round << " step " << step;
    } else {
      const std::int64_t pos = v.s->position();
      const std::size_t n = rng() % 60;
      const std::string got = readAll(*v.s, n);
      ASSERT_EQ(got.size(), std::min<std::size_t>(n, v.length - pos));
      EXPECT_EQ(got, data.substr(v.start + pos, got.size())) << "round " << round << " step " << step;
      EXPECT_EQ(v.s->position(), pos + static_cast<std::int64_t>(got.size()));
    }
  }
  // The parent's buffered bytes must still be its own, forwards and backwards.
  const std::int64_t at = parent.position();
  // Tries the place where the windows left the parent, then nearby and earlier ones, to reach
  // bytes inside and outside its buffer.
  for (std::int64_t p : {at, at - 7, std::int64_t(0), start1, at + 3}) {
    if (p < 0) continue;
    parent.seek(p, 0);
    std::string got(9, '\0');
    got.resize(parent.read(got.data(), got.size()));
    EXPECT_EQ(got, data.substr(p, 9)) << "round " << round << " parent at " << p;
  }
}

} // namespace

// Windows, windows of windows and their parents must always deliver the bytes at
// their positions, whatever order seeks and reads come in.
TEST(SubInStream, RandomSeeksAndReadsOfNestedWindowsStayTrue) {
  const std::string data = pattern(3000);
  // The fixed seed makes runs repeatable. The generator is shared by the rounds, so replaying one
  // round needs the rounds before it as well.
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    // Capacities cycle through 16, 23, 30, 37 and 44, and every third round limits raw reads to 5
    // bytes. With the readAt switch below, all 30 combinations occur within 200 rounds.
    SpyInStream parent(data, 16 + round % 5 * 7, round % 3 ? SIZE_MAX : 5);
    parent.overrideReadAt = round % 2;
    expectNestedWindowsReadTrue(parent, data, rng, round);
  }
}

// Memory a caller hands to a stream may be read-only (resources, mapped files): windows read
// it in place and refill buffers of their own, and the bytes stay as they were.
TEST(SubInStream, WindowsOverReadOnlyMemoryNeverWriteIt) {
  const std::string data = pattern(3 * 4096 + 100);
  // Rounded up to whole 4096-byte pages: 12388 bytes of data take 4 pages, 16384 bytes.
  const std::size_t size = (data.size() + 4095) / 4096 * 4096;
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  std::memcpy(pages, data.data(), data.size());
  // The copy has to come first, as the pages are read-only from here on. A stray write then
  // crashes the test program instead of failing a comparison.
  ASSERT_EQ(::mprotect(pages, size, PROT_READ), 0);
  std::mt19937 rng(777);
  for (int round = 0; round < 100; ++round) {
    ByteInStream parent(pages, static_cast<std::int64_t>(data.size()));
    expectNestedWindowsReadTrue(parent, data, rng, round);
  }
  // A window longer than one refill, read to its end in small steps.
  ByteInStream parent(pages, static_cast<std::int64_t>(data.size()));
  parent.seek(50, 0);
  SubInStream window(parent, 3 * 4096);
  std::string read;
  for (std::string step = readAll(window, 100); !step.empty(); step = readAll(window, 100)) read += step;
  EXPECT_EQ(read, data.substr(50, 3 * 4096));
  EXPECT_EQ(std::memcmp(pages, data.data(), data.size()), 0);
  ::munmap(pages, size);
}

TEST(GatherInStream, ReadsRangesOfItsParentInOrder) {
  const std::string data = pattern(300);
  SpyInStream parent(data, 64);
  parent.seek(90, 0);
  parent.readString(4);   // the parent's buffer now holds 90..153
  const int parentReads = parent.reads;
  // Each pair is a position and a length. Offsets 0..9 map to 100..109, 10..14 to 0..4 and 15..64
  // to 250..299; the empty range adds nothing and must be stepped over.
  GatherInStream g(parent, {{100, 10}, {0, 5}, {200, 0}, {250, 50}});
  EXPECT_EQ(g.remaining(), 65);
  EXPECT_EQ(readAll(g, 15), data.substr(100, 10) + data.substr(0, 5));
  EXPECT_EQ(readAll(g, 100), data.substr(250, 50));
  EXPECT_EQ(parent.reads, parentReads);   // only buffer copies and positional reads
  EXPECT_EQ(parent.position(), 94);

  EXPECT_THROW(g.seek(66, 0), std::invalid_argument);
  try {
    g.seek(-1, 2), g.seek(67, 0);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Bad seek offset");
  }
  // The end itself is a valid target although 66 is not; a read there returns 0.
  EXPECT_EQ(g.seek(65, 0), 65);
  char c;
  EXPECT_EQ(g.read(&c, 1), 0u);
  // Offset 12 is 2 bytes into the second range, so the read takes its last 3 bytes, passes the
  // empty range and takes 2 from position 250.
  EXPECT_EQ(g.seek(12, 0), 12);
  EXPECT_EQ(readAll(g, 5), data.substr(2, 3) + data.substr(250, 2));

  GatherInStream small(parent, {{100, 10}, {0, 5}});
  EXPECT_THROW(small.seek(16, 0), std::invalid_argument);
  EXPECT_EQ(small.seek(15, 0), 15);
  EXPECT_EQ(small.read(&c, 1), 0u);

  // A range running past the parent's end comes back short.
  GatherInStream past(parent, {{290, 20}, {0, 3}});
  // Reading stops at the short range instead of going on to the next one, whose bytes would
  // otherwise appear at the wrong offset.
  EXPECT_EQ(readAll(past, 30), data.substr(290, 10));
  EXPECT_THROW(GatherInStream(parent, {{-1, 3}}), std::invalid_argument);
}

TEST(OutStreamBuffering, BuffersSmallWritesAndPassesLargeOnes) {
  const std::string big = pattern(2049);
  SpyOutStream a;
  a.write(big.data(), 2049);
  EXPECT_EQ(a.writes, std::vector<std::size_t>{2049});
  EXPECT_EQ(a.position(), 2049);

  SpyOutStream b;
  b.write("x", 1);
  EXPECT_TRUE(b.writes.empty());
  // The buffered byte has to go out first to keep the order. The 2048 new bytes then stay in the
  // buffer, whereas 2049 above went straight through.
  b.write(big.data(), 2048);
  EXPECT_EQ(b.writes, std::vector<std::size_t>{1});
  EXPECT_EQ(b.position(), 2049);
  b.flush();
  EXPECT_EQ(b.data, "x" + big.substr(0, 2048));

  // Seeking flushes; (0, current) does not.
  SpyOutStream c;
  c.write("abc", 3);
  // This form merely asks for the position, so it must count the 3 buffered bytes without writing
  // them.
  EXPECT_EQ(c.seek(0, 1), 3);
  EXPECT_TRUE(c.writes.empty());
  EXPECT_EQ(c.seek(1, 0), 1);
  EXPECT_EQ(c.data, "abc");
  c.write("Z", 1);
  c.flush();
  EXPECT_EQ(c.data, "aZc");
}

TEST(OutStreamBuffering, WriteAtPatchesBufferOrDestinationWithoutMovingTheWritePosition) {
  SpyOutStream s;
  s.write(pattern(3000).data(), 3000);   // straight through: position 3000, buffer empty
  s.write("0123456789", 10);           // buffered: 3000..3009
  const std::size_t rawWrites = s.writes.size();

  // Falls entirely within the buffered bytes, so it is patched in memory with no raw write.
  s.writeAt(3002, "ABCD", 4);
  EXPECT_EQ(s.writes.size(), rawWrites);
  EXPECT_EQ(s.position(), 3010);

  s.writeAt(2998, "WXYZ", 4);           // straddles the start of the buffered bytes
  EXPECT_EQ(s.position(), 3010);
  // Covers 3008..3011 while the write position stays at 3010. The next write therefore replaces
  // the "r", and the "s" at 3011 survives.
  s.writeAt(3008, "pqrs", 4);           // runs past the end of what was written
  EXPECT_EQ(s.position(), 3010);
  s.write("!", 1);
  s.flush();
  std::string expect = pattern(3000) + "01ABCD67pqrs";
  expect.replace(2998, 4, "WXYZ");
  expect[3010] = '!';
  EXPECT_EQ(s.data, expect);
}

TEST(OutStreamBuffering, FailedFlushKeepsOnlyTheUnwrittenBytes) {
  SpyOutStream s;
  const std::string text = pattern(1500);
  s.write(text.data(), 1500);
  s.failAfter = 1000;
  // The first raw write takes 1000 bytes and the second throws. The position stays 1500: 1000
  // written plus 500 still buffered, and the retry must send just those 500.
  EXPECT_THROW(s.flush(), std::runtime_error);
  EXPECT_EQ(s.position(), 1500);
  // Space came back: a retry completes the data without repeating any byte.
  s.failAfter = SIZE_MAX;
  s.flush();
  EXPECT_EQ(s.data, text);
  EXPECT_EQ(s.position(), 1500);
}

TEST(ByteStream, GrowsWithZerosAndHandsOutItsBytes) {
  ByteStream s;
  // Seeking past the end of an empty stream is allowed; bytes 0..9 become zeros once something is
  // written at 10.
  EXPECT_EQ(s.seek(10, 0), 10);
  s.write("\x7f", 1);
  s.flush();
  std::vector<std::uint8_t> expect(10, 0);
  expect.push_back(0x7f);
  EXPECT_EQ(s.data(), expect);

  s.seek(2, 0);
  s.write("ab", 2);
  s.seek(0, 2);
  s.write("c", 1);
  // data() includes what is still buffered.
  EXPECT_EQ(s.data().size(), 12u);
  EXPECT_EQ(s.data()[2], 'a');
  EXPECT_EQ(s.data()[11], 'c');

  const std::string big = pattern(5000);
  s.write(big.data(), big.size());
  s.writeAt(1, "Q", 1);
  // Must include bytes still buffered and the patch at 1: 12 earlier bytes plus 5000. Afterwards
  // the stream is empty and back at position 0.
  std::vector<std::uint8_t> all = s.release();
  ASSERT_EQ(all.size(), 5012u);
  EXPECT_EQ(all[1], 'Q');
  EXPECT_EQ(std::string(all.begin() + 12, all.end()), big);
  EXPECT_EQ(s.position(), 0);
  EXPECT_TRUE(s.data().empty());
}

TEST(ReaderText, RangesAreCheckedBeforeAnythingIsAllocated) {
  // The explicit length is needed because the text holds zero bytes, which would otherwise end the
  // string after 3 characters.
  const std::string bytes("ab\x01\x00\x00\x02xyz", 9);
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  in.seek(1, 0);
  KVLib::IO::Reader le(in), be(in, KVLib::IO::BigEndian);
  EXPECT_EQ(le.textAt(0, 2), "ab");
  EXPECT_EQ(le.textAt(3, 3), "");
  // Ranges run from first up to but not including last. Bytes 01 00 00 02 make 1 and 0x200 in
  // little-endian order, and 0x100 and 2 in big-endian order.
  EXPECT_EQ(le.wideTextAt(2, 6), std::u16string({char16_t(1), char16_t(0x200)}));
  EXPECT_EQ(be.wideTextAt(2, 6), std::u16string({char16_t(0x100), char16_t(2)}));
  EXPECT_EQ(le.textAt(6, 9), "xyz");
  EXPECT_EQ(in.position(), 1) << "positional reads leave the stream where it was";

  struct Bad {
    std::int64_t first, last;
    bool wide;
    const char* what;
  };
  // The ranges are reversed, of odd length for two-byte characters, negative, or past the 9 bytes.
  // The ones ending at 2^40 must report "eof"; an attempt to allocate that much would fail with a
  // different message.
  const Bad cases[] = {
      {4, 2, false, "Invalid text range"}, {4, 2, true, "Invalid text range"}, {2, 5, true, "Invalid text range"},
      {-2, 2, false, "Invalid text range"}, {6, 10, false, "eof"}, {0, std::int64_t(1) << 40, false, "eof"},
      {0, std::int64_t(1) << 40, true, "eof"},
  };
  for (const Bad& c : cases) {
    try {
      if (c.wide) le.wideTextAt(c.first, c.last);
      else le.textAt(c.first, c.last);
      ADD_FAILURE() << c.first << ".." << c.last;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << c.first << ".." << c.last << ": " << e.what();
    }
  }
}
