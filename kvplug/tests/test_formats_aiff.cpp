/*
 * Builds small AIFF and AIFC files in memory, parses them and checks the fields, samples and
 * errors that come back; one fixture instead has sox and sndfile-convert write files and compares
 * the decoding with theirs. Helpers such as `comm` and `ssnd` each return a finished chunk as a
 * string, the chunks are joined with +, `aiffFile` or `aifcFile` wraps them in a form, and
 * `parseBytes` hands the bytes to one constant parser that the tests share. An empty source means
 * the bytes are another format, an exception that they are this format but damaged or unsupported.
 */
#include <kvplug/wave/formats/aiff.h>

#include "formats_testutil.h"
#include "wavetest.h"

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVPlug::Wave;
using FormatsTest::Bytes;
using Mode = SegmentBase::Mode;

namespace {

const Aiff aiff;  // a parser of our own, outside the registry

// The stream and reader end with this call, yet the tests read samples from the source later, so a
// parse with an empty request has to leave the samples in the source itself.
std::shared_ptr<Source> parseBytes(const std::string& bytes, const File::file_source_type& request = {}) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  KVLib::IO::Reader reader(in, KVLib::IO::BigEndian);
  return aiff.parse(reader, request);
}

template <class E>
void expectError(const std::string& bytes, const std::string& message) {
  try {
    parseBytes(bytes);
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong error type: " << e.what() << ", expected " << message;
  }
}

std::string bechunk(const std::string& id, const std::string& payload) { return FormatsTest::chunk(id, payload, true); }

// 44100 and the like as 80-bit extended numbers.
std::string extended(std::uint32_t rate) {
  Bytes b;
  // Zero has no top bit to find, so the loop below would never end; ten zero bytes are the
  // format's zero.
  if (rate == 0) return std::string(10, '\0');
  // Shifts the highest set bit up to bit 31 and counts its power of two down. 44100 moves 16
  // places to 0xAC440000 and leaves e = 15, so the exponent word is 16398, or 0x400E, the same
  // bytes that the Extended80 test reads.
  int e = 31;
  while (!(rate & 0x80000000u)) {
    rate <<= 1;
    --e;
  }
  b.u16be(std::uint32_t(16383 + e)).u32be(rate).u32be(0);
  return b;
}

// Without a compression id this is the 18-byte chunk of plain AIFF; with one it gains the four
// characters and two zero bytes for an empty name, 24 in all. `compression` must point to at least
// four characters. Negative channels or bits wrap to 16 bits: -2 goes out as 0xFFFE.
std::string comm(int channels, std::uint32_t frames, int bits, const char* compression = nullptr,
                 std::uint32_t rate = 44100) {
  Bytes b;
  b.u16be(std::uint16_t(channels)).u32be(frames).u16be(std::uint16_t(bits)).str(extended(rate));
  if (compression) b.str(std::string(compression, 4)).u8(0).u8(0);
  return bechunk("COMM", b);
}

// `offset` is just written into the header and no bytes are added for it: a test that gives 16
// puts the 16 bytes into `data` itself, or leaves them out to get an error.
std::string ssnd(const std::string& data, std::uint32_t offset = 0) {
  Bytes b;
  b.u32be(offset).u32be(0).str(data);
  return bechunk("SSND", b);
}

std::string aiffFile(const std::string& chunks) { return FormatsTest::form("AIFF", chunks); }

std::string aifcFile(const std::string& chunks) {
  return FormatsTest::form("AIFC", bechunk("FVER", Bytes().u32be(0xA2805140)) + chunks);
}

// 20 bytes: six for notes, tuning and velocities, a zero word, then three words for each of the
// two loops. The loop ends are marker ids, not frame positions, so they need a `mark` chunk to
// mean anything.
std::string inst(std::uint8_t base, std::int8_t detune, std::uint8_t lowNote, std::uint8_t highNote,
                 std::uint8_t lowVel, std::uint8_t highVel, std::int16_t sustainMode = 0, std::int16_t sBegin = 0,
                 std::int16_t sEnd = 0, std::int16_t releaseMode = 0, std::int16_t rBegin = 0, std::int16_t rEnd = 0) {
  Bytes b;
  b.u8(base).u8(std::uint8_t(detune)).u8(lowNote).u8(highNote).u8(lowVel).u8(highVel).u16be(0);
  b.u16be(std::uint16_t(sustainMode)).u16be(std::uint16_t(sBegin)).u16be(std::uint16_t(sEnd));
  b.u16be(std::uint16_t(releaseMode)).u16be(std::uint16_t(rBegin)).u16be(std::uint16_t(rEnd));
  return bechunk("INST", b);
}

std::string mark(const std::vector<std::tuple<std::int16_t, std::uint32_t, std::string>>& markers) {
  Bytes b;
  b.u16be(std::uint16_t(markers.size()));
  for (const auto& [id, pos, name] : markers) {
    b.u16be(std::uint16_t(id)).u32be(pos).u8(std::uint8_t(name.size())).str(name);
    // A name and its length byte together take an even number of bytes: "a" fills 2, "bc" needs a
    // zero after its 3. Without it the markers that follow would be read a byte off.
    if ((name.size() + 1) % 2) b.u8(0);
  }
  return bechunk("MARK", b);
}

std::vector<float> channel(const Source& s, unsigned c) {
  const Data d = s.read(0, s.info().frames);
  return std::vector<float>(d[c], d[c] + d.frames());
}

std::uint32_t code(const char* c) { return KVLib::fourcc(c).value; }

} // namespace

TEST(Extended80, Conversions) {
  const auto value = [](std::initializer_list<int> bytes) {
    std::uint8_t b[10];
    int i = 0;
    for (int v : bytes) b[i++] = std::uint8_t(v);
    return fromExtended80(b);
  };
  // 0x400E less 16383 is 15, and the mantissa counts from 1.0 at its top bit, so 0xAC44 is 44100 /
  // 32768, times 2^15.
  EXPECT_EQ(value({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}), 44100.0);
  EXPECT_EQ(value({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0.0);
  EXPECT_EQ(value({0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}), -44100.0);
  // A double has 52 fraction bits, so 2^-63 is lost in the sum and both sides come to 1.0.
  EXPECT_EQ(value({0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1}), 1.0 + std::ldexp(1.0, -63));
  EXPECT_TRUE(std::isinf(value({0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0})));
}

class AiffSox : public KVTest::TempDir {};

// Each case has a tool write a file, lets sox decode it, through sndfile-convert where needed, and
// compares sample by sample with two parses: by `aiff` itself and through `File::parse`, which has
// to find the parser from the file.
TEST_F(AiffSox, DecodesLikeIndependentReaders) {
  struct Case {
    const char* name;
    std::string make;     // writes "in.*" from "src.wav"
    std::string decoded;  // the witness's decoding of it, as a file that sox reads
    std::uint32_t bits;
    DataInfo::Encoding encoding;
    std::uint32_t format;
    unsigned channels;
  };
  const std::string d = dir.string() + "/";
  const Case cases[] = {
      {"aiff 8", "sox " + d + "src.wav -b 8 " + d + "in.aiff", d + "in.aiff", 8, DataInfo::Encoding::Byte, code("AIFF"), 2},
      {"aiff 16", "sox " + d + "src.wav -b 16 " + d + "in.aiff", d + "in.aiff", 16, DataInfo::Encoding::Integer,
       code("AIFF"), 2},
      {"aiff 24", "sox " + d + "src.wav -b 24 " + d + "in.aiff", d + "in.aiff", 24, DataInfo::Encoding::Integer,
       code("AIFF"), 2},
      {"aiff 32", "sox " + d + "src.wav -b 32 " + d + "in.aiff", d + "in.aiff", 32, DataInfo::Encoding::Integer,
       code("AIFF"), 2},
      {"aifc none", "sox " + d + "src.wav -b 16 " + d + "in.aifc", d + "in.aifc", 16, DataInfo::Encoding::Integer,
       code("AIFC"), 2},
      {"aifc fl32", "sox " + d + "src.wav -e floating-point -b 32 " + d + "in.aifc", d + "in.aifc", 32,
       DataInfo::Encoding::Float, code("AIFC"), 2},
      {"aifc fl64", "sox " + d + "src.wav -e floating-point -b 64 " + d + "in.aifc", d + "in.aifc", 64,
       DataInfo::Encoding::Float, code("AIFC"), 2},
      {"aifc alaw", "sndfile-convert -alaw " + d + "src.wav " + d + "in.aifc", d + "back.wav", 8,
       DataInfo::Encoding::Byte, code("AIFC"), 2},
      {"aifc ulaw", "sndfile-convert -ulaw " + d + "src.wav " + d + "in.aifc", d + "back.wav", 8,
       DataInfo::Encoding::Byte, code("AIFC"), 2},
      {"aifc dwvw 16", "sndfile-convert -dwvw16 " + d + "mono.wav " + d + "in.aifc", d + "back.wav", 16,
       DataInfo::Encoding::Integer, code("AIFC"), 1},
      {"aifc dwvw 24", "sndfile-convert -dwvw24 " + d + "mono24.wav " + d + "in.aifc", d + "back.wav", 24,
       DataInfo::Encoding::Integer, code("AIFC"), 1},
  };
  WaveTest::run("sox -n -r 22050 -c 2 -b 16 " + d + "src.wav synth 0.2 sine 200-5000 whitenoise vol 0.8 2>&1");
  WaveTest::run("sox -n -r 22050 -c 1 -b 16 " + d + "mono.wav synth 0.2 sine 200-5000 vol 0.8 2>&1");
  WaveTest::run("sox -n -r 22050 -c 1 -b 24 " + d + "mono24.wav synth 0.2 whitenoise 2>&1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output path is whatever follows the last space of the command, so it has to come last,
    // and the temporary directory may not have a space in its path.
    const std::string file = c.make.substr(c.make.rfind(' ') + 1);
    WaveTest::run(c.make + " >/dev/null 2>&1");
    // libsndfile decodes what sox cannot read, into integer PCM as wide as the data.
    if (c.decoded != file)
      WaveTest::run("sndfile-convert " + std::string(c.bits > 16 ? "-pcm24 " : "-pcm16 ") + file + " " + c.decoded +
                    " >/dev/null 2>&1");
    const auto expected = WaveTest::floats(WaveTest::run("sox " + c.decoded + " -t f32 -L - 2>/dev/null"));
    const auto frames = std::stoul(WaveTest::run("soxi -s " + c.decoded));
    ASSERT_EQ(expected.size(), frames * c.channels);

    KVLib::IO::FileInStream in(file);
    KVLib::IO::Reader reader(in, KVLib::IO::BigEndian);
    const auto ram = aiff.parse(reader, {});
    const auto viaRegistry = File::parse(file);
    for (const auto& source : {ram, viaRegistry}) {
      ASSERT_TRUE(source);
      const DataInfo& info = source->info();
      EXPECT_EQ(info.frames, frames);
      EXPECT_EQ(info.channels, c.channels);
      EXPECT_EQ(info.sampleRate, 22050u);
      EXPECT_EQ(info.bits, c.bits);
      EXPECT_EQ(info.encoding, c.encoding);
      EXPECT_EQ(info.format, c.format);
      EXPECT_EQ(info.range(), Range(0, frames));
      const Data data = source->read(0, info.frames);
      std::size_t bad = 0;
      for (std::size_t f = 0; f < frames; ++f)
        for (unsigned ch = 0; ch < c.channels; ++ch)
          // sox keeps 24 bits of 32-bit words and of doubles.
          bad += std::fabs(data[ch][f] - expected[f * c.channels + ch]) > (c.bits >= 32 ? 0x1p-23f : 0.0f);
      EXPECT_EQ(bad, 0u);
    }
  }
}

TEST(AiffReader, DeclinesOtherForms) {
  EXPECT_FALSE(parseBytes(FormatsTest::riff("WAVE", FormatsTest::fmtChunk(1, 1, 44100, 16))));
  EXPECT_FALSE(parseBytes(FormatsTest::form("8SVX", bechunk("VHDR", std::string(20, '\0')))));
  EXPECT_FALSE(parseBytes("FOR"));
  // A form cut inside its header is damaged, not another format.
  EXPECT_THROW(parseBytes(std::string("FORM\0\0", 6)), std::ios_base::failure);
}

// 1000 frames of two channels at two bytes need 4000 bytes. Here the sound chunk itself is
// declared too short, which is an error; a chunk of the right declared size that the file cuts off
// is read as far as it goes, as a later test shows.
TEST(AiffReader, CommonFieldsAndLengthCheck) {
  const auto file = [](std::size_t bytes) {
    return aiffFile(comm(2, 1000, 16) + ssnd(std::string(bytes, '\0')));
  };
  const auto s = parseBytes(file(4000));
  ASSERT_TRUE(s);
  const DataInfo& i = s->info();
  EXPECT_EQ(i.frames, 1000u);
  EXPECT_EQ(i.channels, 2);
  EXPECT_EQ(i.bits, 16u);
  EXPECT_EQ(i.encoding, DataInfo::Encoding::Integer);
  EXPECT_EQ(i.format, code("AIFF"));
  EXPECT_EQ(i.sampleRate, 44100u);
  EXPECT_EQ(i.range(), Range(0, 1000));
  EXPECT_TRUE(i.loops.empty());
  EXPECT_FALSE(i.bounds);

  // Longer sound data is fine; shorter than the frames need is not.
  EXPECT_TRUE(parseBytes(file(4002)));
  expectError<std::out_of_range>(file(3998), "Wave data length mismatch");
  // 0x40000001 stereo 16-bit frames need 2^32 + 4 bytes, which is 4 in 32 bits.
  expectError<std::out_of_range>(aiffFile(comm(2, 0x40000001, 16) + ssnd(std::string(8, '\0'))),
                                 "Wave data length mismatch");
  // An offset past the chunk's bytes leaves no data.
  expectError<std::out_of_range>(aiffFile(comm(1, 1, 8) + ssnd(std::string(4, '\0'), 16)), "Wave data length mismatch");
}

TEST(AiffReader, DataOffset) {
  Bytes data;
  data.zeros(16).u16be(0x4000).u16be(0xC000);
  const auto s = parseBytes(aiffFile(comm(1, 2, 16) + ssnd(data, 16)));
  EXPECT_EQ(channel(*s, 0), (std::vector<float>{0.5f, -0.5f}));
  // The chunk holds 20 data bytes, but 4 are left after the offset and three frames need 6: the
  // length is checked after the offset is taken off.
  expectError<std::out_of_range>(aiffFile(comm(1, 3, 16) + ssnd(data, 16)), "Wave data length mismatch");
}

TEST(AiffReader, SampleSizes) {
  struct Case {
    int bits;
    std::string data;
    std::vector<float> samples;
    std::uint32_t storedBits;
  };
  // A sample sits in the top bits of the next whole number of bytes, so odd widths read like the
  // wider one: 12 bits as 0x7FF0 is 32752 / 32768 = 2047 / 2048, and `storedBits` is 16. Lengths
  // are given for the literals because a zero byte would otherwise end them.
  const Case cases[] = {
      {8, std::string("\x80\x7F\x00", 3), {-1.0f, 127.0f / 128.0f, 0.0f}, 8},
      {12, std::string("\x7F\xF0\x80\x00", 4), {2047.0f / 2048.0f, -1.0f}, 16},
      {10, std::string("\x7F\xC0\x80\x40", 4), {511.0f / 512.0f, -511.0f / 512.0f}, 16},
      {20, std::string("\x7F\xFF\xF0\x80\x00\x10", 6), {524287.0f / 524288.0f, -524287.0f / 524288.0f}, 24},
      {24, std::string("\x80\x00\x00", 3), {-1.0f}, 24},
      {1, std::string("\x80\x00", 2), {-1.0f, 0.0f}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const auto s = parseBytes(aiffFile(comm(1, std::uint32_t(c.samples.size()), c.bits) + ssnd(c.data)));
    EXPECT_EQ(s->info().bits, c.storedBits);
    EXPECT_EQ(s->info().encoding, c.bits <= 8 ? DataInfo::Encoding::Byte : DataInfo::Encoding::Integer);
    EXPECT_EQ(channel(*s, 0), c.samples);
  }
  for (int bits : {0, -8, 33, 40, -3})
    expectError<std::invalid_argument>(aiffFile(comm(1, 1, bits) + ssnd(std::string(8, '\0'))), "whut?");
}

TEST(AiffReader, Compression) {
  expectError<std::runtime_error>(aifcFile(comm(1, 1, 16, "sowt") + ssnd(std::string(2, '\0'))), "Unsupported compression 1936684916");
  // A-law data is one byte a sample whatever the sample size says.
  const auto alaw = parseBytes(aifcFile(comm(1, 2, 16, "ALAW") + ssnd("\xD5\x55")));
  ASSERT_TRUE(alaw);
  EXPECT_EQ(channel(*alaw, 0), (std::vector<float>{8.0f / 32768.0f, -8.0f / 32768.0f}));
  const auto ulaw = parseBytes(aifcFile(comm(1, 1, 16, "ulaw") + ssnd(std::string("\xFF", 1))));
  EXPECT_EQ(channel(*ulaw, 0), std::vector<float>{0.0f});
  const auto fl = parseBytes(aifcFile(comm(1, 1, 32, "FL32") + ssnd(Bytes().u32be(0x3F000000))));
  EXPECT_EQ(fl->info().encoding, DataInfo::Encoding::Float);
  EXPECT_EQ(channel(*fl, 0), std::vector<float>{0.5f});
  // In plain AIFF the common chunk has no compression field; its sound is never compressed.
  EXPECT_TRUE(parseBytes(aiffFile(comm(1, 1, 16) + ssnd(std::string(2, '\0')))));
  // Floats are checked against their own width.
  expectError<std::out_of_range>(aifcFile(comm(1, 2, 32, "fl64") + ssnd(std::string(8, '\0'))),
                                 "Wave data length mismatch");
}

TEST(AiffReader, VersionAndMissingChunks) {
  const std::string body = comm(1, 1, 16, "NONE") + ssnd(std::string(2, '\0'));
  expectError<std::runtime_error>(FormatsTest::form("AIFC", bechunk("FVER", Bytes().u32be(7)) + body),
                                  "Invalid AIFC format version 7");
  EXPECT_TRUE(parseBytes(FormatsTest::form("AIFC", body)));  // no version chunk at all
  expectError<std::runtime_error>(aiffFile(ssnd(std::string(2, '\0'))), "No sound data");
  expectError<std::runtime_error>(aiffFile(comm(1, 1, 16)), "No sound data");
  // A common chunk too short for AIFC does not count.
  expectError<std::runtime_error>(FormatsTest::form("AIFC", comm(1, 1, 16) + ssnd(std::string(2, '\0'))), "No sound data");
  expectError<std::runtime_error>(aiffFile(comm(0, 1, 16) + ssnd(std::string(2, '\0'))), "Unsupported channel count");
  expectError<std::runtime_error>(aiffFile(comm(-2, 1, 16) + ssnd(std::string(2, '\0'))), "Unsupported channel count");
}

TEST(AiffReader, InstrumentBoundsAndLoops) {
  const std::string sound = comm(1, 1000, 16) + ssnd(std::string(2000, '\0'));
  // Values out of range are mended, not refused: key 200 becomes 255, which is also what a file
  // without a readable instrument gives, a detune of -70 stops at -50, and the low note 60 and
  // high note 48 change places.
  const auto a = parseBytes(aiffFile(inst(200, -70, 60, 48, 1, 127) + sound));
  EXPECT_EQ(a->info().rootKey, 255);
  EXPECT_EQ(a->info().fineTune, -50);
  EXPECT_EQ(a->info().bounds, (Bounds{{48, 1}, {60, 127}}));
  EXPECT_TRUE(a->info().loops.empty());  // no marker chunk

  const auto zero = parseBytes(aiffFile(inst(60, 10, 0, 0, 0, 0) + sound));
  EXPECT_EQ(zero->info().rootKey, 60);
  EXPECT_EQ(zero->info().fineTune, 10);
  EXPECT_FALSE(zero->info().bounds);
  // A byte above 127 counts as 0, so the low note 0x90 and the high velocity 0xFF both end as 0.
  // Bounds are still set, unlike above where all four values are 0.
  EXPECT_EQ(parseBytes(aiffFile(inst(60, 0, 0x90, 100, 0, 0xFF) + sound))->info().bounds, (Bounds{{0, 0}, {100, 0}}));

  const std::string markers = mark({{1, 100, "a"}, {2, 900, "bc"}, {3, 2000, ""}});
  // The sustain loop runs forward from marker 1 to marker 2. The frame at the end marker belongs
  // to the loop and a segment's end is exclusive, hence 901. A release mode of 0 still yields a
  // second segment, 0 to 1 with no mode.
  const auto looped = parseBytes(aiffFile(inst(60, 0, 0, 127, 0, 127, 1, 1, 2, 0, 0, 0) + markers + sound));
  EXPECT_EQ(looped->info().loops,
            (std::vector<Segment>{Segment("1", 100, 901, Mode::Forward), Segment("2", 0, 1, Mode::None)}));
  // Ping-pong, and an end marker beyond the wave.
  const auto pingpong = parseBytes(aiffFile(markers + inst(60, 0, 0, 127, 0, 127, 2, 2, 3, 1, 9, 9) + sound));
  EXPECT_EQ(pingpong->info().loops,
            (std::vector<Segment>{Segment("1", 900, 1000, Mode::Bidirectional), Segment("2", 0, 1, Mode::Forward)}));
}

TEST(AiffReader, AFileCutShortReadsAsTheFramesItHolds) {
  // The common chunk and the sound chunk agree on 1000 frames; the file ends after 300 and a
  // half, and the loop that reached past them is cut with the wave.
  Bytes samples;
  for (int i = 0; i < 1000; ++i) samples.u16be(0x2000);
  const std::string markers = mark({{1, 100, "a"}, {2, 900, "b"}});
  const std::string whole = aiffFile(inst(60, 0, 0, 127, 0, 127, 1, 1, 2, 0, 0, 0) + markers + comm(1, 1000, 16) + ssnd(samples));
  // Takes away all 2000 sample bytes and gives back 601: 300 frames of two bytes and one byte
  // over. The chunk's header still declares the full size, so the length check passes and the
  // frame count shrinks instead; the loop's end goes from 901 to 300.
  const std::string cut = whole.substr(0, whole.size() - 2000 + 601);
  const auto s = parseBytes(cut);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->info().frames, 300u);
  EXPECT_EQ(s->info().end, 300u);
  EXPECT_EQ(channel(*s, 0), std::vector<float>(300, 0.25f));
  EXPECT_EQ(s->info().loops, (std::vector<Segment>{Segment("1", 100, 300, Mode::Forward), Segment("2", 0, 1, Mode::None)}));
  // Cut inside the header of the sound chunk's samples: no frames.
  EXPECT_EQ(parseBytes(whole.substr(0, whole.size() - 2000))->info().frames, 0u);
}

TEST(AiffReader, DamagedEndsAreTolerated) {
  const std::string good = comm(1, 2, 16) + ssnd(Bytes().u16be(0x4000).u16be(0));
  EXPECT_TRUE(parseBytes(aiffFile(good) + "\1\2\3\4\5"));
  // A marker chunk that claims more than the file holds, after the sound data.
  EXPECT_TRUE(parseBytes(aiffFile(good) + std::string("MARK\0\0\1\0\0\5", 10)));
  // An instrument chunk that declares 20 bytes and has one, the base note 60. The key stays 255,
  // so a broken-off chunk is dropped whole, not read in part.
  const auto s = parseBytes(aiffFile(good + std::string("INST\0\0\0\x14\x3C", 9)));
  ASSERT_TRUE(s);
  EXPECT_EQ(channel(*s, 0), (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(s->info().rootKey, 255);
}

TEST(AiffReader, SampleRates) {
  EXPECT_EQ(parseBytes(aiffFile(comm(1, 1, 16, nullptr, 0) + ssnd(std::string(2, '\0'))))->info().sampleRate, 0u);
  EXPECT_EQ(parseBytes(aiffFile(comm(1, 1, 16, nullptr, 96000) + ssnd(std::string(2, '\0'))))->info().sampleRate, 96000u);
}

TEST(AiffReader, Dwvw) {
  // Packs a text of 0 and 1 into bytes from the top bit down and ignores other characters, so
  // spaces can group the fields. `used` starts at 8 to open the first byte; "1111" becomes 0xF0,
  // zeros filling the end.
  const auto bits = [](const std::string& text) {
    Bytes b;
    int used = 8;
    for (char ch : text) {
      if (ch != '0' && ch != '1') continue;
      if (used == 8) {
        b.u8(0);
        used = 0;
      }
      if (ch == '1') b.b.back() = char(std::uint8_t(b.b.back()) | (0x80 >> used));
      ++used;
    }
    return b.b;
  };
  // Channels follow one another, each from an even byte: channel 0 is four repeats of 0 in
  // one byte, the next byte is skipped, then channel 1 at width 8 (the width stays 7 after
  // its first sample).
  const std::string data = bits("1111") + "\xAA" + bits("01 1 111111 0  1 000000 1  1 000000 1  1 000000 1");
  const auto s = parseBytes(aifcFile(comm(2, 4, 8, "DWVW") + ssnd(data)));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->isStreamable());
  EXPECT_EQ(channel(*s, 0), (std::vector<float>{0, 0, 0, 0}));
  // After the first sample each group "1 000000 1" keeps the width and subtracts 64, six zero bits
  // under an implied leading one with the sign set: 127, 63, -1, -65.
  EXPECT_EQ(channel(*s, 1), (std::vector<float>{127 / 128.0f, 63 / 128.0f, -1 / 128.0f, -65 / 128.0f}));

  // Width outside 1..24 is refused before anything is decoded.
  for (int width : {0, 25, 32})
    expectError<std::invalid_argument>(aifcFile(comm(1, 1, width, "DWVW") + ssnd(std::string(4, '\0'))),
                                       "Unsupported DWVW sample width " + std::to_string(width));
  // A sample takes at least a bit: more samples than bits cannot be there.
  expectError<std::out_of_range>(aifcFile(comm(1, 17, 16, "DWVW") + ssnd(std::string(2, '\xFF'))),
                                 "Wave data length mismatch");
  // Data that ends inside a sample fails with "eof".
  EXPECT_THROW(parseBytes(aifcFile(comm(1, 8, 16, "DWVW") + ssnd(bits("01 0 0 000")))), std::ios_base::failure);
}
