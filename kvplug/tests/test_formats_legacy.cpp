/*
 * Builds small QZ71 files byte by byte and checks what the parser makes of them: frame count,
 * sample rate, unpacked 12-bit samples and loop. `file` lays out a 32-byte header followed by the
 * packed samples, `parseBytes` runs the parser on such a string in memory, and `samples` reads the
 * whole wave back as floats. The last tests go through real files and the parser registry instead,
 * where the format must be found whatever the file is called.
 */
#include <kvplug/wave/formats/legacy.h>

#include <kvlib/io/bytestream.h>

#include "wavetest.h"

#include <gtest/gtest.h>

using namespace KVPlug::Wave;
using File::file_source_type;
using Mode = SegmentBase::Mode;

namespace {

// Defaults describe a file without a loop and with rate code 1, so a test sets just the fields it
// is about.
struct Header {
  std::uint8_t loopFlag = 0;
  std::uint8_t rateCode = 1;
  std::uint32_t loopStart = 0;  // 17 bits
  std::uint32_t loopLast = 0;   // 17 bits: the loop's last frame
  std::uint8_t rateHint = 0;    // bits 1-7 of byte 26
};

std::string file(const Header& h, const std::string& samples) {
  // The signature and filler take bytes 0 to 21, which puts the loop flag at byte 22, the rate
  // code at 23, the loop points at 24 to 29 and the samples at 32.
  std::string b = "QZ7140" + std::string(16, 'x');
  b.push_back(char(h.loopFlag));
  b.push_back(char(h.rateCode));
  b.push_back(char(h.loopStart & 0xFF));
  b.push_back(char((h.loopStart >> 8) & 0xFF));
  // Byte 26 is shared: bit 0 is bit 16 of the loop start, the rest is the rate hint.
  b.push_back(char((h.rateHint & 0xFE) | ((h.loopStart >> 16) & 1)));
  b.push_back(char(h.loopLast & 0xFF));
  b.push_back(char((h.loopLast >> 8) & 0xFF));
  // The seven unused bits are set on purpose. A reader that failed to mask them would see a huge
  // loop end, and the "plain" loop would finish at 1000 instead of 900.
  b.push_back(char(0xFE | ((h.loopLast >> 16) & 1)));
  b += "zz";
  return b + samples;
}

std::shared_ptr<Source> parseBytes(const std::string& bytes, const file_source_type& request = {}) {
  // The stream and reader end with this function, so the returned source must not need them when
  // it is read later. Data that is declined comes back as null.
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  KVLib::IO::Reader reader(in);
  return QZ71().parse(reader, request);
}

std::vector<float> samples(const Source& s) {
  const Data d = s.read(0, s.info().frames);
  return std::vector<float>(d[0], d[0] + d.frames());
}

} // namespace

TEST(WaveLegacy, DescribesTheFile) {
  // Three bytes hold two 12-bit frames, so 30 bytes make 20 frames.
  const std::shared_ptr<Source> s = parseBytes(file({}, std::string(30, '\0')));
  ASSERT_TRUE(s);
  const DataInfo& info = s->info();
  EXPECT_EQ(info.frames, 20u);
  EXPECT_EQ(info.end, 20u);
  EXPECT_EQ(info.start, 0u);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.bits, 16u);
  EXPECT_EQ(info.encoding, DataInfo::Encoding::Signed);
  EXPECT_EQ(info.format, KVLib::fourcc("QZ71").value);
  EXPECT_EQ(info.rootKey, Info::NoRoot);
  EXPECT_FALSE(info.bounds);
  EXPECT_TRUE(info.loops.empty());
  EXPECT_FALSE(s->isStreamable());
}

TEST(WaveLegacy, SampleRates) {
  struct Case {
    std::uint8_t code, hint;
    std::uint32_t rate;
  } cases[] = {
      {1, 0x10, 33333}, {2, 0, 50000}, {3, 0, 16667},
      // Other codes take the rate from byte 26 without its bit 0 (a loop-start bit).
      {0, 0x10, 50000}, {0, 0x11, 50000}, {0, 0xF6, 16667}, {0, 0xF7, 16667}, {0, 0x42, 33333},
      {0, 0x06, 33333}, {4, 0x10, 50000}, {0xFF, 0xF6, 16667},
  };
  for (const Case& c : cases) {
    std::string bytes = file({0, c.code}, "abc");
    // The whole byte is replaced after building, because `file` takes bit 0 from the loop start
    // and could not produce hints such as 0x11. The first case shows that a known code wins: 0x10
    // alone would mean 50000, yet code 1 gives 33333.
    bytes[26] = char(c.hint);
    const std::shared_ptr<Source> s = parseBytes(bytes);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->info().sampleRate, c.rate) << int(c.code) << " " << int(c.hint);
  }
}

TEST(WaveLegacy, UnpacksTwelveBitSamples) {
  // One step of a 16-bit sample. Each 12-bit value sits in the upper bits, so the largest, 0x7FF,
  // becomes 0x7FF0 = 32752.
  const float k = 0x1p-15f;
  struct Case {
    std::string data;
    std::vector<float> want;
  } cases[] = {
      {"", {}},
      {"\x7f", {}},
      {"\x7f\xff", {32752 * k, 0}},
      {"\x7f\xff\x7f", {32752 * k, 32752 * k}},
      {"\x7f\xf0\x7f", {32752 * k, 32512 * k}},
      {std::string("\x80\x00\x80", 3), {-1.0f, -1.0f}},
      {std::string("\x12\x34\x56\x00", 4), {0x1230 * k, 0x5640 * k}},
      // Two frames from the group, one from the trailing pair, one of silence.
      {std::string("\x12\x34\x56\xab\xcd", 5), {0x1230 * k, 0x5640 * k, std::int16_t(0xabc0) * k, 0}},
      {std::string("\x01\x02\x03\x04\x05\x06", 6), {0x0100 * k, 0x0320 * k, 0x0400 * k, 0x0650 * k}},
  };
  // In a group of three, the first byte and the high half of the middle one form the first frame;
  // the third byte and the low half form the second. So 12 34 56 gives 0x123 and 0x564. A single
  // leftover byte adds no frame, while two leftover bytes add two, the second silent.
  for (const Case& c : cases) {
    const std::shared_ptr<Source> s = parseBytes(file({}, c.data));
    ASSERT_TRUE(s) << c.data.size();
    EXPECT_EQ(samples(*s), c.want) << c.data.size() << " bytes";
  }
  // Long enough to need several reads.
  std::string big;
  // 90000 bytes with alternating extremes, so a group split wrongly between reads would shift the
  // pattern and show in the last two frames.
  for (int i = 0; i < 30000; ++i) big += std::string("\x7f\xf0\x80", 3);
  const std::shared_ptr<Source> s = parseBytes(file({}, big));
  ASSERT_EQ(s->info().frames, 60000u);
  const std::vector<float> v = samples(*s);
  EXPECT_EQ(v[59998], 32752 * k);
  EXPECT_EQ(v[59999], -1.0f);
}

TEST(WaveLegacy, Loops) {
  const std::string thousand(1500, '\0');      // 1000 frames
  const std::string long_(150000, '\0');       // 100000 frames
  struct Case {
    const char* what;
    Header header;
    const std::string& data;
    std::vector<Segment> want;
  } cases[] = {
      {"plain", {0x49, 1, 100, 899}, thousand, {Segment("1", 100, 900, Mode::Forward)}},
      {"no flag", {0x48, 1, 100, 899}, thousand, {}},
      {"end field of all ones", {0x49, 1, 10, 0x1FFFF}, thousand, {Segment("1", 10, 1000, Mode::Forward)}},
      {"start bit 16", {0x49, 1, 0x10005, 0x1869F}, long_, {Segment("1", 0x10005, 100000, Mode::Forward)}},
      {"end bit 16", {0x49, 1, 5, 0x10000}, long_, {Segment("1", 5, 0x10001, Mode::Forward)}},
      // Points past the end or in the wrong order are clamped into the wave; what is left
      // empty is no loop.
      {"start past the end", {0x49, 1, 1200, 0x1FFFF}, thousand, {}},
      {"reversed", {0x49, 1, 900, 99}, thousand, {}},
      {"one frame", {0x49, 1, 999, 999}, thousand, {Segment("1", 999, 1000, Mode::Forward)}},
  };
  // The stored last frame is inclusive and the segment's end is not, so 899 becomes 900. The
  // all-ones field gives 131072, cut to the wave's 1000 frames. Flags 0x49 and 0x48 differ only in
  // bit 0, which decides whether there is a loop.
  for (const Case& c : cases) {
    const std::shared_ptr<Source> s = parseBytes(file(c.header, c.data));
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->info().loops, c.want) << c.what;
  }
}

TEST(WaveLegacy, DeclinesOtherData) {
  EXPECT_FALSE(parseBytes("QZ7141" + file({}, "abc").substr(6)));
  // One byte short of the 32-byte header. A full header with no samples is accepted, as the empty
  // case of the unpacking test shows.
  EXPECT_FALSE(parseBytes(file({}, "").substr(0, 31)));
  EXPECT_FALSE(parseBytes(""));
}

class WaveLegacyFiles : public KVTest::TempDir {};

TEST_F(WaveLegacyFiles, InMemoryWhateverTheRequestAndFoundByTheRegistry) {
  // Three bytes give two frames, so the stored last frame of 2 would end the loop at 3 and is cut
  // to 2.
  const std::string bytes = file({0x49, 2, 1, 2}, "\x12\x34\x56");
  for (const char* name : {"kick.w07", "KICK.W1A", "noext"}) {
    writeFile(name, bytes);
    const std::shared_ptr<Source> s = File::parse(path(name));
    ASSERT_TRUE(s) << name;
    EXPECT_FALSE(s->isStreamable()) << name;
    EXPECT_EQ(s->info().format, KVLib::fourcc("QZ71").value) << name;
    EXPECT_EQ(s->info().sampleRate, 50000u) << name;
    EXPECT_EQ(s->info().loops, (std::vector<Segment>{Segment("1", 1, 2, Mode::Forward)})) << name;
  }
  // The callback accepts every wave, yet the result must still be held in memory.
  const std::shared_ptr<Source> s =
      parseBytes(bytes, file_source_type::stream(KVLib::URL::fromPath(path("kick.w07")), [](const DataInfo&) {
        return true;
      }));
  EXPECT_FALSE(s->isStreamable());
}

TEST(WaveLegacy, RegisteredBeforeCaf) {
  std::vector<std::string> ids;
  for (const File::Parser* p : File::Parser::registry())
    if (p->id == KVLib::fourcc("QZ71").value || p->id == KVLib::fourcc("CAF").value)
      ids.push_back(KVLib::fourcc(p->id).str());
  // The ids are gathered in registry order, so this checks the order and that each appears once.
  // The explicit length keeps the trailing zero byte of the four-character id.
  EXPECT_EQ(ids, (std::vector<std::string>{std::string("QZ71"), std::string("CAF\0", 4)}));
}
