/*
 * Builds CAF files as strings, chunk by chunk, parses them with Caf().parse and checks the
 * resulting source: its frame count, channels, encoding, tuning, loops and samples. The small
 * helpers write single fields and whole chunks, and the tables of cases join these into complete
 * files, so the order of the joined strings is the order of chunks in the file. parseBytes turns
 * the result of a parse into a text that a table can compare, whether it is a source, a refusal or
 * an exception. The last two tests work on real files in a temporary directory, where sox acts as
 * the reference and File::parse picks the parser.
 */
#include <kvplug/wave/formats/caf.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <ios>
#include <stdexcept>

using namespace KVPlug::Wave;
using File::file_source_type;
using Mode = SegmentBase::Mode;

namespace {

// Writes the low `bytes` bytes of v, highest first, and drops the bits above them. For example
// be(0x1234, 2) shifts by 8 and then by 0 and gives 0x12, 0x34.
std::string be(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
  return s;
}
std::string be32(std::uint32_t v) { return be(v, 4); }
// bit_cast keeps the IEEE bit pattern, which be then orders by bytes. A plain cast would store the
// number's integer part instead.
std::string f64(double v) { return be(std::bit_cast<std::uint64_t>(v), 8); }
std::string f32(float v) { return be(std::bit_cast<std::uint32_t>(v), 4); }

// The default size of -2 is a private marker for "use the payload's own length". Other values go
// into the header as given, so a case can claim 1000 bytes over a shorter payload, or pass -1,
// which CAF allows for a data chunk that runs to the end of the file. The id must have at least
// four characters, since exactly four are copied.
std::string chunk(const char* id, const std::string& payload, std::int64_t size = -2) {
  return std::string(id, 4) + be(std::uint64_t(size == -2 ? std::int64_t(payload.size()) : size), 8) + payload;
}
// The parameters are ordered by how often the cases vary them, not as in the file: there the
// format and flags come before the packet size, and the frames per packet before the channels. In
// flags, 1 means float samples and 2 little-endian ones, so 3 is a little-endian float.
std::string desc(std::uint32_t bytesPerPacket, std::uint32_t channels, std::uint32_t bits, const char* format = "lpcm",
                 std::uint32_t flags = 0, std::uint32_t framesPerPacket = 1, double rate = 48000) {
  return chunk("desc", f64(rate) + std::string(format, 4) + be32(flags) + be32(bytesPerPacket) +
                           be32(framesPerPacket) + be32(channels) + be32(bits));
}
// The third number is a count of channel descriptions, and 20 zero bytes follow for each. With two
// descriptions the payload is 12 + 40 = 52 bytes.
std::string chan(std::uint32_t tag, std::uint32_t bitmap = 0, std::uint32_t descriptions = 0) {
  return chunk("chan", be32(tag) + be32(bitmap) + be32(descriptions) + std::string(20 * descriptions, '\0'));
}
// Sound data begins with a 4-byte edit count, so the samples start four bytes into the payload.
// Cases that call chunk("data", ...) directly have to add that field themselves.
std::string data(const std::string& samples) { return chunk("data", be32(0) + samples); }
// One marker takes 28 bytes: type, position in frames as a double, id, an 8-byte SMPTE time and a
// channel. The position may have a fraction, which the loop cases use.
std::string marker(double position) { return be32(0) + f64(position) + be32(1) + std::string(8, '\0') + be32(0); }
std::string mark(std::vector<double> positions) {
  std::string p = be32(0) + be32(std::uint32_t(positions.size()));
  for (double x : positions) p += marker(x);
  return chunk("mark", p);
}
struct RegionSpec {
  std::uint32_t id, flags, markers;
};
// Each region carries its own markers inline, so a reader has to step over r.markers * 28 bytes to
// reach the next region. They all sit at 7.0, a position that appears in none of the expected
// loops: those take their ends from the mark chunk, and a reader that used the region's markers
// would fail.
std::string regn(std::vector<RegionSpec> regions) {
  std::string p = be32(0) + be32(std::uint32_t(regions.size()));
  for (const RegionSpec& r : regions) {
    p += be32(r.id) + be32(r.flags) + be32(r.markers);
    for (std::uint32_t i = 0; i < r.markers; ++i) p += marker(7.0);
  }
  return chunk("regn", p);
}
// The fields after the four note and velocity bytes are gain, start region, sustain region,
// release region and name. Sustain and release hold region ids as given to regn, not indexes, and
// the loop cases number their regions from 1.
std::string inst(float base, std::uint8_t lowNote, std::uint8_t highNote, std::uint8_t lowVel, std::uint8_t highVel,
                 std::uint32_t sustain = 0, std::uint32_t release = 0) {
  return chunk("inst", f32(base) + std::string{char(lowNote), char(highNote), char(lowVel), char(highVel)} +
                           f32(0) + be32(0) + be32(sustain) + be32(release) + be32(0));
}
// Signature, version 1 and flags 0, eight bytes in all. It has to stay above `plain`, which is
// built from it: namespace-scope objects in one source file are initialized in the order of their
// definitions.
const std::string header = std::string("caff") + be(1, 2) + be(0, 2);

// 16-bit big-endian stereo: frames of (f, -f) in 1/32768 steps.
std::string stereo16(std::uint32_t frames) {
  std::string s;
  // The right channel is the left one negated, so swapped channels or a wrong byte order show up
  // in the values. Frame 37 is stored as 0x0025 and 0xFFDB. Keep frames at 32768 or below, or the
  // left value wraps to a negative one.
  for (std::uint32_t f = 0; f < frames; ++f) s += be(f, 2) + be(std::uint16_t(-std::int16_t(f)), 2);
  return s;
}
const std::string plain = header + desc(4, 2, 16) + chan(6619138) + data(stereo16(100));

// The source, or "declined", or the error's text ("eof" for a short read).
struct Outcome {
  // Null for a refusal as well as for an exception; only the text tells them apart.
  std::shared_ptr<Source> source;
  std::string text;
};
Outcome parseBytes(const std::string& bytes) {
  // The stream and the reader end with this function, while the tests read samples from the
  // returned source afterwards. They therefore count on a source parsed this way not needing its
  // input any more.
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  KVLib::IO::Reader reader(in);
  try {
    // An empty file_source_type gives the parser no file to stream from, just the reader.
    auto s = Caf().parse(reader, file_source_type());
    return {s, s ? "source" : "declined"};
  } catch (const std::ios_base::failure&) {
    // This handler has to come before the one for std::exception, which is a base of
    // ios_base::failure and would otherwise catch short reads and report the library's message,
    // which differs between platforms.
    return {nullptr, "eof"};
  } catch (const std::exception& e) {
    return {nullptr, e.what()};
  }
}

} // namespace

TEST(WaveCaf, ReadsPlainStereo) {
  const Outcome o = parseBytes(plain);
  ASSERT_TRUE(o.source) << o.text;
  const DataInfo& info = o.source->info();
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.frames, 100u);
  EXPECT_EQ(info.end, 100u);
  EXPECT_EQ(info.bits, 16u);
  EXPECT_EQ(info.encoding, DataInfo::Encoding::Signed);
  EXPECT_EQ(info.sampleRate, 48000u);
  EXPECT_EQ(info.format, KVLib::fourcc("caff").value);
  EXPECT_EQ(info.rootKey, Info::NoRoot);
  EXPECT_FALSE(info.bounds);
  EXPECT_TRUE(info.loops.empty());
  const Data d = o.source->read(0, 100);
  // Exact comparison is right here: a 16-bit integer divided by 32768 fits a float without
  // rounding.
  EXPECT_EQ(d[0][37], 37.0f / 32768);
  EXPECT_EQ(d[1][37], -37.0f / 32768);
}

TEST(WaveCaf, ChunkLayouts) {
  const std::string pcm = desc(4, 2, 16);
  const std::string mono = desc(2, 1, 16);
  // stereo16(10) is 40 bytes, so the same payload counts as 10 frames at 4 bytes per packet and as
  // 20 at 2. The case cut inside a frame holds 42 bytes, and 42 / 4 leaves 10 whole frames.
  struct Case {
    const char* what;
    std::string bytes;
    std::string want;          // "source", "declined" or an error
    // The channel and frame counts stay 0 where no source is expected; the loop below doesn't
    // compare them then.
    std::uint32_t channels = 0;
    std::uint32_t frames = 0;
  } cases[] = {
      {"mono tag", header + mono + chan(6553601) + data(stereo16(10)), "source", 1, 20},
      {"headphones", header + pcm + chan(6684674) + data(stereo16(10)), "source", 2, 10},
      {"matrix stereo", header + pcm + chan(6750210) + data(stereo16(10)), "source", 2, 10},
      {"bitmap 1", header + mono + chan(65536, 1) + data(stereo16(10)), "source", 1, 20},
      {"bitmap 3", header + pcm + chan(65536, 3) + data(stereo16(10)), "source", 2, 10},
      {"bitmap 7", header + pcm + chan(65536, 7) + data(stereo16(10)), "declined"},
      {"two descriptions", header + pcm + chan(0, 0, 2) + data(stereo16(10)), "source", 2, 10},
      {"three descriptions", header + pcm + chan(0, 0, 3) + data(stereo16(10)), "declined"},
      {"5.1 tag", header + pcm + chan((121u << 16) | 6) + data(stereo16(10)), "declined"},
      // Chunks in any order; unknown ones skipped.
      {"data first", header + data(stereo16(10)) + chunk("free", std::string(9, '\0')) + chan(6619138) + pcm,
       "source", 2, 10},
      // Mono and stereo need no layout: the description's count holds.
      {"no chan, stereo", header + pcm + data(stereo16(10)), "source", 2, 10},
      {"no chan, mono", header + mono + data(stereo16(10)), "source", 1, 20},
      {"no chan, 3 channels", header + desc(6, 3, 16) + data(stereo16(9)), "declined"},
      {"no data", header + pcm + chan(6619138), "No sound data"},
      {"no desc", header + chan(6619138) + data(stereo16(10)), "No sound data"},
      {"data to the end", header + pcm + chan(6619138) + chunk("data", be32(0) + stereo16(10), -1), "source", 2, 10},
      // A file cut inside its sound data: the frames it holds, the last one whole.
      {"data larger than the file", header + pcm + chan(6619138) + chunk("data", be32(0) + stereo16(10), 1000),
       "source", 2, 10},
      {"cut inside a frame", header + pcm + chan(6619138) + chunk("data", be32(0) + stereo16(10) + "xy", 1000),
       "source", 2, 10},
      // A damaged chunk after the three ends the walk without losing them.
      {"damaged tail", plain + chunk("mark", be32(0) + be32(5) + marker(1), 1000), "source", 2, 100},
      {"short inner chunk", plain + chunk("inst", "abc"), "source", 2, 100},
      {"short desc", header + chunk("desc", std::string(20, '\0')) + chan(6619138) + data(stereo16(10)),
       "No sound data"},
      {"aac", header + desc(0, 2, 0, "aac ", 0, 1024) + chan(6619138) + data("xx"), "declined"},
      {"ima4", header + desc(68, 1, 0, "ima4", 0, 64) + data("xx"), "declined"},
      {"two frames per packet", header + desc(8, 2, 16, "lpcm", 0, 2) + chan(6619138) + data(stereo16(10)),
       "declined"},
      {"not caff", "caf!" + header.substr(4) + pcm + data(stereo16(1)), "declined"},
      {"version 2", std::string("caff") + be(2, 2) + be(0, 2) + pcm + data(stereo16(1)), "declined"},
      {"shorter than the header", std::string("caff\0\1\0", 7), "declined"},
      // More channels in the layout than the packets hold.
      {"layout wider than packets", header + mono + chan(6619138) + data(stereo16(10)), "Wave data length mismatch"},
      // Sizes that would divide by zero.
      {"zero bytes per packet", header + desc(0, 2, 16) + chan(6619138) + data(stereo16(10)),
       "Invalid packet description"},
      {"zero channels", header + desc(4, 0, 16) + chan(6619138) + data(stereo16(10)), "Invalid packet description"},
      {"no descriptions", header + pcm + chan(0, 0, 0) + data(stereo16(10)), "Invalid packet description"},
      {"no chan, zero channels", header + desc(4, 0, 16) + data(stereo16(10)), "Invalid packet description"},
      {"8-byte integers", header + desc(16, 2, 64) + data(stereo16(4)), "whut?"},
      {"2-byte floats", header + desc(4, 2, 16, "lpcm", 1) + data(stereo16(4)), "whut?"},
      {"more bits than bytes", header + desc(4, 2, 20) + data(stereo16(4)), "whut?"},
  };
  for (const Case& c : cases) {
    const Outcome o = parseBytes(c.bytes);
    // Compared before the null check, so a case that should give a source but throws still fails,
    // with the error's text in the message.
    EXPECT_EQ(o.text, c.want) << c.what;
    if (!o.source) continue;
    EXPECT_EQ(o.source->info().channels, c.channels) << c.what;
    EXPECT_EQ(o.source->info().frames, c.frames) << c.what;
  }
}

TEST(WaveCaf, SampleEncodings) {
  // One frame of two channels of each stored form; the values as floats.
  struct Case {
    const char* what;
    std::string desc;
    // Values containing zero bytes are built with an explicit length, because a string made from a
    // bare literal stops at the first zero. The literals passed without a length contain none.
    std::string bytes;
    // Full scale follows the valid bits, not the container: 12 bits in 2 bytes turn 0xF800, which
    // is -2048, into -1.0, and 1 into 1 / 2048. Floats aren't clipped, so -2.0 comes back as it
    // is.
    float left, right;
    // The encoding and bits that the info reports, which can differ from the stored form: signed
    // 8-bit samples are reported as Unsigned, and 12 bits in 2 bytes as 16.
    DataInfo::Encoding encoding;
    std::uint32_t bits;
  } cases[] = {
      {"16-bit little-endian", desc(4, 2, 16, "lpcm", 2), "\x01\x80\xff\x7f", -32767.0f / 32768, 32767.0f / 32768,
       DataInfo::Encoding::Signed, 16},
      {"24 in 3 bytes", desc(6, 2, 24), std::string("\x80\x00\x00\x00\x00\x01", 6), -1.0f, 1.0f / 8388608,
       DataInfo::Encoding::Signed, 24},
      // Low-aligned 24-bit words in 4-byte containers go through the general loader.
      {"24 in 4 bytes", desc(8, 2, 24), std::string("\xff\x80\x00\x00\x00\x00\x00\x01", 8), -1.0f, 1.0f / 8388608,
       DataInfo::Encoding::Signed, 24},
      {"24 in 4 bytes, little-endian", desc(8, 2, 24, "lpcm", 2), std::string("\x00\x00\x80\xff\x01\x00\x00\x00", 8),
       -1.0f, 1.0f / 8388608, DataInfo::Encoding::Signed, 24},
      {"12 in 2 bytes", desc(4, 2, 12), std::string("\xf8\x00\x00\x01", 4), -1.0f, 1.0f / 2048,
       DataInfo::Encoding::Signed, 16},
      {"32-bit", desc(8, 2, 32), std::string("\x80\x00\x00\x00\x40\x00\x00\x00", 8), -1.0f, 0.5f,
       DataInfo::Encoding::Signed, 32},
      // Signed, as CAF stores all integer PCM.
      {"8-bit", desc(2, 2, 8), "\x80\x7f", -1.0f, 127.0f / 128, DataInfo::Encoding::Unsigned, 8},
      {"float", desc(8, 2, 32, "lpcm", 1), f32(0.25f) + f32(-2.0f), 0.25f, -2.0f, DataInfo::Encoding::Float, 32},
      {"float little-endian", desc(8, 2, 32, "lpcm", 3), std::string("\x00\x00\x80\x3e\x00\x00\x00\xc0", 8), 0.25f, -2.0f,
       DataInfo::Encoding::Float, 32},
      {"double", desc(16, 2, 64, "lpcm", 1), f64(0.125) + f64(-0.5), 0.125f, -0.5f, DataInfo::Encoding::Float, 64},
      {"a-law", desc(2, 2, 8, "alaw"), "\xd5\x55", 8.0f / 32768, -8.0f / 32768, DataInfo::Encoding::Unsigned, 8},
      {"mu-law", desc(2, 2, 8, "ulaw"), "\xff\x7f", 0.0f, 0.0f, DataInfo::Encoding::Unsigned, 8},
  };
  for (const Case& c : cases) {
    const Outcome o = parseBytes(header + c.desc + data(c.bytes));
    ASSERT_TRUE(o.source) << c.what << ": " << o.text;
    EXPECT_EQ(o.source->info().encoding, c.encoding) << c.what;
    EXPECT_EQ(o.source->info().bits, c.bits) << c.what;
    // An ASSERT, since the lines below index frame 0 of both channels.
    ASSERT_EQ(o.source->info().frames, 1u) << c.what;
    const Data d = o.source->read(0, 1);
    EXPECT_EQ(d[0][0], c.left) << c.what;
    EXPECT_EQ(d[1][0], c.right) << c.what;
  }
}

TEST(WaveCaf, InstrumentRegionsAndMarkers) {
  // The 4000 frames matter to the loops: the marker at 5000 lies past the end, and that loop is
  // expected to stop at 4000.
  const std::string body = header + desc(4, 2, 16) + chan(6619138) + data(stereo16(4000));
  struct Case {
    const char* what;
    std::string chunks;
    // The whole part of the base note, cut toward zero: 60.5 gives 60 and -0.25 gives 0. A note
    // above 127 or not a number gives NoRoot with no tuning.
    std::uint8_t root;
    // The fraction in cents, held to at most 50: 60.75 would be 75 and becomes 50, while -0.25
    // stays -25.
    std::int8_t fine;
    // Low corner, then high corner, each as note and velocity. Four zeros mean no bounds. Bytes
    // above 127 become 0 before each pair is put in order, so velocities 1 and 200 turn into 1 and
    // 0 and then into the range 0 to 1.
    std::optional<Bounds> bounds;
    // The sustain loop comes before the release loop, each named by its region's id. The end is
    // exclusive and the later marker's frame belongs to the loop: markers 3000 and 200 give 200 to
    // 3001, and 2999.5 gives 3000. Region flags choose the mode: 3 forward, 5 backward, 7 both
    // ways, and 1 no loop.
    std::vector<Segment> loops;
  } cases[] = {
      {"half a cent up", inst(60.5f, 0, 127, 0, 127), 60, 50, Bounds{{0, 0}, {127, 127}}, {}},
      {"clamped tune", inst(60.75f, 0, 0, 0, 0), 60, 50, std::nullopt, {}},
      {"whole key", inst(61.0f, 0, 0, 0, 0), 61, 0, std::nullopt, {}},
      {"below zero", inst(-0.25f, 0, 0, 0, 0), 0, -25, std::nullopt, {}},
      {"key above 127", inst(200.0f, 0, 0, 0, 0), Info::NoRoot, 0, std::nullopt, {}},
      {"not a number", inst(NAN, 0, 0, 0, 0), Info::NoRoot, 0, std::nullopt, {}},
      {"swapped range", inst(60, 72, 60, 100, 10), 60, 0, Bounds{{60, 10}, {72, 100}}, {}},
      {"bytes above 127 read as 0", inst(60, 200, 64, 1, 200), 60, 0, Bounds{{0, 0}, {64, 1}}, {}},
      {"sustain loop", mark({1000.0, 5000.0}) + regn({{1, 3, 1}}) + inst(60, 0, 0, 0, 0, 1), 60, 0, std::nullopt,
       {Segment("1", 1000, 4000, Mode::Forward)}},
      {"sustain and release",
       mark({100.0, 2999.5}) + regn({{1, 5, 1}, {2, 7, 2}}) + inst(60, 0, 0, 0, 0, 1, 2), 60, 0, std::nullopt,
       {Segment("1", 100, 3000, Mode::Backward), Segment("2", 100, 3000, Mode::Bidirectional)}},
      {"markers out of order", mark({3000.0, 200.0}) + regn({{1, 3, 1}}) + inst(60, 0, 0, 0, 0, 1), 60, 0,
       std::nullopt, {Segment("1", 200, 3001, Mode::Forward)}},
      // Regions without markers of their own, of other kinds, or absent add nothing.
      {"region without markers", mark({1.0, 2.0}) + regn({{1, 3, 0}}) + inst(60, 0, 0, 0, 0, 1), 60, 0,
       std::nullopt, {}},
      {"region flags 1", mark({1.0, 2.0}) + regn({{1, 1, 1}}) + inst(60, 0, 0, 0, 0, 1), 60, 0, std::nullopt, {}},
      {"no markers", regn({{1, 3, 1}}) + inst(60, 0, 0, 0, 0, 1), 60, 0, std::nullopt, {}},
      {"unknown region", mark({1.0, 2.0}) + regn({{1, 3, 1}}) + inst(60, 0, 0, 0, 0, 9), 60, 0, std::nullopt, {}},
      // The first region of an id wins.
      {"repeated region id", mark({1.0, 2.0}) + regn({{1, 1, 1}, {1, 3, 1}}) + inst(60, 0, 0, 0, 0, 1), 60, 0,
       std::nullopt, {}},
      {"no instrument", mark({1.0, 2.0}) + regn({{1, 3, 1}}), Info::NoRoot, 0, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // The extra chunks follow the sound data. The data chunk states its true size, so the walk
    // goes on to them.
    const Outcome o = parseBytes(body + c.chunks);
    ASSERT_TRUE(o.source) << c.what << ": " << o.text;
    const DataInfo& info = o.source->info();
    // Both are one-byte integers, which would be printed as characters on failure; the casts make
    // the message show numbers.
    EXPECT_EQ(int(info.rootKey), int(c.root)) << c.what;
    EXPECT_EQ(int(info.fineTune), int(c.fine)) << c.what;
    EXPECT_EQ(info.bounds, c.bounds) << c.what;
    EXPECT_EQ(info.loops, c.loops) << c.what;
  }
}

class WaveCafFiles : public KVTest::TempDir {};

// sox writes plain CAF files (no layout chunk) and is the witness of their samples, for the source
// in memory and for the one streamed from the file. It reads float files scaled by their peak
// chunk, so for those the witness is the same synthesis written as raw floats. (Its doubles are
// written unscaled, so doubles are left to the hand-made files.)
TEST_F(WaveCafFiles, AgreeWithSox) {
  struct Case {
    const char* name;
    const char* options;
    std::uint8_t channels;
    DataInfo::Encoding encoding;
    // Takes the expected samples from a second synthesis instead of from sox reading the CAF file
    // back.
    bool rawWitness = false;
  } cases[] = {
      {"s16.caf", "-b 16 -c 2", 2, DataInfo::Encoding::Signed},
      {"s8.caf", "-b 8 -e signed-integer -c 1", 1, DataInfo::Encoding::Unsigned},
      {"s24.caf", "-b 24 -c 2", 2, DataInfo::Encoding::Signed},
      {"s32.caf", "-b 32 -e signed-integer -c 1", 1, DataInfo::Encoding::Signed},
      {"f32.caf", "-b 32 -e floating-point -c 2", 2, DataInfo::Encoding::Float, true},
      {"alaw.caf", "-e a-law -c 2", 2, DataInfo::Encoding::Unsigned},
      {"ulaw.caf", "-e mu-law -c 1", 1, DataInfo::Encoding::Unsigned},
  };
  for (const Case& c : cases) {
    const std::string file = path(c.name);
    // Shared by both sox commands, so the raw witness has the same signal as the file. The -R
    // option keeps sox's random numbers, such as those for dither, the same from run to run.
    const std::string synth = " synth 0.05 sine 440 sine 1250 gain -1";
    WaveTest::run(std::string("sox -R -n -r 22050 ") + c.options + " " + file + synth + " 2>&1");
    const std::vector<float> want = WaveTest::floats(
        c.rawWitness ? WaveTest::run("sox -R -n -r 22050 -c " + std::to_string(c.channels) + " -t f32 -L -" + synth)
                     : WaveTest::run("sox -R " + file + " -t f32 -L -"));
    // Without this an empty witness would mean 0 frames, and the comparison of samples below would
    // pass without checking one.
    ASSERT_FALSE(want.empty()) << c.name;
    // The witness is interleaved, so its length counts samples of all channels together.
    const std::uint32_t frames = std::uint32_t(want.size() / c.channels);

    KVLib::IO::FileInStream in(file);
    KVLib::IO::Reader reader(in);
    const std::shared_ptr<Source> ram = Caf().parse(reader, file_source_type());
    const std::shared_ptr<Source> streamed = File::parse(file);
    for (const auto& s : {ram, streamed}) {
      ASSERT_TRUE(s) << c.name;
      // Pins down which path is under test: the source parsed from the reader mustn't be
      // streamable and the one from File::parse must be. Otherwise the loop could check the same
      // path twice.
      EXPECT_EQ(s->isStreamable(), s == streamed) << c.name;
      EXPECT_EQ(s->info().channels, c.channels) << c.name;
      EXPECT_EQ(s->info().encoding, c.encoding) << c.name;
      EXPECT_EQ(s->info().sampleRate, 22050u) << c.name;
      ASSERT_EQ(s->info().frames, frames) << c.name;
      const Data d = s->read(0, frames);
      // Mismatches are counted and reported once, so a wrong decoder gives one message per source
      // instead of one per sample. The tolerance of 1e-7 lies just below one 24-bit step, 1 /
      // 8388608 or about 1.2e-7, so an error of one step in the 24-bit file still counts.
      std::size_t bad = 0;
      for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint8_t ch = 0; ch < c.channels; ++ch)
          if (std::fabs(d[ch][f] - want[f * c.channels + ch]) > 1e-7f) ++bad;
      EXPECT_EQ(bad, 0u) << c.name << (s == streamed ? " streamed" : " in memory");
    }
  }
}

TEST_F(WaveCafFiles, TheRegistryFindsCafByNameAndByContent) {
  writeFile("a.caf", plain);
  // The same bytes without an extension, so the name gives no hint and the content has to identify
  // the format.
  writeFile("noext", plain);
  for (const char* name : {"a.caf", "noext"}) {
    const std::shared_ptr<Source> s = File::parse(path(name));
    ASSERT_TRUE(s) << name;
    EXPECT_EQ(s->info().format, KVLib::fourcc("caff").value) << name;
    // Reads the last frame of the right channel, so lost or shifted frames at the end show as
    // well.
    EXPECT_EQ(s->read(0, 100)[1][99], -99.0f / 32768) << name;
  }
}
