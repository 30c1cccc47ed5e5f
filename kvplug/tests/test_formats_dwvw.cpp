#include <kvplug/wave/formats/dwvw.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <ios>
#include <stdexcept>
#include <string>
#include <vector>

using KVPlug::Wave::DwvwDecoder;

namespace {

// Bits written most significant first, the way the decoder reads them.
struct Bits {
  std::vector<std::uint8_t> bytes;
  int used = 8;
  Bits& put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((value >> i) & 1) bytes.back() |= std::uint8_t(0x80 >> used);
      ++used;
    }
    return *this;
  }
  Bits& str(const std::string& s) {
    for (char c : s)
      if (c == '0' || c == '1') put(c == '1', 1);
    return *this;
  }
};

std::vector<float> decode(const std::vector<std::uint8_t>& bytes, unsigned width, int count) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  KVLib::IO::Reader reader(in, KVLib::IO::BigEndian);
  DwvwDecoder d(reader, width);
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(d.next());
  return out;
}

} // namespace

TEST(DwvwDecoder, WidthZeroRepeatsTheLastSample) {
  // Each 1 bit is a sample with no width change and no delta.
  auto s = decode({0xFF}, 16, 8);
  EXPECT_EQ(s, std::vector<float>(8, 0.0f));
}

TEST(DwvwDecoder, WrapsPastTheTopOfTheRange) {
  Bits b;
  b.str("01 1");      // width 0 - 1 = 7 (mod 8)
  b.str("111111 0");  // magnitude 64 | 63 = 127, positive
  b.str("001 0");     // width 7 + 2 = 1 (mod 8)
  b.str("0");         // magnitude 1 (no further bits), positive
  auto s = decode(b.bytes, 8, 2);
  EXPECT_FLOAT_EQ(s[0], 127.0f / 128.0f);
  EXPECT_EQ(s[1], -1.0f);
}

TEST(DwvwDecoder, HalfWidthOfZeroBitsNeedsNoClosingBit) {
  Bits b;
  b.str("00000000 0");  // eight zero bits (16 / 2), then the sign: width 8
  b.str("0000011 1");   // magnitude 128 | 3 = 131, negative
  auto s = decode(b.bytes, 16, 1);
  EXPECT_EQ(s[0], -131.0f / 32768.0f);
}

TEST(DwvwDecoder, MostNegativeDeltaTakesOneMoreBit) {
  // The width stays 7 between samples, so every later sample here carries a
  // delta too: "1" (no width change), then +64 ("000000 0").
  // -127 at width 8 is the trigger: a following 1 bit makes it -128.
  Bits neg;
  neg.str("01 1").str("111111 1").str("1").str("1 000000 0");
  auto s = decode(neg.bytes, 8, 2);
  EXPECT_EQ(s[0], -1.0f);
  EXPECT_EQ(s[1], -0.5f);

  // A following 0 bit keeps -127.
  Bits keep;
  keep.str("01 1").str("111111 1").str("0").str("1 000000 0");
  s = decode(keep.bytes, 8, 2);
  EXPECT_FLOAT_EQ(s[0], -127.0f / 128.0f);
  EXPECT_FLOAT_EQ(s[1], -63.0f / 128.0f);

  // +127 reads no extra bit: the next bit starts the next sample.
  Bits pos;
  pos.str("01 1").str("111111 0").str("1 000000 1");
  s = decode(pos.bytes, 8, 2);
  EXPECT_FLOAT_EQ(s[0], 127.0f / 128.0f);
  EXPECT_FLOAT_EQ(s[1], 63.0f / 128.0f);
}

TEST(DwvwDecoder, RefusesWidthsOutsideOneTo24) {
  std::vector<std::uint8_t> none;
  KVLib::IO::ByteInStream in(none.data(), 0);
  KVLib::IO::Reader reader(in);
  for (unsigned w : {0u, 25u, 32u, 0xFFFFu}) EXPECT_THROW(DwvwDecoder(reader, w), std::invalid_argument) << w;
  for (unsigned w : {1u, 12u, 24u}) EXPECT_NO_THROW(DwvwDecoder(reader, w)) << w;
}

TEST(DwvwDecoder, WidthOneDecodesSilence) {
  // No width change is possible (1 / 2 = 0), so every sample is the first one.
  auto s = decode({0x00}, 1, 4);
  EXPECT_EQ(s, std::vector<float>(4, 0.0f));
}

TEST(DwvwDecoder, EndOfInputIsEof) {
  Bits b;
  b.str("1111 01 1");  // four repeats, then a width change whose delta is missing
  KVLib::IO::ByteInStream in(b.bytes.data(), std::int64_t(b.bytes.size()));
  KVLib::IO::Reader reader(in);
  DwvwDecoder d(reader, 8);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.next(), 0.0f);
  try {
    d.next();
    FAIL() << "no error";
  } catch (const std::ios_base::failure& e) {
    EXPECT_NE(std::string(e.what()).find("eof"), std::string::npos);
  }
}
