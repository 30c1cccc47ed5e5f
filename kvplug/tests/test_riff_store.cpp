// The object store's chunk grammar and value rules, over a record made for the test.
#include "rifftest.h"

#include <kvplug/riff/store.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace RiffTest;
using KVPlug::IO::Bounded;
using KVPlug::IO::Enumerated;
using KVPlug::IO::RiffStore;
using KVLib::fourcc;

namespace {

enum class Colour : std::uint32_t { Red = 0, Green = 1, Blue = 7 };

struct Probe {
  std::uint8_t small = 0;   // "BYTE", 8-bit parameter 10..20
  float level = 0;          // "LEVL", float parameter -1..1
  std::int32_t count = 0;   // "CNT", 32-bit parameter -5..5
  Colour colour = Colour::Red;
  std::string text;         // "TEXT"
  bool flag = false;        // "FLAG"
  std::vector<Probe> children;  // "KIDS"
  std::vector<std::int64_t> seenIndexes;
};

using Small = Bounded<std::uint8_t, 10, 20>;
using Level = Bounded<float, -1.0f, 1.0f>;
using Count = Bounded<std::int32_t, -5, 5>;

} // namespace

template <>
struct KVPlug::IO::RiffEnumValues<Colour> {
  static constexpr std::array<Colour, 3> values{Colour::Red, Colour::Green, Colour::Blue};
};

template <>
struct KVPlug::IO::RiffRecord<Probe> {
  static void save(RiffStore& s, KVLib::IO::Writer& w, const Probe& p) {
    s.writeChunk("BYTE", w, Small{p.small});
    s.writeChunk("LEVL", w, Level{p.level});
    s.writeChunk("CNT", w, Count{p.count});
    s.writeChunk("COLR", w, Enumerated<Colour>{p.colour});
    s.writeText("TEXT", w, p.text);
    s.writeChunk("FLAG", w, p.flag);
    if (!p.children.empty()) s.writeRecord("KIDS", w, p.children);
  }
  static void load(RiffStore& s, Probe& p, KVLib::IO::Reader& r) {
    p.seenIndexes.push_back(s.elementIndex());
    s.readChunks(r, [&](fourcc id, RiffStore::Payload& in) {
      if (id == fourcc("BYTE")) {
        Small v;
        s.readValue(v, in.reader());
        p.small = v.value;
      } else if (id == fourcc("LEVL")) {
        Level v;
        s.readValue(v, in.reader());
        p.level = v.value;
      } else if (id == fourcc("CNT")) {
        Count v;
        s.readValue(v, in.reader());
        p.count = v.value;
      } else if (id == fourcc("COLR")) {
        Enumerated<Colour> v;
        s.readValue(v, in.reader());
        p.colour = v.value;
      } else if (id == fourcc("TEXT")) {
        p.text = s.readText(in.reader());
      } else if (id == fourcc("FLAG")) {
        s.readValue(p.flag, in.reader());
      } else if (id == fourcc("KIDS")) {
        s.loadList(p.children, in.reader());
      }
    });
  }
};

TEST(RiffStore, ValueChunksAreIdSizePayloadAndPad) {
  Probe p;
  p.small = 12;
  p.level = 0.5f;
  p.count = -3;
  p.colour = Colour::Blue;
  p.text = "abc";
  p.flag = true;
  const Bytes expected = chunk("BYTE", "\x0c") + chunk("LEVL", f32(0.5f)) + chunk("CNT", le32(std::uint32_t(-3))) +
                         chunk("COLR", le32(7)) + chunk("TEXT", "abc") + chunk("FLAG", "\x01");
  const Bytes bytes = save(p);
  EXPECT_EQ(bytes, expected);
  // A one-byte value is a 10-byte chunk whose size says 1; ids of three letters end in a zero byte.
  EXPECT_EQ(bytes.substr(0, 10), Bytes("BYTE\x01\x00\x00\x00\x0c\x00", 10));
  EXPECT_EQ(bytes.substr(22, 4), Bytes("CNT\0", 4));
  // Text: size 3, the letters, one pad byte.
  EXPECT_EQ(bytes.substr(46, 12), Bytes("TEXT\x03\x00\x00\x00" "abc\x00", 12));

  const Probe back = load<Probe>(bytes);
  EXPECT_EQ(back.small, 12);
  EXPECT_EQ(back.level, 0.5f);
  EXPECT_EQ(back.count, -3);
  EXPECT_EQ(back.colour, Colour::Blue);
  EXPECT_EQ(back.text, "abc");
  EXPECT_TRUE(back.flag);
}

TEST(RiffStore, ReadRulesOfTheValueKinds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Bytes data;
    std::uint8_t small;
    float level;
    std::int32_t count;
  };
  const Case cases[] = {
      {"in bounds", chunk("BYTE", "\x0f") + chunk("LEVL", f32(-0.25f)) + chunk("CNT", le32(4)), 15, -0.25f, 4},
      {"above the maximum", chunk("BYTE", "\xff") + chunk("LEVL", f32(7)) + chunk("CNT", le32(99)), 20, 1, 5},
      {"below the minimum", chunk("BYTE", "\x01") + chunk("LEVL", f32(-9)) + chunk("CNT", le32(std::uint32_t(-99))), 10,
       -1, -5},
      {"not a number", chunk("LEVL", f32(nan)), 0, -1, 0},
      {"a one-byte field of size 4 reads its first byte", chunk("BYTE", "\x0b\x63\x63\x63") + chunk("CNT", le32(2)),
       11, 0, 2},
  };
  for (const Case& c : cases) {
    const Probe p = load<Probe>(c.data);
    EXPECT_EQ(p.small, c.small) << c.what;
    EXPECT_EQ(p.level, c.level) << c.what;
    EXPECT_EQ(p.count, c.count) << c.what;
  }
  // Any nonzero byte is true.
  EXPECT_TRUE(load<Probe>(chunk("FLAG", "\x80")).flag);
  // Trailing zero bytes of a text are removed; an empty text chunk gives an empty text.
  EXPECT_EQ(load<Probe>(chunk("TEXT", Bytes("abc\0\0", 5))).text, "abc");
  Probe p;
  p.text = "old";
  loadInto(p, chunk("TEXT", ""));
  EXPECT_EQ(p.text, "");
}

TEST(RiffStore, ToleratesUnknownAndMissingChunks) {
  Probe base;
  base.small = 13;
  base.text = "keep";
  const Bytes record = chunk("BYTE", "\x0e") + chunk("CNT", le32(1));

  // Empty data changes nothing.
  Probe p = base;
  loadInto(p, "");
  EXPECT_EQ(p.small, 13);
  EXPECT_EQ(p.text, "keep");

  // An unknown chunk of odd size, before, between and after the fields.
  for (const Bytes& data : {chunk("ZZZZ", "xyz") + record, chunk("BYTE", "\x0e") + chunk("Q", "12345") + chunk("CNT", le32(1)),
                            record + chunk("WHAT", "\x01")}) {
    Probe q = base;
    loadInto(q, data);
    EXPECT_EQ(q.small, 14);
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(q.text, "keep") << "fields without a chunk keep their values";
  }

  // An unknown chunk that claims more bytes than are left ends the load without reading on.
  Probe q = base;
  loadInto(q, record + chunk("HUGE", "ab", 0x7fffffff));
  EXPECT_EQ(q.small, 14);

  // The same id twice: the later chunk wins.
  EXPECT_EQ(load<Probe>(chunk("BYTE", "\x0b") + chunk("BYTE", "\x10")).small, 16);
}

TEST(RiffStore, TruncatedDataFailsWithEof) {
  const Bytes record = chunk("BYTE", "\x0e") + chunk("CNT", le32(1));
  // One, two or three stray bytes after the last chunk.
  for (const Bytes& tail : {Bytes("B"), Bytes("BY"), Bytes("BYT")}) {
    Probe p;
    EXPECT_EOF(loadInto(p, record + tail));
    EXPECT_EQ(p.small, 14) << "fields read before the failure keep their values";
  }
  // A header without its full size field, a value chunk of size 0, a known field whose chunk
  // claims more than is left.
  EXPECT_EOF(load<Probe>(Bytes("BYTE\x01\x00", 6)));
  EXPECT_EOF(load<Probe>(chunk("CNT", "")));
  EXPECT_EOF(load<Probe>(chunk("CNT", "\x01\x02", 4)));
}

TEST(RiffStore, EnumerationOutsideItsListFails) {
  // 2 lies between listed values: it is refused, not clamped.
  for (std::uint32_t v : {2u, 8u, 0xffffffffu}) {
    Probe p;
    try {
      loadInto(p, chunk("BYTE", "\x11") + chunk("COLR", le32(v)) + chunk("CNT", le32(1)));
      ADD_FAILURE() << v << " was accepted";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid array<T, N> subscript");
    }
    EXPECT_EQ(p.small, 17);
    EXPECT_EQ(p.count, 0) << "the load stops at the bad value";
  }
}

TEST(RiffStore, ListsAreElemChunksAndAnyChunkReadsAsAnElement) {
  Probe p;
  p.children.resize(3);
  p.children[0].small = 11;
  p.children[1].text = "two";
  p.children[2].children.resize(1);
  p.children[2].children[0].count = 5;
  const Bytes bytes = save(p);
  const auto kids = bytes.find("KIDS");
  ASSERT_NE(kids, Bytes::npos);
  EXPECT_EQ(bytes.substr(kids + 8, 4), "ELEM");

  const Probe back = load<Probe>(bytes);
  ASSERT_EQ(back.children.size(), 3u);
  EXPECT_EQ(back.children[0].small, 11);
  EXPECT_EQ(back.children[1].text, "two");
  ASSERT_EQ(back.children[2].children.size(), 1u);
  EXPECT_EQ(back.children[2].children[0].count, 5);
  // The element index is set while each element loads and restored afterwards.
  EXPECT_EQ(back.seenIndexes, std::vector<std::int64_t>{-1});
  EXPECT_EQ(back.children[1].seenIndexes, std::vector<std::int64_t>{1});
  EXPECT_EQ(back.children[2].children[0].seenIndexes, std::vector<std::int64_t>{0});

  // Element chunks with other ids; a second list chunk replaces the first.
  Probe q;
  loadInto(q, chunk("KIDS", chunk("ELEM", chunk("BYTE", "\x0c"))) +
                  chunk("KIDS", chunk("abcd", chunk("BYTE", "\x0d")) + chunk("X", "") + chunk("ELEM", "")));
  ASSERT_EQ(q.children.size(), 3u);
  EXPECT_EQ(q.children[0].small, 13);
  EXPECT_EQ(q.children[1].small, 0);

  // An element that fails is not added; those before it stay.
  Probe r;
  EXPECT_THROW(loadInto(r, chunk("KIDS", chunk("ELEM", chunk("BYTE", "\x0c")) + chunk("ELEM", chunk("COLR", le32(3))))),
               std::out_of_range);
  EXPECT_EQ(r.children.size(), 1u);
}

TEST(RiffStore, ChunkSizeIsPatchedWhenWritingFails) {
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  RiffStore store;
  try {
    KVLib::IO::ChunkWriter outer(writer, "OUTR");
    store.writeChunk("BYTE", outer, Bounded<std::uint8_t, 0, 1>{1});
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  const auto& d = out.data();
  const Bytes bytes(d.begin(), d.end());
  EXPECT_EQ(bytes, chunk("OUTR", chunk("BYTE", "\x01")));
}
