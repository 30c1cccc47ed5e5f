// Typed readers and writers, RIFF-style chunk scopes and four-character codes; WAV and AIFF
// files made by sox are walked with the chunk reader, and files we write are read by soxi.
#include <kvlib/core/error.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/io/fourcc.h>
#include <kvlib/io/reader.h>
#include <kvlib/io/riff.h>
#include <kvlib/io/writer.h>

#include "testutil.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ios>
#include <map>
#include <sstream>
#include <stdexcept>

using namespace KVLib;
using namespace KVLib::IO;

namespace {

// Builds a string from byte values, so zeros and values above 0x7F can be listed without casts.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Discards bytes but keeps positions, so that chunks of many GiB cost nothing.
class NullOutStream : public OutStream {
public:
  // The highest position reached, which stands for the length of the imaginary file.
  std::int64_t end = 0;
  std::map<std::int64_t, std::uint8_t> patched;   // bytes placed by writeAt after the fact

protected:
  // Accepts all bytes but records at most the first 16 of a write, and just for writes near the
  // start or the end of the output. That covers the size field of a chunk at offset 4.
  std::size_t rawWrite(const void* src, std::size_t n) override {
    if (m_raw < 16 || m_raw > end - 16)
      for (std::size_t i = 0; i < n && i < 16; ++i) patched[m_raw + std::int64_t(i)] = static_cast<const std::uint8_t*>(src)[i];
    m_raw += static_cast<std::int64_t>(n);
    end = std::max(end, m_raw);
    return n;
  }
  std::int64_t rawSeek(std::int64_t offset, int whence) override {
    m_raw = whence == 2 ? end + offset : whence == 1 ? m_raw + offset : offset;
    // Seeking past the end extends the output, so a single seek can stand for a payload of 4 GiB.
    end = std::max(end, m_raw);
    return m_raw;
  }

private:
  std::int64_t m_raw = 0;
};

bool eofFailure(const std::ios_base::failure& e) {
  // The exception adds text of its own after the message, so just the prefix "eof" is compared.
  return e.code() == std::io_errc::stream && std::string(e.what()).rfind("eof", 0) == 0;
}

} // namespace

TEST(Reader, ReadsTypedValuesInEitherOrder) {
  const std::string data = bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  struct Case { ByteOrder order; std::uint16_t u16; std::uint32_t u32; std::uint64_t u64; };
  const Case cases[] = {
      {LittleEndian, 0x0201, 0x04030201, 0x0807060504030201ull},
      {BigEndian, 0x0102, 0x01020304, 0x0102030405060708ull},
  };
  for (const Case& c : cases) {
    ByteInStream s(data.data(), 8);
    Reader r(s, c.order);
    EXPECT_EQ(r.read<std::uint16_t>(), c.u16);
    // readAt takes an absolute position and leaves the current one alone: it is still 2 from the
    // read before.
    EXPECT_EQ(r.readAt<std::uint32_t>(0), c.u32);
    EXPECT_EQ(r.position(), 2);
    EXPECT_EQ(r.read<std::int8_t>(), 3);
    // The reader has no position of its own; moving the stream moves the reader.
    s.seek(0, 0);
    EXPECT_EQ(r.read<std::uint64_t>(), c.u64);
  }
  // Signed values, floating point, and an order fixed by a tag.
  const std::string more = bytes({0xFE, 0xFF, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F});
  ByteInStream s(more.data(), static_cast<std::int64_t>(more.size()));
  Reader r(s, LittleEndian);
  // FE FF in little-endian order is 0xFFFE, which is -2 as a signed value.
  EXPECT_EQ(r.read<std::int16_t>(), -2);
  // The tag overrides the reader's order for this one value. The extra parentheses keep the macro
  // from splitting at the comma.
  EXPECT_EQ((r.read<float, BE>()), 1.0f);
  EXPECT_EQ(r.read<float>(), 1.0f);
}

TEST(Reader, ShortReadsThrowEofAndLeaveTheStreamAtItsEnd) {
  const std::string data = bytes({1, 2, 3});
  ByteInStream s(data.data(), 3);
  Reader r(s);
  try {
    r.read<std::uint32_t>();
    FAIL() << "read past the end";
  } catch (const std::ios_base::failure& e) {
    EXPECT_TRUE(eofFailure(e)) << e.what();
  }
  // The failed read asked for 4 of 3 bytes and used up what there was.
  EXPECT_EQ(s.position(), 3);
  EXPECT_THROW(r.read<std::uint8_t>(), std::ios_base::failure);
  EXPECT_THROW(r.readAt<std::uint16_t>(2), std::ios_base::failure);
  // An earlier position can still be read after a failure: bytes 2 and 3 make 0x0302.
  EXPECT_EQ(r.readAt<std::uint16_t>(1), 0x0302);
}

TEST(Reader, ReadsStrings) {
  // after is the position once the string is read. The zero byte is consumed but not returned, so
  // "abc" ends at 4; text that ends with the stream needs no zero.
  struct Case { std::string data; std::string cstring; std::int64_t after; };
  const Case cases[] = {
      {"ab", "ab", 2},
      {std::string(1, '\0'), "", 1},
      {std::string("abc\0de", 6), "abc", 4},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    ByteInStream s(c.data.data(), static_cast<std::int64_t>(c.data.size()));
    Reader r(s);
    EXPECT_EQ(r.readCString(), c.cstring);
    EXPECT_EQ(s.position(), c.after);
  }

  // Six bytes of little-endian text with its terminator, then six of big-endian text without one.
  const std::string w = bytes({'h', 0, 'i', 0, 0, 0, 0, 'h', 0, 'i', 0xD8, 0x3C});
  ByteInStream s(w.data(), static_cast<std::int64_t>(w.size()));
  Reader r(s, LittleEndian);
  EXPECT_EQ(r.readWString(), u"hi");
  // The last unit is half of a surrogate pair and is passed through unchanged.
  EXPECT_EQ(r.readWString(BigEndian), u"hi\xD83C");   // ends with the stream, no terminator

  const std::string t = "fixed name";
  ByteInStream ts(t.data(), static_cast<std::int64_t>(t.size()));
  Reader tr(ts);
  EXPECT_EQ(tr.readString(5), "fixed");
  // A length beyond the end gives what is left, here 5 characters, and does not throw.
  EXPECT_EQ(tr.readString(1000), " name");
  EXPECT_EQ(tr.readString(std::size_t(1) << 40), "");   // a corrupt length claims no memory
}

TEST(Writer, WritesTypedValuesInEitherOrder) {
  ByteStream s;
  Writer le(s, LittleEndian);
  // Each write returns the writer, so calls can be chained. The code RIFF comes out in text order
  // although the writer is little-endian.
  le.write<std::uint16_t>(0x0102).write<std::int32_t>(-2).write<BE>(std::uint16_t(0x0304)).write(fourcc("RIFF"));
  Writer be(s, BigEndian);
  // Both writers share the stream, so this one goes on at offset 12. The code "ab" is filled up to
  // four bytes with zeros, and 4 + 4 + 2 bytes lead to 22.
  be.write(1.0f).write(fourcc("ab")).write("xy", 2);
  EXPECT_EQ(be.position(), 22);
  // Changes the first byte from 2 to 9 without moving the position.
  be.writeAt(0, "\x09", 1);
  EXPECT_EQ(be.position(), 22);
  EXPECT_EQ(text(s.data()), bytes({0x09, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x04, 'R', 'I', 'F', 'F',
                                   0x3F, 0x80, 0, 0, 'a', 'b', 0, 0}) + "xy");
}

TEST(Fourcc, MakesCodesFromTextAndPrintsThem) {
  struct Case { const char* text; std::uint32_t value; };
  // Text shorter than four characters is filled with zeros and longer text is cut. The last
  // literal is written in two pieces because the a would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {"RIFF", 0x52494646}, {"ab", 0x61620000}, {"abcdef", 0x61626364}, {"", 0}, {"\xE9" "a", 0xE9610000},
  };
  for (const Case& c : cases) EXPECT_EQ(fourcc(c.text).value, c.value) << c.text;
  EXPECT_EQ(fourcc("data"), fourcc(0x64617461));
  // Codes compare as numbers with the first character on top, so they sort like their text.
  EXPECT_LT(fourcc("AIFF"), fourcc("RIFF"));

  std::ostringstream out;
  out << fourcc("ab") << fourcc("fmt ");
  // All four bytes are printed, the zeros of a short code too, so the expected string needs an
  // explicit length.
  EXPECT_EQ(out.str(), std::string("ab\0\0fmt ", 8));

  // Reading takes a whole line, so the code may be short but not longer than four characters.
  std::istringstream in("WAVE\nab\ntoolong\n");
  fourcc a, b, c;
  in >> a >> b;
  EXPECT_EQ(a, fourcc("WAVE"));
  EXPECT_EQ(b, fourcc(0x61620000));
  try {
    in >> c;
    FAIL() << "took a long line";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "toolong");
  }
}

TEST(ChunkWriter, PadsPatchesAndNests) {
  ByteStream s;
  Writer w(s, LittleEndian);
  // Seven bytes leave an odd position, so the chunk first adds a zero and starts at 8. Its size
  // field follows the four bytes of the id, at 12.
  w.write("1234567", 7);
  {
    ChunkWriter c(w, "abcd");
    EXPECT_EQ(c.sizePosition(), 12);
    c.write("xyz", 3);
  }
  // 8 + 8 + 3 makes 19, and a pad byte brings it to 20. The stored size stays 3, without the pad.
  EXPECT_EQ(w.position(), 20);
  EXPECT_EQ(text(s.data()), std::string("1234567\0abcd\3\0\0\0xyz\0", 20));

  ByteStream e;
  Writer we(e);
  { ChunkWriter c(we, "none"); }
  // An empty chunk is a bare header with size 0 and gets no pad byte.
  EXPECT_EQ(text(e.data()), std::string("none\0\0\0\0", 8));

  // A big-endian size inside a little-endian file; payload through the outer writer.
  ByteStream b;
  Writer wb(b, LittleEndian);
  {
    ChunkWriter c(wb, "data", BigEndian);
    // The size comes from how far the stream has moved, so bytes written through the outer writer
    // count too. They keep that writer's little-endian order.
    wb.write<std::uint16_t>(0x0102);
  }
  EXPECT_EQ(text(b.data()), bytes({'d', 'a', 't', 'a', 0, 0, 0, 2, 0x02, 0x01}));

  // The outer size covers the inner chunk with its pad byte.
  ByteStream n;
  Writer wn(n);
  {
    ChunkWriter outer(wn, "LIST");
    outer.write(fourcc("INFO"));
    {
      ChunkWriter inner(outer, "INAM");
      inner.write("odd", 3);
    }
    // The inner chunk takes 8 bytes of header, 3 of text and 1 of padding, from 12 to 24. The
    // outer size is 24 - 8 = 16, written as 0x10.
    EXPECT_EQ(outer.position(), 24);
  }
  EXPECT_EQ(text(n.data()), std::string("LIST\x10\0\0\0INFOINAM\3\0\0\0odd\0", 24));
  // A payload large enough to flush the buffer gets its size patched in the destination.
  ByteStream l;
  Writer wl(l);
  {
    ChunkWriter c(wl, "big ");
    // 5001 is 0x1389, which gives the size bytes 89 13 below; being odd, it also calls for a pad
    // byte.
    const std::string payload(5001, 'p');
    c.write(payload.data(), payload.size());
  }
  const auto big = l.data();
  ASSERT_EQ(big.size(), 8u + 5001 + 1);
  EXPECT_EQ(text(big).substr(0, 8), std::string("big \x89\x13\0\0", 8));
  EXPECT_EQ(big.back(), 0);
}

TEST(ChunkWriter, APayloadBeyondFourGiBThrowsInsteadOfWrapping) {
  {
    NullOutStream s;
    Writer w(s);
    ChunkWriter c(w, "data");
    // The seek moves the position by the largest 32-bit value without writing, and the chunk takes
    // that distance as its payload.
    w.seek(0xFFFFFFFF, 1);   // exactly the largest size the field holds
    c.close();
    // The first and last byte of the size field are checked, so the full value 0xFFFFFFFF was
    // stored.
    EXPECT_EQ(s.patched[4], 0xFF);
    EXPECT_EQ(s.patched[7], 0xFF);
    EXPECT_EQ(w.position(), 8 + 0xFFFFFFFFll + 1);   // odd: padded
  }
  NullOutStream s;
  Writer w(s);
  try {
    {
      ChunkWriter c(w, "data");
      w.seek(0x100000000ll, 1);
      // Makes the size 2^32 + 1, whose low 32 bits are 1. A wrapped size would therefore show as 1
      // in the field, where exactly 2^32 would look like an untouched 0.
      w.write<std::uint8_t>(1);
    }
    FAIL() << "the chunk closed silently";
  } catch (const std::length_error& e) {
    // The exception comes from the chunk's destructor at the end of the inner scope, and it names
    // the chunk.
    EXPECT_NE(std::string(e.what()).find("'data' is too large"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.patched[4], 0);   // the size field was not written with a wrapped value

  // While another exception is in flight the destructor stays silent.
  try {
    ChunkWriter c(w, "data");
    // Too large again, but a second exception thrown during unwinding would end the program, so
    // the first one has to arrive unchanged.
    w.seek(0x100000000ll, 1);
    throw std::runtime_error("payload failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "payload failed");
  }
}

TEST(RiffChunk, SkipsToTheAlignedEndAndCatchesOverreads) {
  // Header at 2, size 5, then a marker.
  const std::string data = std::string("..") + "abcd" + bytes({5, 0, 0, 0}) + "12345" + "#" + "NEXT";
  struct Case { std::uint32_t alignment; std::int64_t after; };
  // The payload runs from 10 to 15. Alignment 2 moves on over the pad byte to 16, while 0 stops
  // right at 15.
  for (const Case& c : {Case{2, 2 + 8 + 6}, Case{0, 2 + 8 + 5}}) {
    ByteInStream s(data.data(), static_cast<std::int64_t>(data.size()));
    Reader r(s);
    s.seek(2, 0);
    {
      RiffChunk chunk(r, c.alignment);
      EXPECT_EQ(chunk.id(), fourcc("abcd"));
      EXPECT_EQ(chunk.start(), 2);
      // end() is the end of the payload and leaves the pad byte out.
      EXPECT_EQ(chunk.end(), 15);
      // Reads 2 of the 5 bytes; closing the scope skips the other 3.
      r.read<std::uint16_t>();
      EXPECT_EQ(chunk.remaining(), 3u);
      EXPECT_TRUE(chunk.hasMore());
    }
    EXPECT_EQ(s.position(), c.after);
  }

  ByteInStream s(data.data(), static_cast<std::int64_t>(data.size()));
  Reader r(s);
  s.seek(2, 0);
  try {
    {
      RiffChunk chunk(r);
      EXPECT_EQ(chunk.readRest(), "12345");
      EXPECT_FALSE(chunk.hasMore());
      // Takes the pad byte, one past the payload. The read itself succeeds, and the error is
      // raised when the scope closes.
      r.read<std::uint8_t>();
    }
    FAIL() << "an overread went unnoticed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Stream read past end of chunk");
  }
  // A handler's own failure is not masked by the overread.
  s.seek(2, 0);
  try {
    RiffChunk chunk(r);
    r.read<std::uint32_t>();
    // Brings the total to 6 of 5 bytes, so the chunk is overread as well when the handler's
    // exception passes through.
    r.read<std::uint16_t>();
    throw std::logic_error("handler failed");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "handler failed");
  }
  // close() does the same checks explicitly; the scope is empty afterwards.
  s.seek(2, 0);
  RiffChunk chunk(r);
  r.readString(6);
  // After this throw the chunk counts as closed, so its destructor at the end of the test does not
  // raise the error again.
  EXPECT_THROW(chunk.close(), std::runtime_error);
  EXPECT_EQ(chunk.remaining(), 0u);
  { RiffChunk empty; }
}

TEST(RiffChunk, TruncatedHeadersThrowEof) {
  const std::string data = "RIFF" + bytes({1, 2});
  // Six bytes hold the id but just two of the four size bytes.
  ByteInStream s(data.data(), 6);
  Reader r(s);
  try {
    RiffChunk chunk(r);
    FAIL() << "opened a truncated chunk";
  } catch (const std::ios_base::failure& e) {
    EXPECT_TRUE(eofFailure(e)) << e.what();
  }
}

TEST(RiffChunk, ASubReaderEndsAtTheChunk) {
  ByteStream out;
  {
    Writer w(out, BigEndian);
    {
      ChunkWriter c(w, "COMM");
      c.write<std::uint16_t>(2).write<std::uint32_t>(77);
    }
    { ChunkWriter c(w, "SSND"); }
  }
  // Taken after the writer's scope has ended, so that its buffered bytes and the patched sizes are
  // in the data.
  const auto data = out.release();
  ByteInStream s(data.data(), static_cast<std::int64_t>(data.size()));
  Reader r(s, BigEndian);
  {
    RiffChunk comm(r);
    {
      SubReader sub(comm);
      EXPECT_EQ(sub.read<std::uint16_t>(), 2);
      EXPECT_EQ(sub.remaining(), 4);
      // Eight bytes are asked for where the chunk has 4 left. The file itself still holds 12, so a
      // plain reader would have run on into SSND.
      EXPECT_THROW(sub.read<std::uint64_t>(), std::ios_base::failure);   // the chunk's end, not the file's
    }
  }
  RiffChunk ssnd(r);
  EXPECT_EQ(ssnd.id(), fourcc("SSND"));
  // 8 bytes of header and 6 of payload; the failed read above did not disturb where the next chunk
  // starts.
  EXPECT_EQ(ssnd.start(), 14);
  // A size read in another order.
  s.seek(0, 0);
  r.readFourcc();
  // The stored bytes 00 00 00 06 read in little-endian order give 0x06000000, and the shift by 24
  // below turns that back into 6.
  const auto size = r.read<std::uint32_t, LE>();
  // Opens a chunk whose header was already read: its start, id, size and alignment are passed in.
  // The end is 0 + 8 + 6 = 14.
  RiffChunk manual(r, 0, fourcc("COMM"), size >> 24, 2);
  EXPECT_EQ(manual.end(), 14);
}

// ---------------------------------------------------------------------------
// Files made by sox, walked with the chunk reader; files we write, read by soxi.

namespace {

// Skips its tests when sox or soxi is not installed, since both are needed as independent
// witnesses.
class SoxFiles : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    if (std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
  }
  void sox(const std::string& args) {
    // The option -n means no input file; the arguments name the output and the tone to generate. A
    // failed ASSERT here leaves just this helper, and the test goes on.
    ASSERT_EQ(std::system(("sox -n " + args + " 2>/dev/null").c_str()), 0) << args;
  }
  std::string soxi(const std::string& flag, const std::string& file) {
    // Error output is captured too, so a failing soxi shows its message in the comparison.
    std::string cmd = "soxi " + flag + " '" + file + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    // The trailing line break is gone by now, so the result can be compared as text or converted
    // to a number.
    return out;
  }
};

struct WaveInfo {
  int channels = 0, rate = 0, bits = 0;
  std::int64_t dataBytes = 0;
  std::vector<std::string> chunks;
};

// Reads the chunks of a WAVE file in order and collects what the format and data chunks say. It
// checks on the way that the RIFF chunk covers the whole file.
WaveInfo walkWave(const std::string& name) {
  FileInStream s(name);
  Reader r(s, LittleEndian);
  WaveInfo info;
  RiffChunk riff(r);
  EXPECT_EQ(riff.id(), fourcc("RIFF"));
  // The 8 header bytes are already read, so what remains plus 8 must be where the chunk ends.
  EXPECT_EQ(riff.end(), s.remaining() + 8);
  EXPECT_EQ(r.readFourcc(), fourcc("WAVE"));
  // Another chunk needs at least its 8 header bytes; fewer bytes at the end are left for close()
  // to skip.
  while (riff.remaining() >= 8) {
    // Closing at the end of each turn skips the unread payload and its pad byte, so chunks of
    // unknown type need no handling.
    RiffChunk c(r);
    info.chunks.push_back(c.id().str());
    if (c.id() == fourcc("fmt ")) {
      SubReader fmt(c);
      const auto tag = fmt.read<std::uint16_t>();
      EXPECT_TRUE(tag == 1 || tag == 0xFFFE) << tag;   // PCM, or its extensible form
      info.channels = fmt.read<std::uint16_t>();
      info.rate = static_cast<int>(fmt.read<std::uint32_t>());
      // The byte rate, and after it the block size; both must be read to reach the bit depth.
      fmt.read<std::uint32_t>();
      fmt.read<std::uint16_t>();
      info.bits = fmt.read<std::uint16_t>();
    } else if (c.id() == fourcc("data")) {
      // Nothing of the payload has been read yet, so this is its full size, without a pad byte.
      info.dataBytes = c.end() - r.position();
    }
  }
  // Closed by hand so that the stream stands at the aligned end before the check that nothing
  // follows.
  riff.close();
  EXPECT_EQ(s.remaining(), 0);
  return info;
}

// The 80-bit IEEE extended sample rate of AIFF.
double extended(Reader& r) {
  // The mask drops the sign bit. The reader must be big-endian, as both reads use its own order.
  const int exp = r.read<std::uint16_t>() & 0x7FFF;
  const std::uint64_t mantissa = r.read<std::uint64_t>();
  // The exponent is biased by 16383 and the mantissa has 63 bits after its leading one. For 22050
  // the exponent field is 16397 and the mantissa 22050 * 2^49, so the scale is 2^-49.
  return std::ldexp(static_cast<double>(mantissa), exp - 16383 - 63);
}

} // namespace

TEST_F(SoxFiles, WaveFilesWalkAsSoxiDescribesThem) {
  struct Case { const char* args; int channels, rate, bits; std::vector<std::string> chunks; };
  const Case cases[] = {
      {"-r 44100 -c 2 -b 16", 2, 44100, 16, {"fmt ", "data"}},
      {"-r 8000 -c 1 -b 8", 1, 8000, 8, {"fmt ", "data"}},   // odd data size: a pad byte follows
      {"-r 22050 -c 3 -b 24", 3, 22050, 24, {"fmt ", "fact", "data"}},   // the extensible form
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = path("t" + std::to_string(i++) + ".wav");
    sox(std::string(c.args) + " '" + name + "' synth 0.0301 sine 440");
    WaveInfo info = walkWave(name);
    EXPECT_EQ(info.channels, c.channels) << c.args;
    EXPECT_EQ(info.rate, std::stoi(soxi("-r", name)));
    EXPECT_EQ(info.bits, std::stoi(soxi("-b", name)));
    // soxi counts samples per channel, so channels and bytes per sample have to be multiplied in.
    EXPECT_EQ(info.dataBytes, std::stoll(soxi("-s", name)) * c.channels * c.bits / 8) << c.args;
    EXPECT_EQ(info.chunks, c.chunks);
  }
}

TEST_F(SoxFiles, AiffFilesWalkAsSoxiDescribesThem) {
  const std::string name = path("t.aiff");
  sox("-r 22050 -c 2 -b 16 '" + name + "' synth 0.0123 sine 440");
  FileInStream s(name);
  Reader r(s, BigEndian);
  RiffChunk form(r);
  ASSERT_EQ(form.id(), fourcc("FORM"));
  EXPECT_EQ(r.readFourcc(), fourcc("AIFF"));
  std::vector<std::string> ids;
  int channels = 0, bits = 0;
  std::uint32_t frames = 0;
  double rate = 0;
  // -1 marks that no sound chunk was met, which differs from an empty one.
  std::int64_t soundBytes = -1;
  while (form.hasMore()) {
    RiffChunk c(r);
    ids.push_back(c.id().str());
    if (c.id() == fourcc("COMM")) {
      // Reads straight from the outer reader; c still skips what is left when it closes.
      channels = r.read<std::int16_t>();
      frames = r.read<std::uint32_t>();
      bits = r.read<std::int16_t>();
      rate = extended(r);
    } else if (c.id() == fourcc("SSND")) {
      EXPECT_EQ(r.read<std::uint32_t>(), 0u);   // offset
      r.read<std::uint32_t>();                  // block size
      // Taken after the two leading fields, so it counts sample bytes alone.
      soundBytes = static_cast<std::int64_t>(c.remaining());
    }
  }
  EXPECT_EQ(s.remaining(), 0);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "COMM"), ids.end());
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(bits, std::stoi(soxi("-b", name)));
  EXPECT_EQ(static_cast<std::int64_t>(frames), std::stoll(soxi("-s", name)));
  // An exact comparison is fine, since 22050 has an exact value as a double.
  EXPECT_EQ(rate, std::stod(soxi("-r", name)));
  EXPECT_EQ(soundBytes, std::int64_t(frames) * channels * bits / 8);
}

TEST_F(SoxFiles, WaveFilesWeWriteReadInSox) {
  // 8-bit mono with an odd number of samples, then a LIST chunk after the pad byte.
  const std::string name = path("ours.wav");
  // An odd count of one-byte samples forces a pad byte before the LIST chunk.
  const int samples = 1001;
  {
    FileWriter w(name, LittleEndian);
    {
      ChunkWriter riff(w, "RIFF");
      w.write(fourcc("WAVE"));
      {
        ChunkWriter fmt(w, "fmt ");
        // PCM, one channel, 11025 samples per second and, with one byte per sample, the same
        // number of bytes per second.
        fmt.write<std::uint16_t>(1).write<std::uint16_t>(1).write<std::uint32_t>(11025).write<std::uint32_t>(11025);
        fmt.write<std::uint16_t>(1).write<std::uint16_t>(8);
      }
      {
        ChunkWriter data(w, "data");
        // Unsigned 8-bit samples rest at 128; a swing of 100 keeps them within 28 to 228.
        for (int i = 0; i < samples; ++i) data.write<std::uint8_t>(static_cast<std::uint8_t>(128 + 100 * std::sin(i * 0.2)));
      }
      {
        ChunkWriter list(w, "LIST");
        list.write(fourcc("INFO"));
        // Declared after list, so it is destroyed first and its size is settled before the outer
        // chunk measures its own.
        ChunkWriter comment(list, "ICMT");
        // Ten bytes with the closing zero, an even count that needs no padding.
        comment.write("made here\0", 10);
      }
    }
    // Called after the chunks have closed and patched their sizes; an explicit close can throw on
    // a failed write.
    w.close();
  }
  EXPECT_EQ(soxi("-s", name), std::to_string(samples));
  EXPECT_EQ(soxi("-r", name), "11025");
  EXPECT_EQ(soxi("-c", name), "1");
  // sox decodes it to exactly our samples.
  const std::string raw = path("ours.raw");
  ASSERT_EQ(std::system(("sox '" + name + "' -t raw '" + raw + "' 2>/dev/null").c_str()), 0);
  const std::string decoded = readFile("ours.raw");
  ASSERT_EQ(decoded.size(), std::size_t(samples));
  // Sample 10 is 128 + 100 * sin(2), about 218.9, which both sides cut to 218.
  EXPECT_EQ(static_cast<std::uint8_t>(decoded[10]), static_cast<std::uint8_t>(128 + 100 * std::sin(10 * 0.2)));
  WaveInfo info = walkWave(name);
  // LIST is found after the odd data chunk, so the pad byte was right. ICMT is missing from the
  // list because the walk does not go into nested chunks.
  EXPECT_EQ(info.chunks, (std::vector<std::string>{"fmt ", "data", "LIST"}));
}

TEST(FileWriter, ReportsAFailedWriteOnClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FileWriter w("/dev/full");
  w.write<std::uint32_t>(7);
  // The four bytes wait in the buffer, so the full device is first noticed on close.
  EXPECT_THROW(w.close(), KVLib::syscall_error);
}
