// The EXS chunk layer: chunks built here in both byte orders, flag bits over the size, the
// alternative magic, long and short payloads, repeated parameters, truncation and bad marks.
#include <om/import/exs.h>

#include <kvlib/io/bytestream.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using OM::EXSFormat;
using Bytes = std::string;

namespace {

Bytes u32(std::uint32_t v, bool le) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[std::size_t(le ? i : 3 - i)] = char(v >> (8 * i) & 0xff);
  return b;
}

// A chunk of a type, flags, declared size and payload bytes, in one byte order.
Bytes chunk(std::uint8_t type, std::uint32_t number, const Bytes& payload, bool le = true, std::uint8_t flags = 0,
            std::int64_t declared = -1, std::uint32_t magic = 0x534F4254) {
  Bytes h;
  h += char(le ? 1 : 0);
  h += char(1);
  h += char(0);
  h += char(type | flags);
  h += u32(declared < 0 ? std::uint32_t(payload.size()) : std::uint32_t(declared), le);
  h += u32(number, le);
  h += u32(0, le);
  h += u32(magic, le);
  Bytes name = "chunk" + std::to_string(number);
  name.resize(64, '\0');
  return h + name + payload;
}

EXSFormat::Contents read(const Bytes& b) {
  KVLib::IO::ByteInStream in(b.data(), std::int64_t(b.size()));
  return EXSFormat::read(in);
}

Bytes payload(std::size_t n, char fill) { return Bytes(n, fill); }

} // namespace

TEST(EXSChunks, RecordsByTypeInEitherByteOrder) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le);
    const Bytes file = chunk(0, 0, payload(20, 'h'), le) + chunk(1, 7, payload(132, 'z'), le) +
                       chunk(2, 3, payload(100, 'g'), le) + chunk(3, 9, payload(700, 's'), le) +
                       chunk(4, 0, payload(10, 'p'), le) + chunk(4, 0, payload(304, 'q'), le) +
                       chunk(9, 0, payload(4, 'x'), le) + chunk(1, 8, "", le);
    const auto c = read(file);
    ASSERT_EQ(c.zones.size(), 2u);
    ASSERT_EQ(c.groups.size(), 1u);
    ASSERT_EQ(c.samples.size(), 1u);
    EXPECT_EQ(c.zones[0].u32(8), 7u);
    EXPECT_EQ(c.zones[0].bytes[84], 'z');
    EXPECT_EQ(c.zones[0].bytes[215], 'z');
    EXPECT_EQ(c.zones[0].bytes[216], 0) << "a zone keeps 216 bytes";
    EXPECT_EQ(c.zones[1].bytes[84], 0) << "an empty payload reads zeros";
    // 700 bytes: 592 kept, the rest skipped, the next chunk found after all 700.
    EXPECT_EQ(c.samples[0].bytes[675], 's');
    EXPECT_EQ(c.samples[0].u32(8), 9u);
    ASSERT_TRUE(c.hasParameters);
    EXPECT_EQ(c.parameters.bytes[84], 'q') << "the later parameters replace the earlier";
    EXPECT_EQ(c.parameters.bytes[388], 0);
  }
  // One file may mix the orders, chunk by chunk.
  const auto mixed = read(chunk(0, 0, "", true) + chunk(1, 5, "", false) + chunk(1, 6, "", true));
  EXPECT_EQ(mixed.zones[0].u32(8), 5u);
  EXPECT_EQ(mixed.zones[1].u32(8), 6u);
}

TEST(EXSChunks, FlagBitsMaskTheSizeAndChooseTheMagic) {
  // Type byte 0x41 and size 0x4084: the payload is 0x84 bytes.
  const auto c = read(chunk(0, 0, "") + chunk(1, 1, payload(0x84, 'a'), true, 0x40, 0x4084) + chunk(2, 2, ""));
  EXPECT_EQ(c.zones[0].payloadLength(), 0x84u);
  EXPECT_EQ(c.groups.size(), 1u) << "the next chunk starts after 0x84 bytes";
  EXPECT_NO_THROW(read(chunk(0, 0, "") + chunk(1, 1, "", true, 0x80, -1, 0x534F424A)));
  EXPECT_THROW(read(chunk(0, 0, "") + chunk(1, 1, "", true, 0x80)), std::runtime_error);
}

TEST(EXSChunks, DamagedFilesFailOrReadZeros) {
  const Bytes good = chunk(0, 0, "") + chunk(1, 1, payload(100, 'z'));
  Bytes badOne = good;
  badOne[84 + 1] = 2;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;  // null: reads
  } cases[] = {
      {"zone first", chunk(1, 1, ""), "Invalid file tag"},
      {"bad magic", chunk(0, 0, "", true, 0, -1, 0x12345678), "Invalid chunk"},
      {"byte 1 not 1", badOne, "Invalid chunk"},
      {"header cut", good.substr(0, 50), "eof"},
      {"second header cut", good + chunk(2, 2, "").substr(0, 83), "eof"},
      {"payload cut", good.substr(0, good.size() - 40), nullptr},
      {"huge size", chunk(0, 0, "") + chunk(3, 1, "xy", true, 0, 0xFFFFFF00), nullptr},
      {"ends after a chunk", good, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.error) {
      EXPECT_NO_THROW(read(c.bytes));
      continue;
    }
    try {
      read(c.bytes);
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.error)), c.error) << e.what();
    }
  }
  // The truncated payload left zeros where it was cut.
  const auto cut = read(good.substr(0, good.size() - 40));
  EXPECT_EQ(cut.zones[0].bytes[84 + 59], 'z');
  EXPECT_EQ(cut.zones[0].bytes[84 + 60], 0);
}

TEST(EXSChunks, MutatedFilesNeverCrash) {
  Bytes file = chunk(0, 0, "") + chunk(4, 0, payload(304, 'p')) + chunk(2, 0, payload(100, 'g')) +
               chunk(3, 0, payload(592, 's')) + chunk(1, 0, payload(132, 'z'), false);
  std::mt19937 rng(99);
  int readCount = 0, refused = 0;
  for (int n = 0; n < 3000; ++n) {
    Bytes m = file;
    for (int e = 0; e < 3; ++e) m[rng() % m.size()] = char(rng());
    if (rng() % 4 == 0) m.resize(rng() % m.size());
    try {
      read(m);
      ++readCount;
    } catch (const std::exception&) {
      ++refused;
    }
  }
  // Each copy is read or refused with an exception; some of each.
  EXPECT_EQ(readCount + refused, 3000);
  EXPECT_GT(readCount, 0);
  EXPECT_GT(refused, 0);
}
